// The contrast report: the WCAG 2 formula on pairs whose ratio is known, the minimum for large
// text, and the colours measured on a watch face built by hand on the page's own style sheet in
// chromium (styled runs, a translucent background, a button dimmed by its alpha).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { onlyOn, openChromium } from './watch_page.mjs';
import { contrastRatio, describeContrast, isLargeText, judgeContrast, measureTexts } from '../../tools/gallery/watch_contrast.mjs';

// It does not open the page under test: it runs once, on the server's target.
const ONCE = onlyOn('server', 'does not open the page under test: run once, on the server target');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const WHITE = [255, 255, 255];
const BLACK = [0, 0, 0];
const GREY_77 = [0x77, 0x77, 0x77];

test('the contrast ratio of pairs whose ratio is known', ONCE, () => {
  const pairs = [
    { what: 'white on black', a: WHITE, b: BLACK, ratio: 21 },
    { what: 'black on white', a: BLACK, b: WHITE, ratio: 21 },
    { what: '#777 on white', a: GREY_77, b: WHITE, ratio: 4.478 },
    { what: '#767676 on white, the lightest grey that passes', a: [0x76, 0x76, 0x76], b: WHITE, ratio: 4.542 },
    { what: 'pure red on white', a: [255, 0, 0], b: WHITE, ratio: 3.998 },
    { what: 'one colour on itself', a: [0x8a, 0xb4, 0xf8], b: [0x8a, 0xb4, 0xf8], ratio: 1 },
  ];
  for (const { what, a, b, ratio } of pairs) {
    const found = contrastRatio(a, b);
    assert.ok(Math.abs(found - ratio) < 0.001, `${what}: ${found}, not ${ratio}`);
  }
});

test('large text needs 3:1, other text 4.5:1, and a ratio is never rounded up past its minimum', ONCE, () => {
  const sizes = [
    { points: 18, bold: false, large: true },
    { points: 17.9, bold: false, large: false },
    { points: 14, bold: true, large: true },
    { points: 14, bold: false, large: false },
    { points: 13.9, bold: true, large: false },
  ];
  for (const { points, bold, large } of sizes) assert.equal(isLargeText(points, bold), large, `${points} pt bold ${bold}`);

  const grey = { name: 'DataLabel', text: 'Logan, OH', color: GREY_77, background: WHITE, bold: false };
  const small = judgeContrast({ ...grey, points: 15 });
  assert.deepEqual([small.ratio, small.required, small.passes], [4.47, 4.5, false]);
  assert.equal(describeContrast(small), 'DataLabel "Logan, OH" 4.47:1, below 4.5:1 (#777777 on #ffffff, 15 pt)');
  const large = judgeContrast({ ...grey, points: 18 });
  assert.deepEqual([large.required, large.passes], [3, true]);
  assert.equal(judgeContrast({ ...grey, color: WHITE, background: BLACK, points: 15 }).ratio, 21);
});

let browser;
let closeBrowser;

before(async () => {
  if (ONCE.skip) return;
  ({ browser, close: closeBrowser } = await openChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
});

test('each text of a screen is measured in the colours the page draws', ONCE, async () => {
  const style = await readFile(path.join(root, 'sim/http/static/style.css'), 'utf8');
  const page = await browser.newPage();
  await page.setContent(`<!DOCTYPE html><html><head><style>${style}</style></head><body>
    <div id="watch-screen" class="watch-screen">
      <div class="watch-bar"><span id="screen-title" class="screen-title">Orders</span></div>
      <div id="screen-body" class="screen-body">
        <div class="label" data-object="DataLabel" data-kind="label" style="font-size: 21px"><span class="run"
          style="color: rgb(255, 255, 255)">08:00</span><span class="run"
          style="color: rgb(220, 0, 0)"> 09:30</span></div>
        <div class="label" data-object="Note" data-kind="label"
          style="font-size: 21px; color: rgb(0, 0, 0); background-color: rgba(255, 255, 255, 0.5)">Half white</div>
        <button class="button" data-object="Button1" data-kind="button" disabled
          style="background-color: rgb(52, 199, 89); opacity: 0.5"><span class="button-title">Start</span></button>
        <div class="label" data-object="Hidden" data-kind="label" hidden>Not shown</div>
      </div>
      <div id="alert" class="alert" hidden></div>
      <form id="dictation" class="dictation" hidden></form>
    </div></body></html>`);
  const report = (await page.evaluate(measureTexts)).map(judgeContrast);
  await page.close();
  assert.deepEqual(report.map((e) => [e.name, e.color, e.background, e.points]), [
    ['screen title', '#8ab4f8', '#000000', 13],
    ['DataLabel run 1', '#ffffff', '#000000', 15],
    ['DataLabel run 2', '#dc0000', '#000000', 15],
    // Half white over the black face is mid grey.
    ['Note', '#000000', '#808080', 15],
    // The button at alpha 0.5 is blended, title and background, with the black face behind it.
    ['Button1', '#808080', '#1a642d', 15],
  ]);
  assert.deepEqual(report.map((e) => e.passes), [true, true, false, true, false]);
});
