// The page in one tab with chromium's back/forward cache on, as chromium ships it: an address
// changed again and again loads every time and leaves one event stream open, and a page taken
// back out of the cache shows the watch as it is now. Starts from the menu as after start-up and
// leaves the watch there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchPage, onlyOn, url, WAIT } from './watch_page.mjs';

// The cache and the streams it must not hold are the server's: each file page runs its own watch.
const SERVER_ONLY = onlyOn('server', 'event streams held by cached pages are the server\'s; a file page runs its own watch');

const SIZES = ['40mm', '41mm', '44mm', '45mm', '49mm'];

let page;
let closePage;

// countCachedPages counts, in the tab's session storage, the pages put in the cache and those
// taken out of it, so that the test knows the cache was used.
function countCachedPages() {
  const bump = (key) => sessionStorage.setItem(key, String(Number(sessionStorage.getItem(key)) + 1));
  window.addEventListener('pagehide', (event) => { if (event.persisted) bump('cached'); });
  window.addEventListener('pageshow', (event) => { if (event.persisted) bump('restored'); });
}

async function cacheCount(key) {
  return page.evaluate((k) => Number(sessionStorage.getItem(k)), key);
}

async function post(path, body) {
  const { status, json } = await apiCall(page, 'POST', path, body);
  assert.equal(status, 200, `${path} took ${JSON.stringify(body)}: ${JSON.stringify(json)}`);
  return json;
}

async function latestSnapshot() {
  return (await apiCall(page, 'GET', '/api/snapshot')).json;
}

// openStreams waits until the simulator counts want open event streams (POST /api/sizes answers
// with the pages it told; the size sent is the one the page shows already), and gives the count.
async function openStreams(want, size) {
  let pages;
  for (const started = Date.now(); Date.now() - started < WAIT.timeout;) {
    ({ pages } = await post('/api/sizes', { size }));
    if (pages === want) break;
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  return pages;
}

// load goes to the page at address in the tab and waits until it is live at size.
async function load(address, size) {
  await page.goto(new URL(address, url).href, WAIT);
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await page.waitForSelector(`#watch-screen[data-size="${size}"]`, WAIT);
}

before(async () => {
  if (SERVER_ONLY.skip) return;
  ({ page, close: closePage } = await launchPage({ backForwardCache: true }));
  await page.addInitScript(countCachedPages);
  await load('/', '44mm');
  // The menu as after start-up: a reset, then the configuration handshake again.
  await post('/api/phone', { action: 'reset' });
  await page.waitForSelector('#stack:text-is("Home")', WAIT);
  await post('/api/phone', { action: 'restart' });
  await page.waitForSelector('#stack:text-is("Home › Kestrava")', WAIT);
});

after(async () => {
  if (closePage) await closePage();
});

test('an address changed ten times in one tab loads every time and leaves one stream open', SERVER_ONLY, async () => {
  const cachedBefore = await cacheCount('cached');
  for (let change = 0; change < 10; change += 1) {
    const size = SIZES[change % SIZES.length];
    await load(`/?size=${size}`, size);
  }
  // Six pages holding their streams would take every connection chromium opens to the host.
  const cached = await cacheCount('cached') - cachedBefore;
  assert.ok(cached >= 6, `the pages left behind went to the back/forward cache: ${cached} of 10`);
  assert.equal(await openStreams(1, '49mm'), 1, 'the simulator counts the one live page');
});

test('a page taken back out of the cache shows the watch as it is now', SERVER_ONLY, async () => {
  await load('/?size=41mm', '41mm');
  await load('/?size=45mm', '45mm');
  // The watch changes while the page at 41 mm is in the cache.
  const changed = await post('/api/input', { type: 'tapButton', button: 'menubutton3' });
  assert.equal(changed.snapshot.stack.at(-1).identifier, 'AssignedOrders');
  await page.waitForSelector('#watch-screen[data-active="AssignedOrders"]', WAIT);

  const restoredBefore = await cacheCount('restored');
  await page.goBack({ waitUntil: 'commit', ...WAIT });
  await page.waitForSelector('#watch-screen[data-size="41mm"]', WAIT);
  assert.equal(await cacheCount('restored') - restoredBefore, 1, 'the page came from the cache');
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await page.waitForSelector('#watch-screen[data-active="AssignedOrders"]', WAIT);
  const latest = await latestSnapshot();
  await page.waitForFunction((sequence) => Number(document.getElementById('watch-screen')
    .dataset.sequence) >= sequence, latest.sequence, WAIT);
  assert.equal(await page.textContent('#stack'), 'Home › Kestrava › AssignedOrders');
  assert.equal(await openStreams(1, '41mm'), 1, 'the page in the cache held no stream');

  // And it follows the watch again.
  await post('/api/input', { type: 'back' });
  await page.waitForSelector('#stack:text-is("Home › Kestrava")', WAIT);
});
