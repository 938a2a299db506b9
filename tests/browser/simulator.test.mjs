// The simulator page in Debian's chromium: start-up to the menu, clocking out with its
// confirmation, a push allocation opened from its alert, and a reset from the phone panel, with a
// screenshot of each step. Run by tests/browser/run.sh, which starts the simulator.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchPage, pageHelpers, target, url, WAIT } from './watch_page.mjs';

let page;
let closePage;
const { screenshot, shown, alertShown, tapAlertButton } = pageHelpers(() => page, '');

before(async () => {
  ({ page, close: closePage } = await launchPage());
});

after(async () => {
  if (closePage) await closePage();
});

test('the page goes through start-up to the menu', async () => {
  await page.goto(url);
  await shown('Kestrava');
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  assert.equal(await page.textContent('[data-object="menubutton1"]'), 'Clock Out');
  assert.equal(await page.textContent('#stack'), 'Home › Kestrava');
  await screenshot('menu-after-start-up');

  // Under the menu the home screen lists the started task; its markup shows as text (the markup
  // is in run.sh's copy of the demo data, which only the simulator reads: the file page's watch
  // holds the demo data as built).
  await page.click('#back');
  await shown('Home');
  const row = await page.textContent('[data-object="orderTable"] [data-row="0"]');
  assert.match(row, target === 'server'
    ? /<script>window.__kestravaInjected = 1<\/script>Engine will not start/ : /Engine will not start/);
  assert.equal(await page.evaluate(() => window.__kestravaInjected), undefined);
  await screenshot('home-with-started-task');

  await page.click('[data-object="Menubutton"]');
  await shown('Kestrava');
});

test('clocking out asks for confirmation first', async () => {
  await page.click('[data-object="menubutton1"]');
  const confirm = await alertShown();
  assert.equal(confirm.buttons.length, 2, `a confirmation has two buttons: ${confirm.buttons}`);
  assert.match(confirm.message, /Clock out/i);
  await screenshot('clock-out-confirmation');

  await tapAlertButton(confirm.buttons[0]);
  await page.waitForSelector('#lines :text("ClockOutYes")', WAIT);
  const done = await alertShown();
  assert.match(done.message, /clocked out/i);
  await screenshot('clocked-out');
  await tapAlertButton(done.buttons[0]);
  await page.waitForSelector('#alert', { state: 'hidden', ...WAIT });
  await page.waitForSelector('[data-object="menubutton1"]:has-text("Clock In")', WAIT);
  await screenshot('menu-clocked-out');
});

test('a push allocation opens its order from the alert', async () => {
  await page.waitForSelector('#push-segment option', { state: 'attached', ...WAIT });
  await page.selectOption('#push-segment', JSON.stringify(['4710269', '1']));
  await page.selectOption('#push-kind', 'allocation');
  await page.selectOption('#push-delivery', 'running');
  await page.click('#push-form button[type="submit"]');
  const alert = await alertShown();
  assert.deepEqual(alert.buttons, ['View', 'Dismiss']);
  await screenshot('push-allocation-alert');

  await tapAlertButton('View');
  await shown('AssignedOrderDetails');
  await page.waitForSelector('#lines :text("getServiceOrder")', WAIT);
  assert.equal(await page.textContent('#stack'), 'Home › AssignedOrderDetails');
  await screenshot('pushed-order-opened');
});

test('a reset from the phone panel returns the watch to the home screen', async () => {
  await page.fill('#reset-message', 'Shift handed over <b>now</b>');
  await page.click('[data-testid="reset"]');
  await shown('Home');
  await page.waitForSelector('#stack:text-is("Home")', WAIT);
  await page.waitForSelector('[data-object="DataLabel"]:has-text("<b>now</b>")', WAIT);
  assert.equal(await page.locator('#screen-body b').count(), 0);
  await screenshot('home-after-reset');
});

test('the raw-message box refuses JSON that is not a dictionary', async () => {
  const before = await page.getAttribute('#watch-screen', 'data-sequence');
  await page.fill('#raw-text', '["RestartWatch"]');
  await page.click('#raw-form button[type="submit"]');
  await page.waitForSelector('#phone-error:has-text("must be a dictionary")', WAIT);
  // The server refuses it too, whatever the page lets through.
  const answer = await apiCall(page, 'POST', '/api/phone',
    { action: 'message', text: '"RestartWatch"' });
  assert.equal(answer.status, 400);
  assert.match(answer.json.error, /must be a dictionary/);
  assert.equal(await page.getAttribute('#watch-screen', 'data-sequence'), before);
  await screenshot('raw-message-refused');
});

test('a long message body shows truncated in the inspector, with its size', async () => {
  const note = 'n'.repeat(40000);
  const { status } = await apiCall(page, 'POST', '/api/phone',
    { action: 'message', message: { LongNote: note } });
  assert.equal(status, 200);
  // {"LongNote":"nnn…"}: the text is 40,015 bytes whole.
  const line = await page.waitForSelector('#lines pre.body:has-text("truncated: 40015 bytes in all")',
    { ...WAIT, state: 'attached' });
  const shown = await line.textContent();
  assert.ok(shown.startsWith('{"LongNote":"nnn'), shown.slice(0, 40));
  assert.ok(shown.length < 17000, `${shown.length} characters shown`);
  await screenshot('long-body-truncated');
});

test('the inspector shows what the protocol check finds, on its line and counted', async () => {
  await page.fill('#raw-text', '{"Method": "reboot"}');
  await page.click('#raw-form button[type="submit"]');
  const finding = await page.waitForSelector(
    '#lines li.has-findings .finding[data-kind="unknown-value"]:has-text("reboot")', WAIT);
  assert.match(await finding.textContent(), /command message: \/Method: .*the watch ignores the message/);
  assert.match(await page.textContent('#finding-count'), /^[1-9]\d* findings?$/);

  await page.check('#only-findings');
  const visible = await page.$$eval('#lines > li:not([hidden])',
    (items) => items.map((item) => item.classList.contains('has-findings')));
  assert.ok(visible.length > 0 && visible.every(Boolean), `visible lines: ${visible}`);
  await screenshot('inspector-findings-only');
  await page.uncheck('#only-findings');

  const { json: lint } = await apiCall(page, 'GET', '/api/lint');
  assert.ok(lint.findings.some((f) => f.path === '/Method' && f.kind === 'unknown-value'));
});
