// What every browser test file needs: Debian's chromium launched on the running simulator's page,
// numbered screenshots, and waits for the screen in view and for an alert.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const url = process.env.KESTRAVA_SIM_URL;
export const WAIT = { timeout: 15000 };

// openChromium starts a headless chromium with a fresh profile and gives its browser context and
// a close function that also removes the profile. Playwright turns chromium's back/forward cache
// off; backForwardCache keeps it on, as chromium ships it.
export async function openChromium({ backForwardCache = false } = {}) {
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'kestrava-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.KESTRAVA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    viewport: { width: 1400, height: 900 },
  });
  const close = async () => {
    await context.close();
    await rm(userDataDir, { recursive: true, force: true });
  };
  return { browser: context, close };
}

// launchPage opens chromium for a test of the running simulator (options as openChromium's) and
// gives its page and a close function; an error thrown by the page fails the test that is running.
export async function launchPage(options) {
  assert.ok(url, 'KESTRAVA_SIM_URL names the running simulator (tests/browser/run.sh sets it)');
  const { browser, close } = await openChromium(options);
  const page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => {
    throw error;
  });
  return { page, close };
}

// pageHelpers gives the waits of one test file; page() returns the file's current page, prefix
// starts its screenshot names.
//
//   const { screenshot, shown } = pageHelpers(() => page, 'orders-');
export function pageHelpers(page, prefix) {
  let shotNumber = 0;
  return {
    async screenshot(name) {
      shotNumber += 1;
      const file = path.join(process.env.KESTRAVA_SCREENSHOTS,
        `${prefix}${String(shotNumber).padStart(2, '0')}-${name}.png`);
      await page().screenshot({ path: file });
    },
    // shown waits until the page marks identifier as the screen in view.
    shown(identifier) {
      return page().waitForSelector(`#watch-screen[data-active="${identifier}"]`, WAIT);
    },
    async alertShown() {
      await page().waitForSelector('#alert:not([hidden])', WAIT);
      return {
        title: await page().textContent('#alert-title'),
        message: await page().textContent('#alert-message'),
        buttons: await page().$$eval('#alert-buttons button', (b) => b.map((x) => x.textContent)),
      };
    },
    async tapAlertButton(title) {
      await page().click(`#alert-buttons button:text-is("${title}")`);
    },
  };
}
