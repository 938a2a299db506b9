// The gallery's walks: the watch driven through its screens and alerts with the simulator's API
// (inputs and phone actions), each walk starting and ending on the menu, a picture asked for at
// each screen on the way. The pictures and the report are the caller's.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WAIT_MS = 15000;

// The screens in the order they are reached, grouped in walks that start and end on the menu
// (clocked in, nothing open), so that a walk can run alone or after one that failed.
export const WALKS = [
  { name: 'start', screens: ['menu-clocked-in', 'home-started-task'], run: walkStart },
  { name: 'orders', screens: ['orders-first-page', 'orders-middle-page', 'orders-last-page'], run: walkOrders },
  {
    name: 'details',
    screens: ['details-unactioned', 'details-accepted', 'details-rejected', 'details-started',
      'details-stopped', 'details-completed', 'details-released', 'confirm-accept', 'confirm-reject',
      'confirm-complete', 'confirm-release', 'confirm-start-while-another-runs', 'alert-accepted'],
    run: walkDetails,
  },
  {
    name: 'segment texts',
    screens: ['segment-text-chooser', 'segment-text-editor', 'segment-text-dictation',
      'segment-text-appended', 'alert-segment-text-saved', 'segment-text-replaced', 'alert-append-or-replace'],
    run: walkSegmentTexts,
  },
  { name: 'worksite', screens: ['worksite-map'], run: walkWorksite },
  {
    name: 'meal',
    screens: ['confirm-meal-start', 'alert-meal-started', 'menu-meal-started', 'confirm-meal-end',
      'alert-meal-ended'],
    run: walkMeal,
  },
  {
    name: 'clock',
    screens: ['confirm-clock-out', 'alert-clocked-out', 'menu-clocked-out', 'alert-meal-needs-clock-in',
      'alert-start-needs-clock-in', 'alert-clocked-in'],
    run: walkClock,
  },
  { name: 'offline', screens: ['alert-no-internet', 'alert-push'], run: walkOffline },
  { name: 'reset', screens: ['home-reset-text', 'home-logged-out'], run: walkReset },
];
export const ALL_SCREENS = WALKS.flatMap((walk) => walk.screens);

// ---- Driving the watch ----

// Watch drives the simulator at url through its API; page is the simulator's page in chromium,
// waited on until it has drawn what the API shows.
export class Watch {
  constructor(url, page) {
    this.url = url;
    this.page = page;
  }

  async call(pathName, body) {
    const response = await fetch(new URL(pathName, this.url), body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) {
      throw new Error(`${pathName} ${JSON.stringify(body)} was refused (${response.status}): ${answer.error || ''}`);
    }
    return answer;
  }

  snapshot() { return this.call('/api/snapshot'); }
  input(body) { return this.call('/api/input', body); }
  phone(body) { return this.call('/api/phone', body); }
  tap(button) { return this.input({ type: 'tapButton', button }); }
  alertButton(index) { return this.input({ type: 'alertButton', index }); }
  back() { return this.input({ type: 'back' }); }

  // until waits until the watch shows what test accepts and has settled (no busy marker, no
  // change for a moment), then until the page has drawn it; it gives the snapshot.
  async until(what, test) {
    const deadline = Date.now() + WAIT_MS;
    let last = null;
    let steadySince = 0;
    for (;;) {
      const snapshot = await this.snapshot();
      const top = shownScreen(snapshot);
      const fits = test(snapshot) && !(top && top.busy);
      if (fits && last && last.sequence === snapshot.sequence) {
        if (Date.now() - steadySince >= 300) break;
      } else {
        steadySince = Date.now();
      }
      last = fits ? snapshot : null;
      if (Date.now() > deadline) {
        throw new Error(`the watch never showed ${what}; it shows ${describeSnapshot(snapshot)}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await this.page.waitForFunction(
      (sequence) => Number(document.getElementById('watch-screen').dataset.sequence) >= sequence,
      last.sequence, { timeout: WAIT_MS });
    return last;
  }

  screen(identifier, extra = () => true) {
    return this.until(`the ${identifier} screen`, (s) => !s.alert && !s.textInput &&
      activeIdentifier(s) === identifier && extra(s));
  }

  alert(what, extra = () => true) {
    return this.until(what, (s) => s.alert && extra(s.alert));
  }

  // toMenu brings the watch back to the menu, clocked in as after start-up, however it was left.
  async toMenu() {
    const now = await this.snapshot();
    if (now.alert || now.textInput || identifiers(now).join(' ') !== 'Home Kestrava') {
      await this.phone({ action: 'reset' });
      await this.until('the home screen after a reset', (s) => identifiers(s).join(' ') === 'Home');
      await this.phone({ action: 'restart' });
    }
    await this.screen('Kestrava');
  }
}

function identifiers(snapshot) {
  return (snapshot.stack || []).map((s) => s.identifier);
}

function shownScreen(snapshot) {
  const stack = snapshot.stack || [];
  return snapshot.active === null || snapshot.active === undefined ? null : stack[snapshot.active];
}

function activeIdentifier(snapshot) {
  const screen = shownScreen(snapshot);
  return screen ? screen.identifier : null;
}

function findObject(objects, name) {
  for (const object of objects || []) {
    if (object.name === name) return object;
  }
  return null;
}

function shownObject(snapshot, name) {
  const screen = shownScreen(snapshot);
  const object = screen ? findObject(screen.objects, name) : null;
  return object && !object.hidden ? object : null;
}

function describeSnapshot(snapshot) {
  const parts = [`the stack ${identifiers(snapshot).join(' > ') || '(empty)'}`];
  if (snapshot.alert) parts.push(`an alert "${snapshot.alert.title || ''}" "${snapshot.alert.message || ''}"`);
  if (snapshot.textInput) parts.push('a text input');
  return parts.join(' and ');
}

// ---- The walks ----

// Each walk gets the watch, shot(name), which takes the picture of a screen when it was asked for,
// and the context: the options, the phone's segments and unreachable(screen, why).
async function walkStart(watch, shot) {
  await shot('menu-clocked-in');
  await watch.back();
  await watch.screen('Home', (s) => (shownObject(s, 'orderTable')?.rows || []).length > 0);
  await shot('home-started-task');
  await watch.tap('Menubutton');
  await watch.screen('Kestrava');
}

function rowsOf(snapshot) {
  return shownObject(snapshot, 'OrderTable')?.rows || [];
}

function rowText(row) {
  const background = findObject(row.objects, 'ActionBackground');
  const label = findObject(background ? background.objects : row.objects, 'DataLabel');
  return label ? label.text || '' : '';
}

// The orders list: which page the list shows, counted by the walk.
async function openOrders(watch) {
  await watch.tap('menubutton3');
  return watch.screen('AssignedOrders', (s) => rowsOf(s).length > 0);
}

async function turnPage(watch, button, before) {
  const first = rowText(rowsOf(before)[0]);
  await watch.tap(button);
  return watch.screen('AssignedOrders', (s) => rowsOf(s).length > 0 && rowText(rowsOf(s)[0]) !== first);
}

async function walkOrders(watch, shot, context) {
  let list = await openOrders(watch);
  await shot('orders-first-page');
  let pages = 1;
  while (shownObject(list, 'NextButton')?.enabled) {
    list = await turnPage(watch, 'NextButton', list);
    pages += 1;
    if (pages === 2 && shownObject(list, 'NextButton')?.enabled) await shot('orders-middle-page');
    if (pages > 50) throw new Error('the list never reached its last page');
  }
  if (pages < 3) context.unreachable('orders-middle-page', `the data set fills ${pages} page(s) of the list`);
  if (pages < 2) context.unreachable('orders-last-page', 'the data set fills one page of the list');
  else await shot('orders-last-page');
  await watch.back();
  await watch.screen('Kestrava');
}

const ACTIONS = ['Unactioned', 'Accepted', 'Rejected', 'Started', 'Stopped', 'Completed', 'Released'];

// The segments of the data set the details walk opens: the first of each action (for Unactioned
// one that offers Complete when there is one), with their place in the list.
async function chooseSegments(options) {
  const file = options.data || path.join(root, 'sim/stand_ins/demo_data.json');
  const data = JSON.parse(await readFile(file, 'utf8'));
  const records = (data.segments || []).map((s, index) => ({ ...s.record, index }));
  const chosen = {};
  for (const action of ACTIONS) {
    const all = records.filter((r) => r.Action === action);
    chosen[action] = all.find((r) => action === 'Unactioned' && r.ServiceOrderStatus === 'Realesed') || all[0];
  }
  return chosen;
}

function segmentName(record) {
  return `${record.ServiceOrderNo}-${record.ServiceOrderSegmentNo}`;
}

// openSegment opens the order details of record from the list, paging to it.
async function openSegment(watch, records, record, list) {
  const name = segmentName(record);
  for (let turns = 0; turns < 50; turns += 1) {
    const rows = rowsOf(list);
    const index = rows.findIndex((row) => rowText(row).startsWith(`${name}\n`));
    if (index >= 0) {
      await watch.input({ type: 'tapRow', table: 'OrderTable', row: index });
      return watch.screen('AssignedOrderDetails', (s) => (shownObject(s, 'DataLabel')?.text || '').startsWith(name));
    }
    // The list is in the data set's order, twenty to a page.
    const shownFirst = rowText(rows[0]).split('\n')[0];
    const firstIndex = records.findIndex((r) => segmentName(r) === shownFirst);
    const button = Math.floor(record.index / 20) > Math.floor(firstIndex / 20) ? 'NextButton' : 'PreviousButton';
    if (!shownObject(list, button)?.enabled) break;
    list = await turnPage(watch, button, list);
  }
  throw new Error(`segment ${name} is not in the list`);
}

async function confirmAndCancel(watch, shot, button, screen) {
  await watch.tap(button);
  const snapshot = await watch.alert(`the confirmation of ${button}`, (a) => (a.buttons || []).length === 2);
  await shot(screen);
  await watch.alertButton(1); // "No": nothing is sent
  await watch.screen('AssignedOrderDetails');
  return snapshot;
}

async function walkDetails(watch, shot, context) {
  const chosen = await chooseSegments(context.options);
  const missing = ACTIONS.filter((a) => !chosen[a]);
  for (const action of missing) {
    context.unreachable(`details-${action.toLowerCase()}`, `the data set has no ${action} segment`);
  }
  let list = await openOrders(watch);
  const button4 = {};
  for (const action of ACTIONS.filter((a) => chosen[a])) {
    const details = await openSegment(watch, context.records, chosen[action], list);
    await shot(`details-${action.toLowerCase()}`);
    const shown = (name) => shownObject(details, name);
    // Button4 is Complete or Release by the order's status ("Realesed", as the phone spells it,
    // offers Complete).
    const fourth = shown('Button4');
    const completes = chosen[action].ServiceOrderStatus === 'Realesed';
    if (fourth && !button4[completes]) {
      button4[completes] = true;
      await confirmAndCancel(watch, shot, 'Button4', completes ? 'confirm-complete' : 'confirm-release');
    }
    if (action === 'Unactioned' && shown('Button2') && shown('Button3')) {
      await confirmAndCancel(watch, shot, 'Button2', 'confirm-accept');
      await confirmAndCancel(watch, shot, 'Button3', 'confirm-reject');
    }
    if (action === 'Accepted' && !shown('Button1')) {
      context.unreachable('confirm-start-while-another-runs', "the phone's settings hide the Start button");
    } else if (action === 'Accepted') {
      // Starting while another segment runs: the phone asks first.
      await confirmAndCancel(watch, shot, 'Button1', 'confirm-start-while-another-runs');
    }
    await watch.back();
    list = await watch.screen('AssignedOrders', (s) => rowsOf(s).length > 0);
  }
  if (!button4[true]) context.unreachable('confirm-complete', 'no segment of the data set offers Complete');
  if (!button4[false]) context.unreachable('confirm-release', 'no segment of the data set offers Release');
  // Last, as it changes the data set: accepting for real, and the phone's answer.
  if (chosen.Unactioned) {
    await openSegment(watch, context.records, chosen.Unactioned, list);
    await watch.tap('Button2');
    await watch.alert('the accept confirmation', (a) => (a.buttons || []).length === 2);
    await watch.alertButton(0);
    await watch.alert("the phone's answer to accepting", (a) => (a.buttons || []).length === 1);
    await shot('alert-accepted');
    await watch.alertButton(0);
    await watch.screen('AssignedOrderDetails');
  } else {
    context.unreachable('confirm-accept', 'the data set has no Unactioned segment');
    context.unreachable('confirm-reject', 'the data set has no Unactioned segment');
    context.unreachable('alert-accepted', 'the data set has no Unactioned segment');
  }
  await watch.toMenu();
}

async function openOnWatch(watch, identifier, record) {
  await watch.input({
    type: 'openScreen', identifier, serviceOrderNo: record.ServiceOrderNo, segmentNo: record.ServiceOrderSegmentNo,
  });
}

async function walkSegmentTexts(watch, shot, context) {
  const record = context.records[0];
  context.unreachable('alert-append-or-replace',
    'only a phone message holding a text to append or replace raises it; the demo phone sends none');
  await openOnWatch(watch, 'SegmentText', record);
  await watch.screen('SegmentText', (s) => shownObject(s, 'CauseButton'));
  await shot('segment-text-chooser');
  await watch.tap('CauseButton');
  await watch.screen('SegmentDetails', (s) => shownObject(s, 'AppendButton'));
  await shot('segment-text-editor');
  await watch.tap('AppendButton');
  await watch.until('the dictation box', (s) => s.textInput);
  await shot('segment-text-dictation');
  await watch.input({ type: 'answerTextInput', texts: ['Hose replaced.'] });
  await watch.screen('SegmentDetails', (s) => shownObject(s, 'SaveButton'));
  await shot('segment-text-appended');
  await watch.tap('SaveButton');
  await watch.alert('the saved alert', (a) => (a.buttons || []).length === 1);
  await shot('alert-segment-text-saved');
  await watch.alertButton(0);
  await watch.screen('SegmentDetails', (s) => shownObject(s, 'AppendButton'));
  // The other mode: a dictated text replacing the saved one, then Reset (nothing is saved).
  await watch.tap('ReplaceButton');
  await watch.until('the dictation box', (s) => s.textInput);
  await watch.input({ type: 'answerTextInput', texts: ['Hose and fittings replaced.'] });
  await watch.screen('SegmentDetails', (s) => shownObject(s, 'SaveButton') &&
    shownObject(s, 'DataLabel')?.text === 'Hose and fittings replaced.');
  await shot('segment-text-replaced');
  await watch.tap('ResetButton');
  await watch.screen('SegmentDetails', (s) => shownObject(s, 'AppendButton'));
  await watch.back();
  await watch.screen('SegmentText');
  await watch.back();
  await watch.screen('Kestrava');
}

async function walkWorksite(watch, shot, context) {
  await openOnWatch(watch, 'WorkSite', context.records[0]);
  await watch.screen('WorkSite', (s) => (shownObject(s, 'mapview')?.pins || []).length > 0);
  await shot('worksite-map');
  await watch.back();
  await watch.screen('Kestrava');
}

// menuAlert taps a menu button and gives the alert it raises.
async function menuAlert(watch, button, what, buttons) {
  await watch.tap(button);
  return watch.alert(what, (a) => (a.buttons || []).length === buttons);
}

async function closeAlert(watch, index) {
  await watch.alertButton(index);
  await watch.screen('Kestrava');
}

async function walkMeal(watch, shot) {
  await menuAlert(watch, 'menubutton2', 'the meal start confirmation', 2);
  await shot('confirm-meal-start');
  await watch.alertButton(0);
  await watch.alert('the meal started alert', (a) => (a.buttons || []).length === 1);
  await shot('alert-meal-started');
  await closeAlert(watch, 0);
  await shot('menu-meal-started');
  await menuAlert(watch, 'menubutton2', 'the meal end confirmation', 2);
  await shot('confirm-meal-end');
  await watch.alertButton(0);
  await watch.alert('the meal ended alert', (a) => (a.buttons || []).length === 1);
  await shot('alert-meal-ended');
  await closeAlert(watch, 0);
}

async function walkClock(watch, shot, context) {
  const title = (s) => shownObject(s, 'menubutton1')?.title;
  const clockedIn = await watch.screen('Kestrava');
  await menuAlert(watch, 'menubutton1', 'the clock out confirmation', 2);
  await shot('confirm-clock-out');
  await watch.alertButton(0);
  await watch.alert('the clocked out alert', (a) => (a.buttons || []).length === 1);
  await shot('alert-clocked-out');
  await watch.alertButton(0);
  const clockedOut = await watch.screen('Kestrava', (s) => title(s) !== title(clockedIn));
  await shot('menu-clocked-out');
  // A meal break asks for a clock-in first, on the watch.
  await menuAlert(watch, 'menubutton2', 'the meal clock-in check', 1);
  await shot('alert-meal-needs-clock-in');
  await closeAlert(watch, 0);
  // Start refused on the watch while clocked out.
  const accepted = context.records.find((r) => r.Action === 'Accepted');
  if (accepted) {
    await openOnWatch(watch, 'AssignedOrderDetails', accepted);
    const details = await watch.screen('AssignedOrderDetails');
    if (shownObject(details, 'Button1')) {
      await watch.tap('Button1');
      await watch.alert('the clock-in check', (a) => (a.buttons || []).length === 1);
      await shot('alert-start-needs-clock-in');
      await watch.alertButton(0);
    } else {
      context.unreachable('alert-start-needs-clock-in', 'the phone\'s settings hide the Start button');
    }
    await watch.until('the order details', (s) => !s.alert && activeIdentifier(s) === 'AssignedOrderDetails');
    await watch.back();
    await watch.screen('Kestrava');
  } else {
    context.unreachable('alert-start-needs-clock-in', 'the data set has no Accepted segment');
  }
  await menuAlert(watch, 'menubutton1', 'the clocked in alert', 1);
  await shot('alert-clocked-in');
  await watch.alertButton(0);
  await watch.screen('Kestrava', (s) => title(s) === title(clockedIn) && title(s) !== title(clockedOut));
}

async function walkOffline(watch, shot, context) {
  await watch.phone({ action: 'internet', available: false });
  try {
    await openOnWatch(watch, 'SegmentText', context.records[0]);
    await watch.alert('the no-internet alert', (a) => (a.buttons || []).length === 1);
    await shot('alert-no-internet');
    const record = context.records[0];
    await watch.phone({
      action: 'push', kind: 'allocation', serviceOrderNo: record.ServiceOrderNo,
      segmentNo: record.ServiceOrderSegmentNo, delivery: 'running',
    });
    await watch.alert('the push alert', (a) => (a.buttons || []).length === 2);
    await shot('alert-push');
    await watch.alertButton(1); // Dismiss
  } finally {
    await watch.phone({ action: 'internet', available: true });
  }
  await watch.toMenu();
}

async function walkReset(watch, shot) {
  await watch.phone({ action: 'reset', message: 'Shift handed over to the night crew.' });
  await watch.until('the home screen with the reset text',
    (s) => identifiers(s).join(' ') === 'Home' && shownObject(s, 'DataLabel')?.text);
  await shot('home-reset-text');
  await watch.phone({ action: 'logout' });
  await watch.until('the home screen logged out',
    (s) => identifiers(s).join(' ') === 'Home' && !s.alert && shownObject(s, 'DataLabel')?.text &&
      shownObject(s, 'DataLabel').text !== 'Shift handed over to the night crew.');
  await shot('home-logged-out');
  await watch.phone({ action: 'login' });
  await watch.phone({ action: 'restart' });
  await watch.screen('Kestrava');
}
