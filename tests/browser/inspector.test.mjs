// The inspector on the page: it stays at its newest line while lines that wrap keep coming, stops
// following once the reader scrolls up and offers to jump to the newest, and follows again from
// there; a reply with nothing in it says so instead of showing "{}".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchOnStart, pageHelpers, WAIT } from './watch_page.mjs';

let page;
let closePage;
const { screenshot } = pageHelpers(() => page, 'inspector-');

before(async () => {
  ({ page, close: closePage } = await launchOnStart());
});

after(async () => {
  if (closePage) await closePage();
});

// sendWrapping sends count phone messages the watch does not know, each found with a long finding
// (it names the message's first keys) that wraps, and waits until the last is drawn.
async function sendWrapping(count, tag) {
  for (let i = 0; i < count; i += 1) {
    const message = {};
    for (let k = 0; k < 6; k += 1) message[`${tag} ${i} unknown key ${k} ${'w'.repeat(40)}`] = k;
    const { status } = await apiCall(page, 'POST', '/api/phone', { action: 'message', message });
    assert.equal(status, 200);
  }
  await page.waitForSelector(`#lines li.has-findings:has-text("${tag} ${count - 1} unknown key 0")`,
    { state: 'attached', ...WAIT });
}

const atNewest = () => page.evaluate(() => {
  const list = document.getElementById('lines');
  return list.scrollHeight > list.clientHeight &&
    list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
});

test('the inspector follows the newest line until the reader scrolls up', async () => {
  // The started task's request is answered with an empty reply (the task comes in a message).
  await page.waitForSelector('#lines li[data-type="reply"] .brief:text-is("nothing in it")',
    { state: 'attached', ...WAIT });
  const replies = await page.$$eval('#lines li[data-type="reply"] .brief', (b) => b.map((x) => x.textContent));
  assert.ok(!replies.includes('{}'), `reply lines: ${replies}`);

  await sendWrapping(30, 'first');
  await page.waitForFunction(() => {
    const list = document.getElementById('lines');
    return list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  }, null, WAIT);
  assert.ok(await atNewest(), 'at the newest line after lines that wrap');
  assert.ok(await page.isHidden('#jump-newest'));
  await screenshot('following');

  await page.hover('#lines');
  await page.mouse.wheel(0, -400);
  await page.waitForSelector('#jump-newest:not([hidden])', WAIT);
  const readerAt = await page.$eval('#lines', (list) => list.scrollTop);
  await sendWrapping(3, 'while-up');
  assert.equal(await page.$eval('#lines', (list) => list.scrollTop), readerAt, 'left where the reader is');
  await screenshot('scrolled-up');

  await page.click('#jump-newest');
  assert.ok(await atNewest(), 'jumped to the newest line');
  assert.ok(await page.isHidden('#jump-newest'));
  await sendWrapping(3, 'after-jump');
  await page.waitForFunction(() => {
    const list = document.getElementById('lines');
    return list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  }, null, WAIT);
});
