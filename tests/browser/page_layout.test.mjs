// The simulator page in narrower windows: at 1024, 800 and 390 px wide nothing scrolls sideways,
// every control of the inspector, the phone and the watch lies inside the window, and the
// inspector keeps a usable width once it is stacked under the other panels.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchPage, pageAddress, pageHelpers } from './watch_page.mjs';

let page;
let closePage;
const { screenshot, shown } = pageHelpers(() => page, 'layout-');

before(async () => {
  ({ page, close: closePage } = await launchPage());
});

after(async () => {
  if (closePage) await closePage();
});

const CONTROLS = ['#filter', '#show-messages', '#only-findings', '#clear', '#watch-size', '#record',
  '#link-preset', '#reset-form button', '#push-form button[type="submit"]', '#raw-form button'];

for (const width of [1024, 800, 390]) {
  test(`at ${width} px wide the page does not scroll sideways and every control is in reach`,
    async () => {
      await page.setViewportSize({ width, height: 800 });
      await page.goto(pageAddress());
      await shown('Kestrava');
      const { scrollWidth, clientWidth } = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
      }));
      assert.ok(scrollWidth <= clientWidth, `${scrollWidth} px of page in a ${clientWidth} px window`);
      for (const selector of CONTROLS) {
        const box = await page.locator(selector).first().boundingBox();
        assert.ok(box, `${selector} is shown`);
        assert.ok(box.x >= 0 && box.x + box.width <= clientWidth + 0.5,
          `${selector} spans ${box.x}..${box.x + box.width} of ${clientWidth} px`);
      }
      const lines = await page.locator('#lines').boundingBox();
      assert.ok(lines.width >= Math.min(600, clientWidth - 60),
        `the inspector is ${lines.width} px wide in a ${clientWidth} px window`);
      await screenshot(`${width}px`);
    });
}
