// The segment texts and the worksite map on the simulator page in Debian's chromium: a text
// appended by dictation, saved, confirmed and fetched again; the worksite found by the loopback
// geocoder, with a second pin when the map comes back into view; the dictation's own error beside
// its field, and words typed in a window whose dictation another window answered. Run by tests/browser/run.sh; it
// leaves the watch on the screen it found (the menu).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchPage, onlyOn, pageHelpers, url, WAIT } from './watch_page.mjs';

const SEGMENT = JSON.stringify(['4710269', '1']);
const CAUSE = 'Hose chafed against boom weldment; outer jacket worn through.';

let page;
let closePage;
const { screenshot, shown } = pageHelpers(() => page, 'segment-');

async function open(button) {
  await page.waitForSelector('#push-segment option', { state: 'attached', ...WAIT });
  await page.selectOption('#push-segment', SEGMENT);
  await page.click(button);
}

async function back(to) {
  await page.click('#back');
  await shown(to);
}

before(async () => {
  ({ page, close: closePage } = await launchPage());
  await page.goto(url);
  // The phone's save alerts are shown by the menu, so the screens open above it.
  await page.waitForSelector('#watch-screen[data-active]:not([data-active=""])', WAIT);
  if ((await page.getAttribute('#watch-screen', 'data-active')) === 'Home') {
    await page.click('[data-object="Menubutton"]');
  }
  await shown('Kestrava');
});

after(async () => {
  if (closePage) await closePage();
});

test('a dictated text is appended, saved, confirmed and fetched again', async () => {
  await open('#open-texts');
  await shown('SegmentText');
  await page.waitForSelector('[data-object="CauseButton"]', WAIT);
  assert.equal(await page.locator('#screen-body [data-kind="button"]').count(), 5);
  await screenshot('texts-arrived');

  await page.click('[data-object="CauseButton"]');
  await shown('SegmentDetails');
  await page.waitForSelector(`[data-object="DataLabel"]:text-is("${CAUSE}")`, WAIT);
  await page.click('[data-object="AppendButton"]');
  await page.waitForSelector('#dictation:not([hidden])', WAIT);
  await page.fill('#dictation-text', 'Hose replaced.');
  await screenshot('dictation');
  await page.click('#dictation-done');
  await page.waitForSelector(`[data-object="DataLabel"]:text-is("${CAUSE} Hose replaced.")`, WAIT);
  assert.equal(await page.locator('[data-object="AppendButton"]').count(), 0);
  await page.click('[data-object="SaveButton"]');
  await page.waitForSelector('#lines :text("SetSegmentText")', WAIT);

  await page.waitForSelector('#alert:not([hidden])', WAIT);
  assert.equal(await page.textContent('#alert-title'), 'Success');
  await screenshot('save-confirmation');
  await page.click('#alert-buttons button >> nth=0');
  await page.waitForSelector('[data-object="AppendButton"]', WAIT);
  assert.equal(await page.locator('[data-object="SaveButton"]').count(), 0);

  // Back in the chooser the texts are fetched again and hold the saved text.
  await back('SegmentText');
  await page.waitForSelector('[data-object="CauseButton"]', WAIT);
  await page.click('[data-object="CauseButton"]');
  await shown('SegmentDetails');
  await page.waitForSelector(`[data-object="DataLabel"]:text-is("${CAUSE} Hose replaced.")`, WAIT);
  await screenshot('saved-text-fetched-again');
  await back('SegmentText');
  await back('Kestrava');
});

// openDictation opens the cause's text and its dictation box on the page given.
async function openDictation() {
  await open('#open-texts');
  await shown('SegmentText');
  await page.waitForSelector('[data-object="CauseButton"]', WAIT);
  await page.click('[data-object="CauseButton"]');
  await shown('SegmentDetails');
  await page.click('[data-object="AppendButton"]');
  await page.waitForSelector('#dictation:not([hidden])', WAIT);
}

test('an empty dictation is refused beside its field, the note gone once typing starts', async () => {
  await openDictation();
  await page.click('#dictation-done');
  const error = await page.waitForSelector('#dictation #dictation-error:text-is("Type the words to dictate, or cancel.")', WAIT);
  assert.ok(await error.isVisible());
  await screenshot('dictation-empty-refused');
  await page.type('#dictation-text', 'H');
  assert.equal(await page.textContent('#dictation-error'), '');
  assert.ok(await error.isHidden());
  await page.click('#dictation-cancel');
  await page.waitForSelector('#dictation', { state: 'hidden', ...WAIT });
  await back('SegmentText');
  await back('Kestrava');
});

test('words typed in a window whose dictation another window answered are shown there, not lost',
  onlyOn('server', 'two windows share one watch only on the server'), async () => {
    await openDictation();
    const other = await page.context().newPage();
    try {
      await other.goto(url);
      await other.waitForSelector('#dictation:not([hidden])', WAIT);
      await page.fill('#dictation-text', 'Typed in the first window.');
      await other.fill('#dictation-text', 'From the other window.');
      await other.click('#dictation-done');
      const note = await page.waitForSelector('#dictation-note:not([hidden])', WAIT);
      assert.match(await note.textContent(),
        /answered elsewhere .* not sent: "Typed in the first window\."$/);
      await screenshot('dictation-answered-elsewhere');
    } finally {
      await other.close();
    }
    await page.waitForSelector('[data-object="DataLabel"]:has-text("From the other window.")', WAIT);
    await back('SegmentText');
    await back('Kestrava');
  });

test('the worksite shows a pin, and a second one when the map comes back', async () => {
  await open('#open-worksite');
  await shown('WorkSite');
  await page.waitForSelector('[data-object="mapview"][data-pins="1"] .pin-red', WAIT);
  const caption = await page.textContent('[data-object="mapview"] .map-caption');
  assert.match(caption, /Centre 39\.5401, −82\.4071/);
  assert.match(caption, /span 0\.1° × 0\.1° · 1 pin$/);
  assert.equal(await page.textContent('[data-object="mapview"] .scale-text'), '2 km');
  await screenshot('worksite-pin');

  // Another screen over the map, then back: the map asks again and pins the same place.
  await open('#open-texts');
  await shown('SegmentText');
  await back('WorkSite');
  await page.waitForSelector('[data-object="mapview"][data-pins="2"]', WAIT);
  assert.equal(await page.locator('[data-object="mapview"] g.pin').count(), 1);
  assert.equal(await page.textContent('[data-object="mapview"] .pin-count'), '×2');
  await screenshot('worksite-second-pin');
  await back('Kestrava');
});
