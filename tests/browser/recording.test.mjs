// Recording a session on the simulator page in Debian's chromium, downloading it, and replaying the
// downloaded file step by step to the same screens. Both the recording and the replay start from
// the menu as after start-up (a reset, then the configuration handshake again), so that the replay
// starts where the recording did. Run by tests/browser/run.sh; it leaves the watch on the menu as
// after start-up, as it found it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchPage, pageHelpers, url, WAIT } from './watch_page.mjs';

let page;
let closePage;
let downloaded; // the recording's path on disk
const recordedScreens = []; // the screen in view before each recorded command, then at the stop
let recordedStack = '';
const { screenshot, shown, alertShown, tapAlertButton } = pageHelpers(() => page, 'recording-');

before(async () => {
  ({ page, close: closePage } = await launchPage());
  await page.goto(url);
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await shown('Kestrava');
});

after(async () => {
  if (closePage) await closePage();
});

// settled waits until the watch has drawn no new snapshot for a while.
async function settled() {
  let last = null;
  for (let quiet = 0; quiet < 4;) {
    await page.waitForTimeout(200);
    const sequence = await page.getAttribute('#watch-screen', 'data-sequence');
    quiet = sequence === last ? quiet + 1 : 0;
    last = sequence;
  }
}

// startFromMenu resets the watch from the phone panel and has it repeat its configuration
// handshake, which leaves it on the menu as after start-up, with the phone's data as it was. (The
// session avoids the home screen's menu button, after which every return home would ask for the
// started task and open the menu again, even after a reset.)
async function startFromMenu() {
  await page.click('[data-testid="reset"]');
  await page.waitForSelector('#stack:text-is("Home")', WAIT);
  await page.click('.phone-actions button[data-action="restart"]');
  await shown('Kestrava');
  await page.waitForSelector('#stack:text-is("Home › Kestrava")', WAIT);
  await settled();
}

async function noteScreen() {
  recordedScreens.push(await page.getAttribute('#watch-screen', 'data-active'));
}

test('a session recorded on the page downloads as a scenario', async () => {
  await startFromMenu();
  await page.click('#record');
  await page.waitForSelector('#record[aria-pressed="true"]', WAIT);
  await page.waitForSelector('#record-status:text-is("Recording… 0 steps")', WAIT);
  assert.equal(await page.isHidden('#record-download'), true);

  await noteScreen();
  await page.click('[data-object="menubutton1"]');
  const confirm = await alertShown();
  assert.deepEqual(confirm.buttons, ['Yes', 'No']);
  await noteScreen();
  await tapAlertButton('No');
  await page.waitForSelector('#alert', { state: 'hidden', ...WAIT });
  await settled();
  await noteScreen();
  await page.click('#back');
  await shown('Home');
  await settled();
  // A wait before each of the three commands.
  await page.waitForSelector('#record-status:text-is("Recording… 6 steps")', WAIT);
  await screenshot('recording');

  await noteScreen();
  recordedStack = await page.textContent('#stack');
  await page.click('#record');
  await page.waitForSelector('#record[aria-pressed="false"]', WAIT);
  await page.waitForSelector('#record-download:not([hidden])', WAIT);
  assert.match(await page.textContent('#record-status'), /^Last recording: 7 steps/);
  const [download] = await Promise.all([
    page.waitForEvent('download', WAIT),
    page.click('#record-download'),
  ]);
  assert.match(download.suggestedFilename(), /^kestrava-session-\d{8}T\d{6}Z\.json$/);
  downloaded = await download.path();

  const steps = JSON.parse(await readFile(downloaded, 'utf8'));
  assert.ok(Array.isArray(steps));
  for (const step of steps) {
    const kinds = ['input', 'phone', 'wait'].filter((kind) => kind in step);
    assert.equal(kinds.length, 1, JSON.stringify(step));
  }
  assert.deepEqual(steps.filter((s) => s.input).map((s) => s.input), [
    { type: 'tapButton', button: 'menubutton1' },
    { type: 'alertButton', index: 1 },
    { type: 'back' },
  ]);
  assert.ok(steps.at(-1).wait, 'the recording ends with a wait for the last screens');
  await screenshot('recording-stopped');
});

test('the downloaded recording replays step by step to the same screens', async () => {
  assert.ok(downloaded, 'the recording was downloaded');
  await startFromMenu();
  await page.setInputFiles('#replay-file', downloaded);
  await page.waitForSelector('#session[data-replay="ready"]', WAIT);
  assert.equal(await page.locator('#replay-steps li').count(), 7);
  assert.equal(await page.getAttribute('#replay-steps li:first-child', 'aria-current'), 'step');
  await screenshot('replay-loaded');

  const waitScreens = [];
  for (let step = 1; step <= 7; step += 1) {
    await page.click('#replay-step');
    const item = `#replay-steps li[data-step="${step}"]`;
    await page.waitForSelector(`${item}[data-screen]`, WAIT);
    await page.waitForSelector(`${item}.done`, WAIT);
    const status = await page.textContent('#replay-status');
    assert.match(status, new RegExp(`^Step ${step} of 7 passed`), status);
    const screen = await page.getAttribute(item, 'data-screen');
    if (step % 2 === 1) {
      // A wait: the watch on the page shows the screen it matched.
      waitScreens.push(screen);
      await shown(screen);
    }
    if (step === 3) {
      assert.deepEqual((await alertShown()).buttons, ['Yes', 'No']);
      await screenshot('replay-at-the-confirmation');
    }
    if (step < 7) {
      await page.waitForSelector(`#replay-steps li[data-step="${step + 1}"][aria-current="step"]`,
        WAIT);
    }
  }
  await page.waitForSelector('#session[data-replay="finished"]', WAIT);
  assert.deepEqual(waitScreens, recordedScreens);
  assert.equal(await page.textContent('#stack'), recordedStack);
  assert.equal(await page.isDisabled('#replay-step'), true);
  await screenshot('replay-finished');

  await page.click('#replay-stop');
  await page.waitForSelector('#session[data-replay="none"]', WAIT);
  assert.equal(await page.locator('#replay-steps li').count(), 0);
  await startFromMenu();
});

test('the replay lists its steps as sentences, and Run to end marks every step it ran', async () => {
  assert.ok(downloaded, 'the recording was downloaded');
  await startFromMenu();
  await page.setInputFiles('#replay-file', downloaded);
  await page.waitForSelector('#session[data-replay="ready"]', WAIT);
  const sentences = await page.$$eval('#replay-steps .replay-do', (items) => items.map((i) => i.textContent));
  assert.deepEqual(sentences, [
    'wait for screen Kestrava',
    'tap “Clock Out” on Kestrava',
    'wait for the alert “Confirm” on Kestrava',
    'tap “No” in the alert “Confirm”',
    'wait for screen Kestrava',
    'back from Kestrava',
    'wait for screen Home',
  ]);
  // The simulator's own words for a step stay in its tooltip.
  assert.equal(await page.getAttribute('#replay-steps li[data-step="2"]', 'title'),
    'tap button menubutton1');

  await page.click('#replay-run');
  await page.waitForSelector('#session[data-replay="finished"]', WAIT);
  const marks = await page.$$eval('#replay-steps li', (items) => items.map((i) => [
    i.dataset.screen, i.querySelector('.replay-screen')?.textContent]));
  assert.equal(marks.length, 7);
  for (const [screen, mark] of marks) {
    assert.ok(screen, 'every step run has the screen it ended on');
    assert.equal(mark, `→ ${screen}`);
  }
  const waitScreens = marks.filter((_, index) => index % 2 === 0).map(([screen]) => screen);
  assert.deepEqual(waitScreens, recordedScreens);
  const status = await page.textContent('#replay-status');
  assert.match(status, /^Ran 7 steps\. Step 7 of 7 passed: wait for screen Home \(the last\)$/);
  // The status line wraps inside its box.
  const fits = await page.$eval('#replay-status', (p) => p.scrollWidth <= p.clientWidth);
  assert.ok(fits, 'the status line stays inside its box');
  await screenshot('replay-run-to-end');

  await page.click('#replay-stop');
  await page.waitForSelector('#session[data-replay="none"]', WAIT);
  await startFromMenu();
});

test('a file that is not a scenario is refused, saying why', async () => {
  const listed = await page.locator('#replay-steps li').count();
  const files = [
    ['broken.json', '[{"input": {"type": "back"}}, {"wait": {}, "input": {"type": "back"}}]',
      /^broken\.json: refusing the scenario: step 2: needs exactly one of/],
    ['notes.json', '[{"input": ', /^notes\.json: not JSON/],
    ['huge.json', `[{"input": {"type": "back"}, "comment": "${'x'.repeat(9 * 1024 * 1024)}"}]`,
      /^huge\.json: larger than the 8 MiB the simulator replays from the page: replay it with kestrava-sim --script$/],
  ];
  for (const [name, text, why] of files) {
    await page.setInputFiles('#replay-file',
      { name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForSelector(`#session-error:has-text("${name}")`, WAIT);
    assert.match(await page.textContent('#session-error'), why);
    assert.equal(await page.locator('#replay-steps li').count(), listed);
  }
  // A scenario past the other requests' 1 MiB, within a recording's 8 MiB, is loaded.
  const long = `[{"input": {"type": "back"}, "comment": "${'x'.repeat(3 * 1024 * 1024)}"}]`;
  await page.setInputFiles('#replay-file',
    { name: 'long.json', mimeType: 'application/json', buffer: Buffer.from(long) });
  await page.waitForSelector('#replay-status:has-text("Loaded long.json: 1 steps.")', WAIT);
  assert.equal(await page.textContent('#session-error'), '');
  await page.click('#replay-stop');
  await page.waitForSelector('#session[data-replay="none"]', WAIT);
});
