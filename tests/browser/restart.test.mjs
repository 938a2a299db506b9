// A page that follows the simulator it talks to: the simulator stopped and started again on the
// same address under an open page, the page shows the new run's watch, inspector lines and
// recording state without a reload, and says once that the simulator restarted. The test runs a
// simulator of its own (KESTRAVA_SIM_BINARY, as the gallery's does), since it stops it. Run by
// tests/browser/run.sh.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawnSimulator } from '../../tools/gallery/simulator.mjs';
import { onlyOn, openChromium, pageHelpers, WAIT } from './watch_page.mjs';

const ONLY_SERVER = onlyOn('server',
  'the file page holds its watch inside: it has no simulator to restart under it');

let work;
let simulator = null; // {url, port, stop}
let page;
let closeBrowser;
const { screenshot, shown } = pageHelpers(() => page, 'restart-');

// startSimulator runs kestrava-sim on port (0: a free one) with a fresh settings folder and gives
// its address, its port and a stop function.
async function startSimulator(port) {
  const env = { ...process.env, KESTRAVA_DATA_DIR: path.join(work, `settings-${Date.now()}`) };
  return spawnSimulator(process.env.KESTRAVA_SIM_BINARY, ['--port', String(port), '--quiet'], env);
}

async function api(pathName) {
  const response = await fetch(new URL(pathName, simulator.url));
  return response.json();
}

// runOf gives the id of the run the simulator shows, once its watch has started: the simulator
// prints its address before the watch's launch has published a snapshot (null until then).
async function runOf() {
  const deadline = Date.now() + WAIT.timeout;
  for (;;) {
    const snapshot = await api('/api/snapshot');
    if (snapshot && snapshot.run) return snapshot.run;
    assert.ok(Date.now() < deadline, 'the simulator published no snapshot in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The inspector's lines as the page shows them and as the simulator keeps them: number and time.
async function pageLines() {
  return page.$$eval('#lines li', (items) => items.map(
    (item) => `${item.dataset.seq} ${item.querySelector('.time').textContent}`));
}
async function keptLines() {
  const { lines } = await api('/api/inspector');
  return lines.map((line) => `${line.seq} ${String(line.time).slice(11, 23)}`);
}

before(async () => {
  if (ONLY_SERVER.skip) return;
  assert.ok(process.env.KESTRAVA_SIM_BINARY, 'KESTRAVA_SIM_BINARY names the built simulator');
  work = await mkdtemp(path.join(tmpdir(), 'kestrava-restart-'));
  simulator = await startSimulator(0);
  ({ browser: page, close: closeBrowser } = await openChromium());
  page = page.pages()[0] || (await page.newPage());
  page.on('pageerror', (error) => { throw error; });
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (simulator) await simulator.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

test('a page open while the simulator restarts follows its new run without a reload', ONLY_SERVER, async () => {
  await page.goto(simulator.url);
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await shown('Kestrava');
  const firstRun = await runOf();
  assert.match(String(firstRun), /^[0-9a-f]{16}$/);
  // The old run's page: on the orders list, recording, with more inspector lines than a start.
  await page.click('[data-object="menubutton3"]');
  await shown('AssignedOrders');
  await page.click('#record');
  await page.waitForSelector('#record[aria-pressed="true"]', WAIT);
  const loadedAt = page.url();

  await simulator.stop();
  await page.waitForSelector('#connection[data-state="offline"]', WAIT);
  // A tap while the simulator is away fails, and says so.
  await page.click('#back');
  await page.waitForFunction(() => document.getElementById('input-error').textContent !== '', null, WAIT);
  await screenshot('simulator-stopped');

  simulator = await startSimulator(simulator.port);
  const secondRun = await runOf();
  assert.notEqual(secondRun, firstRun);
  await page.waitForSelector('#connection:has-text("the simulator restarted")', WAIT);
  // The new run's watch, started on its menu again, drawn though its sequence starts over.
  await shown('Kestrava');
  assert.equal(await page.textContent('#stack'), 'Home › Kestrava');
  assert.equal(await page.textContent('#input-error'), '');
  await page.waitForSelector('#record[aria-pressed="false"]', WAIT);
  assert.equal(await page.textContent('#record-status'), '');
  // The inspector holds the new run's lines only, and goes on taking them.
  const deadline = Date.now() + WAIT.timeout;
  let shownLines = [];
  let kept = [];
  do {
    await page.waitForTimeout(200);
    [shownLines, kept] = [await pageLines(), await keptLines()];
  } while (JSON.stringify(shownLines) !== JSON.stringify(kept) && Date.now() < deadline);
  assert.ok(kept.length > 0);
  assert.deepEqual(shownLines, kept);
  assert.equal(page.url(), loadedAt, 'the page was not reloaded');
  await screenshot('simulator-restarted');

  // The new watch takes taps as any.
  await page.click('[data-object="menubutton3"]');
  await shown('AssignedOrders');
});
