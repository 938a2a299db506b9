// The watch on the page from the keyboard: a new screen puts the focus on its first control
// instead of dropping it to the page's top, and an alert keeps Tab and Shift+Tab inside it until
// one of its buttons is chosen, the focus going back to the watch then.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchOnStart, pageHelpers, WAIT } from './watch_page.mjs';

let page;
let closePage;
const { screenshot, shown, alertShown } = pageHelpers(() => page, 'keyboard-');

before(async () => {
  ({ page, close: closePage } = await launchOnStart());
});

after(async () => {
  if (closePage) await closePage();
});

// focused names where the keyboard is: the watch object's name, the alert's button, or the tag.
function focused() {
  return page.evaluate(() => {
    const at = document.activeElement;
    if (!at || at === document.body) return 'body';
    if (at.closest('#alert')) return `alert:${at.textContent}`;
    if (at.dataset.object) return `watch:${at.dataset.object}`;
    if (at.id === 'back') return 'watch:back';
    if (at.closest('#watch-screen')) return `watch:${at.className}`;
    return `${at.tagName.toLowerCase()}#${at.id}`;
  });
}

test('a screen opened and left from the keyboard gives the focus to its first control', async () => {
  await page.focus('[data-object="menubutton3"]');
  await page.keyboard.press('Enter');
  await shown('AssignedOrders');
  await page.waitForFunction(() => document.activeElement !== document.body, null, WAIT);
  const onList = await focused();
  assert.match(onList, /^watch:/, `the focus is on the new screen, not ${onList}`);
  assert.notEqual(onList, 'watch:menubutton3');
  await screenshot('orders-list-focused');

  await page.focus('#back');
  await page.keyboard.press('Enter');
  await shown('Kestrava');
  await page.waitForFunction(() => document.activeElement !== document.body, null, WAIT);
  assert.equal(await focused(), 'watch:menubutton1', 'the menu\'s first button');
});

test('an alert keeps the focus inside it until a button is chosen', async () => {
  await page.focus('[data-object="menubutton1"]');
  await page.keyboard.press('Enter');
  const { buttons } = await alertShown();
  assert.equal(buttons.length, 2);
  await page.waitForFunction(() => document.activeElement.closest('#alert'), null, WAIT);
  assert.equal(await focused(), `alert:${buttons[0]}`);
  const seen = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    seen.push(await focused());
  }
  assert.deepEqual(seen, [buttons[1], buttons[0], buttons[1], buttons[0], buttons[1], buttons[0]]
    .map((title) => `alert:${title}`));
  await screenshot('alert-keeps-focus');

  // The second button leaves the watch clocked in.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#alert', { state: 'hidden', ...WAIT });
  await page.waitForFunction(() => document.activeElement !== document.body, null, WAIT);
  assert.equal(await focused(), 'watch:menubutton1', 'back where it was');
  assert.equal(await page.textContent('[data-object="menubutton1"]'), 'Clock Out');
});
