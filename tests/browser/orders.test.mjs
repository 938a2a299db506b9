// The order screens on the simulator page in Debian's chromium: paging through the assigned
// segments, accepting one and finding it accepted in the list, and starting one, first while
// clocked out and then clocked in. Run by tests/browser/run.sh before the other files; it leaves
// the watch on the menu and the phone's running segment and clock as it found them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchPage, pageHelpers, url, WAIT } from './watch_page.mjs';

const GREEN = 'rgb(109, 147, 70)';
const RED = 'rgb(237, 27, 36)';
const SAND = 'rgb(210, 201, 182)';
const LIGHT_GREEN = 'rgb(177, 212, 94)';
const GREY = 'rgb(88, 88, 90)';

let page;
let closePage;
const { screenshot, shown, alertShown, tapAlertButton } = pageHelpers(() => page, 'orders-');

// alertSaying waits for an alert whose message matches pattern (a new alert may replace the one
// tapped before it ever closes).
async function alertSaying(pattern) {
  await page.waitForFunction(
    (source) => {
      const box = document.getElementById('alert');
      const message = document.getElementById('alert-message');
      return box && !box.hidden && new RegExp(source).test(message.textContent);
    },
    pattern.source,
    WAIT,
  );
  return alertShown();
}

async function closeAlert(title) {
  await tapAlertButton(title);
  await page.waitForSelector('#alert', { state: 'hidden', ...WAIT });
}

// A paging button as drawn: its background and whether it takes a tap.
async function pagingButton(name) {
  return page.$eval(`[data-object="${name}"]`, (b) => ({
    color: getComputedStyle(b).backgroundColor,
    enabled: !b.disabled,
  }));
}

async function waitForPagingButton(name, expected) {
  await page.waitForFunction(
    ([n, e]) => {
      const b = document.querySelector(`[data-object="${n}"]`);
      return b && getComputedStyle(b).backgroundColor === e.color && !b.disabled === e.enabled;
    },
    [name, expected],
    WAIT,
  );
}

function rowCount() {
  return page.locator('[data-object="OrderTable"] [data-row]').count();
}

async function waitForRows(count) {
  await page.waitForFunction(
    (n) => document.querySelectorAll('[data-object="OrderTable"] [data-row]').length === n,
    count,
    WAIT,
  );
}

// The row of a segment ("4710421-1") in the list, and its background colour.
function row(segment) {
  return page
    .locator('[data-object="OrderTable"] [data-row]', { hasText: new RegExp(`^\\s*${segment}\\s`) })
    .first();
}

// waitForRowColor waits until the row of segment is drawn on color (the page redraws the list as
// snapshots arrive, so the row is looked up afresh each time).
async function waitForRowColor(segment, color) {
  await page.waitForFunction(
    ([s, c]) => [...document.querySelectorAll('[data-object="OrderTable"] [data-row]')].some(
      (r) => r.textContent.startsWith(`${s}\n`) &&
        getComputedStyle(r.querySelector('[data-object="ActionBackground"]')).backgroundColor === c),
    [segment, color],
    WAIT,
  );
}

async function requests(predicate) {
  const { lines } = (await apiCall(page, 'GET', '/api/inspector')).json;
  return lines.filter((l) => l.kind === 'message' && l.type === 'request' && predicate(l.body));
}

async function phone(action) {
  const { status } = await apiCall(page, 'POST', '/api/phone', action);
  assert.equal(status, 200, `the phone took ${JSON.stringify(action)}`);
}

async function openList() {
  await page.click('[data-object="menubutton3"]');
  await shown('AssignedOrders');
  await waitForRows(20);
}

before(async () => {
  ({ page, close: closePage } = await launchPage());
  await page.goto(url);
  await shown('Kestrava');
});

after(async () => {
  if (closePage) await closePage();
});

test('the list pages through the 48 segments and back', async () => {
  await openList();
  assert.deepEqual(await pagingButton('NextButton'), { color: GREEN, enabled: true });
  assert.deepEqual(await pagingButton('PreviousButton'), { color: SAND, enabled: false });
  await screenshot('list-page-1');

  await page.click('[data-object="NextButton"]');
  await waitForPagingButton('PreviousButton', { color: RED, enabled: true });
  assert.deepEqual(await pagingButton('NextButton'), { color: GREEN, enabled: true });
  assert.equal(await rowCount(), 20);

  await page.click('[data-object="NextButton"]');
  await waitForRows(8);
  await waitForPagingButton('NextButton', { color: SAND, enabled: false });
  assert.deepEqual(await pagingButton('PreviousButton'), { color: RED, enabled: true });
  await screenshot('list-page-3');

  await page.click('[data-object="PreviousButton"]');
  await waitForRows(20);
  await waitForPagingButton('NextButton', { color: GREEN, enabled: true });
  await page.click('[data-object="PreviousButton"]');
  await waitForPagingButton('PreviousButton', { color: SAND, enabled: false });
  await page.click('#back');
  await shown('Kestrava');
});

test('an accepted segment shows accepted in the list without a new page request', async () => {
  await openList();
  await waitForRowColor('4710421-1', RED);
  await row('4710421-1').click();
  await shown('AssignedOrderDetails');
  assert.match(await page.textContent('[data-object="DataLabel"]'), /^4710421-1\n/);
  await page.click('[data-object="Button2"]');
  const confirm = await alertShown();
  assert.deepEqual(confirm.buttons, ['Yes', 'No']);
  assert.equal(confirm.message, 'Accept this segment?');
  await screenshot('accept-confirmation');

  await tapAlertButton('Yes');
  const answer = await alertSaying(/accepted/);
  assert.deepEqual(answer.buttons, ['OK']);
  await screenshot('accept-answer');
  await closeAlert('OK');
  await page.waitForSelector('[data-object="Button2"]', { state: 'detached', ...WAIT });

  const pageRequests = (await requests((b) => b.ServiceCall === 'GetServiceOrders')).length;
  await page.click('#back');
  await shown('AssignedOrders');
  await waitForRowColor('4710421-1', LIGHT_GREEN);
  assert.equal((await requests((b) => b.ServiceCall === 'GetServiceOrders')).length, pageRequests);
  await screenshot('list-after-accept');
});

test('a start needs a clock-in, then the phone confirms and the button reads Stop', async () => {
  // The watch hears that the technician clocked out (the phone's own record stays as it is).
  const employee = { EmployeeNo: 'E10482', IsClockedIn: 'false', TimeZoneOffset: -18000 };
  await phone({ action: 'message', message: { EmployeeObj: employee, SettingsObj: { CanActivateSegment: '1' } } });
  const starts = () => requests((b) => 'StartSegment' in b || b.SegmentTaskAction === 'StartSegment');
  const before = (await starts()).length;

  await row('4710332-1').click();
  await shown('AssignedOrderDetails');
  await page.click('[data-object="Button1"]:has-text("Start")');
  const clockIn = await alertShown();
  assert.equal(clockIn.title, 'Not Clocked In');
  assert.deepEqual(clockIn.buttons, ['OK']);
  await screenshot('start-needs-clock-in');
  await closeAlert('OK');
  assert.equal((await starts()).length, before, 'nothing was sent');

  await phone({ action: 'login' });
  await page.click('[data-object="Button1"]:has-text("Start")');
  const other = await alertSaying(/under way/);
  assert.deepEqual(other.buttons, ['Yes', 'No']);
  await closeAlert('Yes');
  await page.waitForSelector('[data-object="Button1"]:has-text("Stop")', WAIT);
  assert.equal(
    await page.$eval('[data-object="Button1"]', (b) => getComputedStyle(b).backgroundColor), GREY);
  await screenshot('started');

  // The segment that ran before is stopped; start it again so the phone is as it was.
  await page.click('#back');
  await shown('AssignedOrders');
  await waitForRowColor('4710295-2', GREY);
  await row('4710295-2').click();
  await shown('AssignedOrderDetails');
  await page.click('[data-object="Button1"]:has-text("Start")');
  await alertSaying(/under way/);
  await closeAlert('Yes');
  await page.waitForSelector('[data-object="Button1"]:has-text("Stop")', WAIT);

  // Back to the menu as after start-up: a reset, then the configuration handshake again (the
  // menu button would make every later return home ask for the started task).
  await page.click('[data-testid="reset"]');
  await shown('Home');
  await phone({ action: 'restart' });
  await shown('Kestrava');
});

test('a scrolled list keeps its scroll position while the next page is drawn in place', async () => {
  await openList();
  await waitForPagingButton('PreviousButton', { color: SAND, enabled: false });
  const body = '.screen-body';
  // Chromium's scroll anchoring would move the position by the difference in height of the rows
  // above the one in view, which depends on the data; the page itself must not move it.
  const scrolled = await page.$eval(body, (b) => {
    b.style.overflowAnchor = 'none';
    b.scrollTop = b.scrollHeight / 3;
    return b.scrollTop;
  });
  assert.ok(scrolled > 0, 'the list scrolls');
  // Next tapped through the API (a click would scroll to the button): the busy mark and then the
  // next page arrive as snapshots while the list stays the screen in view.
  const { status } = await apiCall(page, 'POST', '/api/input',
    { type: 'tapButton', button: 'NextButton' });
  assert.equal(status, 200);
  await waitForPagingButton('PreviousButton', { color: RED, enabled: true });
  await waitForRows(20);
  assert.equal(await page.$eval(body, (b) => b.scrollTop), scrolled, 'the scroll position was kept');
  await page.$eval(body, (b) => { b.style.overflowAnchor = ''; });
  await screenshot('list-page-2-scrolled');

  await page.click('[data-object="PreviousButton"]');
  await waitForPagingButton('PreviousButton', { color: SAND, enabled: false });
  await page.click('#back');
  await shown('Kestrava');
});
