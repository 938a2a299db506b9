// The gallery's browser: Debian's chromium (or KESTRAVA_CHROMIUM), headless, through Playwright's
// core, which never downloads a browser of its own.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

// openChromium starts a headless chromium with a fresh profile and gives its browser context and
// a close function that also removes the profile. Playwright turns chromium's back/forward cache
// off; backForwardCache keeps it on, as chromium ships it. args are chromium's, added to ours.
export async function openChromium({ backForwardCache = false, args = [] } = {}) {
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'kestrava-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.KESTRAVA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', ...args],
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    viewport: { width: 1400, height: 900 },
  });
  const close = async () => {
    await context.close();
    await rm(userDataDir, { recursive: true, force: true });
  };
  return { browser: context, close };
}
