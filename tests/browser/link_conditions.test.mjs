// The assigned orders list on the simulator page in Debian's chromium while the phone's link is
// slow and then flaky, the conditions picked in the phone panel: the list stays busy while a page
// is late, a page never answered ends in the watch's time-out with the list paging on from the
// page it shows, and the inspector marks each request. It leaves the link good and the watch on
// the menu, as it found them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { apiCall, launchPage, pageHelpers, url, WAIT } from './watch_page.mjs';

const GREEN = 'rgb(109, 147, 70)';
const RED = 'rgb(237, 27, 36)';
const SAND = 'rgb(210, 201, 182)';
// The watch's reply time-out in the simulator is 10 s: a wait for it takes longer than WAIT.
const TIME_OUT_WAIT = { timeout: 30000 };

let page;
let closePage;
const { screenshot, shown } = pageHelpers(() => page, 'link-');

async function api(path, body) {
  const { status, json } = await apiCall(page, body === undefined ? 'GET' : 'POST', path, body);
  return { status, body: json };
}

// pickConditions picks a preset in the phone panel and waits for the panel to show it in force.
async function pickConditions(preset) {
  await page.selectOption('#link-preset', preset);
  await page.waitForSelector(`#link-status[data-preset="${preset}"]`, WAIT);
  return page.textContent('#link-status');
}

async function pageRequests() {
  const { body } = await api('/api/inspector');
  return body.lines.filter((l) => l.kind === 'message' && l.type === 'request' &&
    l.body && l.body.ServiceCall === 'GetServiceOrders');
}

// newPageRequest waits for the page request after the count given and returns its number.
async function newPageRequest(countBefore) {
  const end = Date.now() + WAIT.timeout;
  while (Date.now() < end) {
    const requests = await pageRequests();
    if (requests.length > countBefore) return requests[countBefore].id;
    await sleep(50);
  }
  assert.fail('the watch did not ask the phone for a page');
}

// fateOf waits for the page's inspector to badge request id and gives what the link did to it.
async function fateOf(id) {
  const item = await page.waitForSelector(
    `#lines li[data-request="${id}"].link-delayed, #lines li[data-request="${id}"].link-unanswered`,
    WAIT);
  const badge = await item.$eval('.link-badge', (b) => b.textContent);
  return (await item.getAttribute('class')).includes('link-unanswered')
    ? { fate: 'unanswered', badge } : { fate: 'delayed', badge };
}

async function waitForRows(count) {
  await page.waitForFunction(
    (n) => document.querySelectorAll('[data-object="OrderTable"] [data-row]').length === n,
    count, WAIT);
}

async function waitForPagingButton(name, color, enabled, options = WAIT) {
  await page.waitForFunction(
    ([n, c, e]) => {
      const b = document.querySelector(`[data-object="${n}"]`);
      return b && getComputedStyle(b).backgroundColor === c && !b.disabled === e;
    },
    [name, color, enabled], options);
}

// The list as it shows page n of the three the demo data fills: its rows and paging buttons.
async function showsPage(n, options = WAIT) {
  await waitForPagingButton('PreviousButton', n === 1 ? SAND : RED, n !== 1, options);
  await waitForPagingButton('NextButton', n === 3 ? SAND : GREEN, n !== 3, options);
  await waitForRows(n === 3 ? 8 : 20);
}

before(async () => {
  ({ page, close: closePage } = await launchPage());
  await page.goto(url);
  await shown('Kestrava');
});

after(async () => {
  try {
    if (page) {
      await api('/api/phone', { action: 'conditions', preset: 'good' });
      // A test that failed on the list leaves it open.
      if (await page.getAttribute('#watch-screen', 'data-active') === 'AssignedOrders') {
        await page.click('#back');
        await shown('Kestrava');
      }
    }
  } finally {
    if (closePage) await closePage();
  }
});

test('under a slow link each page comes late, with the list busy meanwhile', async () => {
  assert.equal(await pickConditions('slow'), 'slow: answers after 1800-2200 ms');
  const before = (await pageRequests()).length;
  await page.click('[data-object="menubutton3"]');
  await shown('AssignedOrders');
  const first = await fateOf(await newPageRequest(before));
  assert.equal(first.fate, 'delayed');
  await page.waitForSelector('#busy:not([hidden])', WAIT);
  await screenshot('slow-list-busy');
  await showsPage(1);
  await page.waitForSelector('#busy', { state: 'hidden', ...WAIT });

  await page.click('[data-object="NextButton"]');
  const next = await fateOf(await newPageRequest(before + 1));
  assert.equal(next.fate, 'delayed');
  await page.waitForSelector('#busy:not([hidden])', WAIT);
  await showsPage(2);
  await page.waitForSelector('#busy', { state: 'hidden', ...WAIT });
  await screenshot('slow-page-2');

  for (const { badge } of [first, next]) {
    const ms = Number(/^delayed (\d+) ms$/.exec(badge)[1]);
    assert.ok(ms >= 1800 && ms <= 2200, `a slow delay, not ${badge}`);
  }
  await page.click('#back');
  await shown('Kestrava');
});

test('under a slow link the strip under the watch names the request waiting, then its late answer',
  async () => {
    await pickConditions('slow');
    await page.click('[data-object="menubutton3"]');
    await shown('AssignedOrders');
    const waiting = await page.waitForSelector(
      '#link-activity-list li[data-state="held"]:has-text("GetServiceOrders")', WAIT);
    assert.match(await waiting.textContent(),
      /^GetServiceOrders \(#\d+\): waiting \d+\.\d s; the link holds it for \d\.\d s$/);
    const id = await waiting.getAttribute('data-request');
    await screenshot('strip-waiting');
    const late = await page.waitForSelector(
      `#link-activity-list li[data-request="${id}"][data-state="late"]`, WAIT);
    assert.match(await late.textContent(), /: answered late, after [12]\.\d s$/);
    await screenshot('strip-late');

    // Its link shows the request's line in the inspector, opened and focused.
    await late.$eval('a', (a) => a.click());
    await page.waitForFunction((n) => {
      const at = document.activeElement;
      return at && at.dataset.request === n && at.querySelector('details').open;
    }, id, WAIT);
    await showsPage(1);
    await page.click('#back');
    await shown('Kestrava');
  });

test('under a flaky link a page never answered ends in the time-out and the list pages on',
  async () => {
    assert.match(await pickConditions('flaky'), /^flaky: answers after 500-1500 ms, 20 % never answered/);
    const seen = { delayed: 0, unanswered: 0 };
    // Opened until a first page arrives: a request never answered leaves the list empty.
    let shownPage = 0;
    for (let tries = 0; shownPage === 0 && tries < 5; tries += 1) {
      const before = (await pageRequests()).length;
      await page.click('[data-object="menubutton3"]');
      await shown('AssignedOrders');
      const { fate } = await fateOf(await newPageRequest(before));
      seen[fate] += 1;
      if (fate === 'delayed') {
        await showsPage(1);
        shownPage = 1;
      } else {
        await page.waitForSelector('#busy', { state: 'hidden', ...TIME_OUT_WAIT });
        await page.click('#back');
        await shown('Kestrava');
      }
    }
    assert.equal(shownPage, 1, 'a first page came');

    // Paged to the last page and back until a page was lost and one came (the same seed loses the
    // same requests, so the walk is the same every run).
    let step = 1;
    for (let taps = 0; taps < 30 && !(seen.unanswered > 0 && seen.delayed > 1); taps += 1) {
      if (shownPage === 3) step = -1;
      if (shownPage === 1) step = 1;
      const before = (await pageRequests()).length;
      await page.click(`[data-object="${step > 0 ? 'NextButton' : 'PreviousButton'}"]`);
      const id = await newPageRequest(before);
      const { fate } = await fateOf(id);
      seen[fate] += 1;
      if (fate === 'delayed') {
        shownPage += step;
        await showsPage(shownPage);
        continue;
      }
      // Busy until the watch gives up; then the page shown stays, and its paging buttons work.
      await page.waitForSelector('#busy:not([hidden])', WAIT);
      await screenshot(`flaky-waiting-for-request-${id}`);
      await page.waitForSelector('#busy', { state: 'hidden', ...TIME_OUT_WAIT });
      await showsPage(shownPage);
      const { body } = await api('/api/inspector');
      const error = body.lines.find((l) => l.type === 'error' && l.id === id);
      assert.equal(error && error.body.code, 7012, 'the watch timed the request out');
      await screenshot(`flaky-after-time-out-${id}`);
    }
    assert.ok(seen.unanswered > 0, `a page was never answered (${JSON.stringify(seen)})`);
    assert.ok(seen.delayed > 1, `pages came late (${JSON.stringify(seen)})`);
    await page.click('#back');
    await shown('Kestrava');
  });
