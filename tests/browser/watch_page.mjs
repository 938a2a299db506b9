// What every browser test file needs: Debian's chromium launched on the page under test, the API
// of the watch it shows, numbered screenshots, and waits for the screen in view and for an alert.
//
// The suite runs on two targets (tests/browser/run.sh): 'server', the page the running simulator
// serves, and 'file', the one HTML file with the watch inside. A test that makes sense on one only
// passes onlyOn(target, why) as its options and is skipped, saying why, on the other.
import assert from 'node:assert/strict';
import path from 'node:path';
import { openChromium as openGalleryChromium } from '../../tools/gallery/chromium.mjs';

export const target = process.env.KESTRAVA_TARGET || 'server';
// The page under test: the simulator's address, or the file page's (file://...).
export const url = target === 'file' ? process.env.KESTRAVA_PAGE_URL : process.env.KESTRAVA_SIM_URL;
export const WAIT = { timeout: 15000 };

// onlyOn gives a test's options: skipped, with why, on the target that is not name.
export function onlyOn(name, why) {
  return target === name ? {} : { skip: why };
}

// pageAddress is the page under test with the query given added ('?size=45mm'), keeping the
// page's own (the file page's stand-in for the watch names its simulator there).
export function pageAddress(query = '') {
  const address = new URL(url);
  for (const [key, value] of new URLSearchParams(query)) address.searchParams.set(key, value);
  return address.href;
}

// apiCall makes one request of the watch's API, on the server through HTTP, in the file page
// through its kestrava.api, so that one test drives both: body is a value, JSON text, or
// undefined for a GET; gives {status, json}. page is the page whose watch is asked (the file
// page's watch lives in it).
export async function apiCall(page, method, path, body) {
  const bodyText = body === undefined || typeof body === 'string' ? body : JSON.stringify(body);
  if (target === 'file') {
    return page.evaluate(async ([m, p, b]) => {
      const { status, json } = await window.kestrava.api(m, p, b === null ? undefined : b);
      return { status, json };
    }, [method, path, bodyText === undefined ? null : bodyText]);
  }
  const response = await fetch(new URL(path, url), bodyText === undefined ? { method } : {
    method, headers: { 'Content-Type': 'application/json' }, body: bodyText,
  });
  let json = null;
  try {
    json = await response.json();
  } catch (e) {
    json = null;
  }
  return { status: response.status, json };
}

// openChromium is the gallery's (tools/gallery/chromium.mjs: a fresh profile that close removes;
// { backForwardCache } keeps chromium's back/forward cache on), with web security off for the
// file page's stand-in for the compiled watch, which calls a simulator from file://.
export function openChromium({ backForwardCache = false } = {}) {
  const args = process.env.KESTRAVA_FILE_STAND_IN === '1' ? ['--disable-web-security'] : [];
  return openGalleryChromium({ backForwardCache, args });
}

// launchPage opens chromium for a test of the running simulator (options as openChromium's) and
// gives its page and a close function; an error thrown by the page fails the test that is running.
export async function launchPage(options) {
  assert.ok(url, 'KESTRAVA_SIM_URL (or KESTRAVA_PAGE_URL) names the page (tests/browser/run.sh sets it)');
  const { browser, close } = await openChromium(options);
  const page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => {
    throw error;
  });
  return { page, close };
}

// launchOnStart is launchPage with the page under test opened and the watch's first screen
// ("Kestrava") in view.
export async function launchOnStart(options) {
  const launched = await launchPage(options);
  await launched.page.goto(pageAddress());
  await launched.page.waitForSelector('#watch-screen[data-active="Kestrava"]', WAIT);
  return launched;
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
