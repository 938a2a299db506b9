// The watch on the page's event stream, which after its first snapshot sends patches: a page that
// follows every change, a page opened late and a page that misses a patch all draw the same watch
// as the simulator's. Starts from the menu as after start-up and leaves the watch there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchPage, url, WAIT } from './watch_page.mjs';

let first;
let late;

// missPatches lets a test have the page miss patches: the page's own "patch" listener skips
// window.missPatches of them; window.patchesSeen counts them all, window.snapshotsAsked the
// page's requests for the whole watch.
function missPatches() {
  window.patchesSeen = 0;
  window.missPatches = 0;
  window.snapshotsAsked = 0;
  const { fetch } = window;
  window.fetch = (resource, ...rest) => {
    if (String(resource) === '/api/snapshot') window.snapshotsAsked += 1;
    return fetch(resource, ...rest);
  };
  const add = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function addListener(type, listener, options) {
    if (type !== 'patch') return add.call(this, type, listener, options);
    return add.call(this, type, (event) => {
      window.patchesSeen += 1;
      if (window.missPatches > 0) {
        window.missPatches -= 1;
        return;
      }
      listener(event);
    }, options);
  };
}

async function openPage() {
  const opened = await launchPage();
  await opened.page.addInitScript(missPatches);
  await opened.page.goto(url);
  await opened.page.waitForSelector('#connection[data-state="live"]', WAIT);
  return opened;
}

async function api(page, path, body) {
  const status = await page.evaluate(async ([p, b]) => (await fetch(p, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(b),
  })).status, [path, body]);
  assert.equal(status, 200, `${path} took ${JSON.stringify(body)}`);
}

// drawnWatch describes the watch as the page draws it: each element of the face with its
// attributes and inline style properties in a fixed order, and its texts.
function drawnWatch(page) {
  return page.evaluate(() => {
    const describe = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return node.textContent;
      if (node.nodeType !== Node.ELEMENT_NODE) return '';
      const attributes = [...node.attributes]
        .filter((a) => a.name !== 'style')
        .map((a) => `${a.name}=${a.value}`)
        .sort();
      const style = [...node.style].map((p) => `${p}:${node.style.getPropertyValue(p)}`).sort();
      const shown = node.id === 'watch-clock' ? [] : [...node.childNodes].map(describe);
      return { tag: node.tagName, attributes, style, shown };
    };
    return describe(document.getElementById('watch-screen'));
  });
}

// sameWatch waits until the watch has settled and every page shows the simulator's latest
// snapshot, and compares what they draw.
async function sameWatch(pages) {
  for (let tries = 1; ; tries += 1) {
    const latest = await (await fetch(new URL('/api/snapshot', url))).json();
    for (const page of pages) {
      await page.waitForFunction((sequence) => Number(document.getElementById('watch-screen')
        .dataset.sequence) >= sequence, latest.sequence, WAIT);
    }
    const drawn = await Promise.all(pages.map(drawnWatch));
    const now = await (await fetch(new URL('/api/snapshot', url))).json();
    if (drawn.every((watch) => watch.attributes.includes(`data-sequence=${now.sequence}`))) {
      for (const other of drawn.slice(1)) assert.deepEqual(other, drawn[0]);
      return now;
    }
    assert.ok(tries < 50, `the watch settles: ${now.sequence} after ${latest.sequence}`);
  }
}

before(async () => {
  first = await openPage();
  // The menu as after start-up: a reset, then the configuration handshake again.
  await api(first.page, '/api/phone', { action: 'reset' });
  await first.page.waitForSelector('#stack:text-is("Home")', WAIT);
  await api(first.page, '/api/phone', { action: 'restart' });
  await first.page.waitForSelector('#stack:text-is("Home › Kestrava")', WAIT);
});

after(async () => {
  if (late) await late.close();
  if (first) await first.close();
});

test('a page that follows every change and a page opened late draw the same watch', async () => {
  const { page } = first;
  await page.click('[data-object="menubutton3"]');
  await page.waitForSelector('#watch-screen[data-active="AssignedOrders"]', WAIT);
  await page.waitForSelector('[data-object="OrderTable"] [data-row="19"]', WAIT);
  await page.click('[data-object="NextButton"]');
  await page.waitForFunction(() => !document.querySelector('[data-object="PreviousButton"]').disabled,
    null, WAIT);

  late = await openPage();
  await sameWatch([page, late.page]);
  assert.ok(await page.evaluate(() => window.patchesSeen) > 0, 'the first page was sent patches');

  await page.click('[data-object="PreviousButton"]');
  await page.click('#back');
  const latest = await sameWatch([page, late.page]);
  assert.equal(latest.stack[latest.active].identifier, 'Kestrava');
});

test('a page that misses a patch asks for the whole watch and draws the same watch', async () => {
  const { page } = first;
  const asked = await page.evaluate(() => { window.missPatches = 1; return window.snapshotsAsked; });
  // Driven from the other page, so that the first hears of the changes only through its stream,
  // until it has missed a patch and been sent one that does not start from what it holds. (A
  // stream that lagged behind sends the whole watch instead, which needs no asking.)
  let onList = false;
  const toggle = async () => {
    const seen = await page.evaluate(() => window.patchesSeen);
    await late.page.click(onList ? '#back' : '[data-object="menubutton3"]');
    await late.page.waitForSelector(onList ? '#watch-screen[data-active="Kestrava"]'
      : '[data-object="OrderTable"] [data-row="19"]', WAIT);
    onList = !onList;
    const { sequence } = await (await fetch(new URL('/api/snapshot', url))).json();
    // Heard of: a patch came (perhaps missed), or the watch came whole.
    await page.waitForFunction(([n, s]) => window.patchesSeen > n ||
      Number(document.getElementById('watch-screen').dataset.sequence) >= s, [seen, sequence], WAIT);
  };
  for (let tries = 0; tries < 20; tries += 1) {
    await toggle();
    // A missed patch followed by the whole watch is no gap: miss another.
    const caughtUp = await page.evaluate((n) => {
      if (window.snapshotsAsked > n) return true;
      if (window.missPatches === 0) window.missPatches = 1;
      return false;
    }, asked);
    if (caughtUp) break;
  }
  assert.ok(await page.evaluate(() => window.snapshotsAsked) > asked,
    'the page that missed a patch asked for the whole watch');
  await sameWatch([page, late.page]);
  if (onList) await toggle();
  await sameWatch([page, late.page]);
});
