// The watch on the page's event stream, which after its first snapshot sends patches: a page that
// follows every change, a page opened late and a page that missed an update all draw the same
// watch as the simulator's. Starts from the menu as after start-up and leaves the watch there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchPage, onlyOn, url, WAIT } from './watch_page.mjs';

// Patches and two pages on one watch are the server's: the file page's watch sends whole
// snapshots, to its own page only.
const SERVER_ONLY = onlyOn('server', 'patches and pages sharing one watch are the server stream\'s');

let first;
let late;

// skewPatches lets a test hand the page patches that do not start from the snapshot it holds,
// as a page that missed the update before them would get them: the next window.skewPatches
// patches reach the page's own listener numbered from one before. window.patchesSeen counts the
// patches, window.snapshotsAsked the page's requests for the whole watch.
function skewPatches() {
  window.patchesSeen = 0;
  window.skewPatches = 0;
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
      if (window.skewPatches === 0) return listener(event);
      window.skewPatches -= 1;
      const change = JSON.parse(event.data);
      change.from -= 1;
      return listener(new MessageEvent('patch', { data: JSON.stringify(change) }));
    }, options);
  };
}

async function openPage() {
  const opened = await launchPage();
  await opened.page.addInitScript(skewPatches);
  await opened.page.goto(url);
  await opened.page.waitForSelector('#connection[data-state="live"]', WAIT);
  return opened;
}

async function api(page, path, body) {
  const { status } = await apiCall(page, 'POST', path, body);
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
    const latest = (await apiCall(pages[0], 'GET', '/api/snapshot')).json;
    for (const page of pages) {
      await page.waitForFunction((sequence) => Number(document.getElementById('watch-screen')
        .dataset.sequence) >= sequence, latest.sequence, WAIT);
    }
    const drawn = await Promise.all(pages.map(drawnWatch));
    const now = (await apiCall(pages[0], 'GET', '/api/snapshot')).json;
    if (drawn.every((watch) => watch.attributes.includes(`data-sequence=${now.sequence}`))) {
      for (const other of drawn.slice(1)) assert.deepEqual(other, drawn[0]);
      return now;
    }
    assert.ok(tries < 50, `the watch settles: ${now.sequence} after ${latest.sequence}`);
  }
}

before(async () => {
  if (SERVER_ONLY.skip) return;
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

test('a page that follows every change and a page opened late draw the same watch', SERVER_ONLY, async () => {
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

test('a page that missed an update asks for the whole watch and draws the same watch', SERVER_ONLY, async () => {
  const { page } = first;
  // Driven from the other page, so that the first hears of the changes only through its stream:
  // the list paged back and forth, each page first marked busy (a small change, sent as a patch).
  await late.page.click('[data-object="menubutton3"]');
  await late.page.waitForSelector('[data-object="OrderTable"] [data-row="19"]', WAIT);
  await sameWatch([page, late.page]);
  const asked = await page.evaluate(() => { window.skewPatches = 1; return window.snapshotsAsked; });
  for (let tries = 0; tries < 10 && await page.evaluate(() => window.skewPatches) > 0; tries += 1) {
    for (const [button, previousEnabled] of [['NextButton', true], ['PreviousButton', false]]) {
      await late.page.click(`[data-object="${button}"]`);
      await late.page.waitForFunction((enabled) => !document.querySelector(
        '[data-object="PreviousButton"]').disabled === enabled, previousEnabled, WAIT);
    }
  }
  assert.equal(await page.evaluate(() => window.skewPatches), 0, 'a patch reached the page');
  await sameWatch([page, late.page]);
  assert.ok(await page.evaluate(() => window.snapshotsAsked) > asked,
    'the page asked for the whole watch');

  await late.page.click('#back');
  await sameWatch([page, late.page]);
});
