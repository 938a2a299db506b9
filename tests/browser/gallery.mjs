// The picture gallery: starts kestrava-sim once per language, walks the watch through its screens
// and alerts with the API's inputs and operator actions, takes a picture of the watch face on each
// at every watch size, and reports the texts that do not fit their control and the contrast of
// every text. Started by scripts/gallery.sh, which builds the simulator; `node gallery.mjs --help`
// lists the options.
import { spawn } from 'node:child_process';
import { access, constants, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { openChromium } from './watch_page.mjs';
import { describeContrast, judgeContrast, measureTexts } from './watch_contrast.mjs';
import { describeOverflow, describeOverflowAtSizes, findOverflows } from './watch_overflow.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WAIT_MS = 15000;

// The screens in the order they are reached, grouped in walks that start and end on the menu
// (clocked in, nothing open), so that a walk can run alone or after one that failed.
const WALKS = [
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
const ALL_SCREENS = WALKS.flatMap((walk) => walk.screens);

// The locale each language is run in (LANG); another language X-Y runs in X_Y.UTF-8.
const LOCALES = { en: 'en_US.UTF-8', 'es-MX': 'es_MX.UTF-8', 'fr-CA': 'fr_CA.UTF-8', ja: 'ja_JP.UTF-8' };

const USAGE = `Usage: scripts/gallery.sh [--dev | --sim FILE] [options]
  --dev                  build and run the debug build (default: release)
  --sim FILE             run this kestrava-sim, without building
  --out DIR              where the pictures and index.html go (default build/gallery)
  --languages a,b        the languages (default: every resources/<lang>.lproj)
  --screens a,b          only these screens (default: all; --list names them)
  --sizes 40mm,49mm      only these watch sizes (default: every size the simulator offers)
  --data FILE            the phone's data set (default: the simulator's demo data)
  --fail-on-overflow     exit with status 3 when a text does not fit
  --list                 print the screen names and exit
Exit status: 0 done, 1 a screen could not be reached (named on standard error), 2 bad options,
3 overflows found with --fail-on-overflow. A screen the data set or the phone does not offer is
listed as "not offered" and is not a failure.`;

class UsageError extends Error {}

function parseOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      options: {
        sim: { type: 'string' },
        out: { type: 'string', default: path.join(root, 'build/gallery') },
        languages: { type: 'string' },
        screens: { type: 'string' },
        sizes: { type: 'string' },
        data: { type: 'string' },
        'fail-on-overflow': { type: 'boolean', default: false },
        list: { type: 'boolean', default: false },
        help: { type: 'boolean', default: false },
      },
      strict: true,
      allowPositionals: false,
    });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const options = parsed.values;
  const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);
  options.screenList = options.screens ? list(options.screens) : ALL_SCREENS;
  for (const screen of options.screenList) {
    if (!ALL_SCREENS.includes(screen)) throw new UsageError(`--screens: no screen "${screen}" (--list names them)`);
  }
  if (options.sizes !== undefined) {
    options.sizeList = list(options.sizes);
    if (!options.sizeList.length) throw new UsageError('--sizes: name at least one');
  }
  if (options.languages !== undefined) {
    options.languageList = list(options.languages);
    if (!options.languageList.length) throw new UsageError('--languages: name at least one');
  }
  if (!options.help && !options.list && !options.sim) throw new UsageError('--sim FILE is needed');
  return options;
}

function resourcesFolder() {
  return process.env.KESTRAVA_RESOURCES || path.join(root, 'resources');
}

async function availableLanguages() {
  const entries = await readdir(resourcesFolder());
  return entries.filter((e) => e.endsWith('.lproj')).map((e) => e.slice(0, -'.lproj'.length)).sort();
}

function localeOf(language) {
  return LOCALES[language] || `${language.replace('-', '_')}.UTF-8`;
}

// ---- The simulator ----

// startSimulator runs kestrava-sim for one language on a free port with a fresh settings folder,
// and gives its address and a stop function.
async function startSimulator(options, language, work) {
  const env = { ...process.env, LANG: localeOf(language), KESTRAVA_DATA_DIR: path.join(work, 'settings') };
  // The locale's other variables would override LANG.
  delete env.LC_ALL;
  delete env.LC_MESSAGES;
  delete env.LANGUAGE;
  const args = ['--port', '0', '--quiet'];
  if (options.data) args.push('--data', options.data);
  const child = spawn(options.sim, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('kestrava-sim did not start within 20 s')), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /open (http:\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1].replace(/\/?$/, '/'));
      }
    });
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`kestrava-sim stopped with status ${code}: ${errors.trim()}`));
    });
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  };
  return { url, stop };
}

// ---- Driving the watch ----

class Watch {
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

// ---- One language ----

// picture takes the pictures of the face as it is now into DIR/<screen>/<name>.png, and finds
// the texts that do not fit and the contrast of each text.
async function picture(page, options, screen, name) {
  const file = path.join(options.out, screen, `${name}.png`);
  await mkdir(path.dirname(file), { recursive: true });
  // The page's focus ring is not the watch's; a screen is pictured from its top.
  await page.evaluate(() => {
    document.activeElement?.blur();
    document.getElementById('screen-body').scrollTop = 0;
    return document.fonts.ready;
  });
  const overflows = await page.evaluate(findOverflows);
  const contrast = (await page.evaluate(measureTexts)).map(judgeContrast);
  const face = page.locator('#watch-screen');
  await face.screenshot({ path: file, animations: 'disabled' });
  const result = { reached: true, file: path.relative(options.out, file), overflows, contrast };
  // A screen taller than the face is pictured once more scrolled to its end (the page's
  // scrolling, not the watch's), so that its last buttons are seen too.
  const scrolls = await page.evaluate(() => {
    const body = document.getElementById('screen-body');
    const open = (id) => !document.getElementById(id).hidden;
    if (open('alert') || open('dictation') || body.scrollHeight <= body.clientHeight + 1) return false;
    body.scrollTop = body.scrollHeight;
    return true;
  });
  if (scrolls) {
    const end = path.join(options.out, screen, `${name}.end.png`);
    await face.screenshot({ path: end, animations: 'disabled' });
    await page.evaluate(() => { document.getElementById('screen-body').scrollTop = 0; });
    result.endFile = path.relative(options.out, end);
  }
  return result;
}

function resultKey(screen, language, size) {
  return `${screen}\n${language}\n${size}`;
}

async function runLanguage(options, language, sizes, browser, results) {
  const work = await mkdtemp(path.join(tmpdir(), 'kestrava-gallery-'));
  const wanted = new Set(options.screenList);
  // record keeps the first result of a screen at a size; without a size, at every size.
  const record = (screen, size, result) => {
    if (!wanted.has(screen)) return;
    for (const name of size ? [size] : sizes.map((s) => s.name)) {
      const key = resultKey(screen, language, name);
      if (!results.has(key)) results.set(key, result);
    }
  };
  let sim = null;
  let page = null;
  try {
    sim = await startSimulator(options, language, work);
    page = await browser.newPage();
    await page.goto(sim.url);
    await page.waitForSelector('#connection[data-state="live"]', { timeout: WAIT_MS });
    const watch = new Watch(sim.url, page);
    const phone = await watch.call('/api/phone');
    const records = (phone.segments || []).map((s, index) => ({
      ServiceOrderNo: s.serviceOrderNo, ServiceOrderSegmentNo: s.segmentNo, Action: s.action, index,
    }));
    await watch.screen('Kestrava');
    const context = {
      options,
      records,
      unreachable: (screen, why) => record(screen, null, { reached: false, offered: false, why }),
    };
    // shot pictures the screen in view at every size asked for, each size sent to the page
    // through the API; only the face changes with the size, so the watch stays where it is.
    const shot = async (screen) => {
      if (!wanted.has(screen)) return;
      for (const size of sizes) {
        await watch.call('/api/sizes', { size: size.name });
        await page.waitForSelector(`#watch-screen[data-size="${size.name}"]`, { timeout: WAIT_MS });
        record(screen, size.name, await picture(page, options, screen, `${language}-${size.name}`));
      }
    };
    for (const walk of WALKS) {
      if (!walk.screens.some((screen) => wanted.has(screen))) continue;
      try {
        await watch.toMenu();
        await walk.run(watch, shot, context);
      } catch (error) {
        for (const screen of walk.screens) {
          record(screen, null, { reached: false, why: `the ${walk.name} walk stopped: ${error.message}` });
        }
      }
    }
  } catch (error) {
    for (const screen of wanted) record(screen, null, { reached: false, why: error.message });
  } finally {
    if (page) await page.close();
    if (sim) await sim.stop();
    await rm(work, { recursive: true, force: true });
  }
}

// ---- The index ----

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function imageHtml(file, alt) {
  return `<img src="${escapeHtml(file.split(path.sep).map(encodeURIComponent).join('/'))}" ` +
    `alt="${escapeHtml(alt)}" loading="lazy">`;
}

// contrastHtml lists the texts below their minimum, then every text's contrast (folded), each
// with a sample of its colours.
function contrastHtml(contrast) {
  const item = (entry) => {
    const sample = entry.passes === null ? ''
      : `<span class="sample" style="color: ${escapeHtml(entry.color)}; background: ${escapeHtml(entry.background)}">Aa</span> `;
    const kind = entry.passes === null ? 'unmeasured' : entry.passes ? 'passes' : 'below';
    return `<li class="${kind}">${sample}${escapeHtml(describeContrast(entry))}</li>`;
  };
  const low = contrast.filter((entry) => entry.passes !== true);
  const lowList = low.length ? `<ul class="low-contrast">${low.map(item).join('')}</ul>` : '';
  const below = contrast.filter((entry) => entry.passes === false).length;
  return `${lowList}<details class="contrast"><summary>Contrast: ${contrast.length} texts, ${below} below ` +
    `their minimum</summary><ul>${contrast.map(item).join('')}</ul></details>`;
}

function cellHtml(screen, language, size, result, span) {
  const colspan = span > 1 ? ` colspan="${span}"` : '';
  if (result && !result.reached && result.offered === false) {
    return `<td class="absent"${colspan}><p>not offered: ${escapeHtml(result.why)}</p></td>`;
  }
  if (!result || !result.reached) {
    return `<td class="missing"${colspan}><p>not reached: ${escapeHtml(result ? result.why : 'not walked')}</p></td>`;
  }
  const what = `${screen} in ${language} at ${size}`;
  const pictures = imageHtml(result.file, what) +
    (result.endFile ? imageHtml(result.endFile, `${what}, scrolled to its end`) : '');
  const items = result.overflows.map((o) => `<li>${escapeHtml(describeOverflow(o))}</li>`).join('');
  const notes = items ? `<ul class="overflows">${items}</ul>` : '';
  return `<td${items ? ' class="overflow"' : ''}><div class="pictures">${pictures}</div>${notes}` +
    `${contrastHtml(result.contrast)}</td>`;
}

function indexHtml(screens, languages, sizes, results) {
  const head = languages.map((l) => `<th scope="colgroup" colspan="${sizes.length}">${escapeHtml(l)}</th>`).join('');
  const sizeHead = languages.map(() => sizes.map((s) => `<th scope="col">${escapeHtml(s.name)}</th>`).join('')).join('');
  const rows = screens.map((screen) => {
    const cells = languages.map((language) => {
      const atSizes = sizes.map((size) => results.get(resultKey(screen, language, size.name)));
      // A screen missing at every size for one reason is said once for the language.
      if (atSizes.every((r) => r === atSizes[0]) && (!atSizes[0] || !atSizes[0].reached)) {
        return cellHtml(screen, language, null, atSizes[0], sizes.length);
      }
      return sizes.map((size, index) => cellHtml(screen, language, size.name, atSizes[index], 1)).join('');
    }).join('');
    return `<tr><th scope="row">${escapeHtml(screen)}</th>${cells}</tr>`;
  }).join('\n');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Kestrava Watch screens</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1rem; background: #f5f5f7; }
table { border-collapse: collapse; }
th, td { border: 1px solid #d2d2d7; padding: 6px; vertical-align: top; background: #fff; }
th[scope="row"] { text-align: left; font-weight: 600; white-space: nowrap; }
.pictures { display: flex; gap: 6px; }
.pictures img { display: block; }
td { max-width: 600px; }
td.overflow { background: #fff4e5; }
td.absent { color: #6e6e73; font-size: 0.85rem; }
td.missing { background: #fdecea; color: #8a1c12; font-size: 0.85rem; }
ul { font-size: 0.8rem; padding-left: 1.1rem; margin: 0.4rem 0 0; overflow-wrap: anywhere; }
.overflows { color: #8a4b00; }
.low-contrast { color: #8a1c12; }
.contrast summary { font-size: 0.8rem; cursor: pointer; margin-top: 0.4rem; }
.contrast li.below { color: #8a1c12; }
.sample { display: inline-block; padding: 0 0.3em; border: 1px solid #d2d2d7; font-weight: 600; }
</style>
</head>
<body>
<h1>Kestrava Watch screens</h1>
<p>One row a screen, one column a language and watch size; a screen taller than the watch face is
shown a second time scrolled to its end. Under the pictures: the texts that do not fit their
control, the texts whose contrast is below the minimum (4.5:1, or 3:1 for text of 18 points, or
14 points bold; WCAG 2, from the colours the page draws), and the contrast of every text.</p>
<table>
<thead><tr><th scope="col" rowspan="2">Screen</th>${head}</tr><tr>${sizeHead}</tr></thead>
<tbody>
${rows}
</tbody>
</table>
</body>
</html>
`;
}

// ---- Main ----

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    console.error(`gallery: ${error.message}\n${USAGE}`);
    return 2;
  }
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  if (options.list) {
    console.log(ALL_SCREENS.join('\n'));
    return 0;
  }
  try {
    await access(options.sim, constants.X_OK);
  } catch (error) {
    console.error(`gallery: --sim: no simulator to run at ${options.sim}\n${USAGE}`);
    return 2;
  }
  const available = await availableLanguages();
  const languages = options.languageList || available;
  for (const language of languages) {
    if (!available.includes(language)) {
      console.error(`gallery: --languages: no ${language}.lproj in ${resourcesFolder()}\n${USAGE}`);
      return 2;
    }
  }
  options.out = path.resolve(options.out);
  if (options.data) options.data = path.resolve(options.data);
  let sizes;
  try {
    sizes = await chooseSizes(options, languages[0]);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    console.error(`gallery: ${error.message}\n${USAGE}`);
    return 2;
  }

  // Only what an earlier gallery wrote is removed: DIR may hold other files.
  for (const name of [...ALL_SCREENS, 'index.html', 'report.json']) {
    await rm(path.join(options.out, name), { recursive: true, force: true });
  }
  await mkdir(options.out, { recursive: true });

  const results = new Map();
  const { browser, close } = await openChromium();
  try {
    for (const language of languages) {
      console.log(`gallery: ${language}`);
      await runLanguage(options, language, sizes, browser, results);
    }
  } finally {
    await close();
  }

  const screens = options.screenList;
  await writeFile(path.join(options.out, 'index.html'), indexHtml(screens, languages, sizes, results));
  const report = [];
  let overflows = 0;
  let lowContrast = 0;
  let unreached = 0;
  for (const screen of screens) {
    for (const language of languages) {
      const atSizes = sizes.map(({ name }) => ({
        size: name, result: results.get(resultKey(screen, language, name)) || { reached: false, why: 'not walked' },
      }));
      for (const { size, result } of atSizes) report.push({ screen, language, size, ...result });
      // One line a screen not pictured, naming the sizes unless it is all of them.
      const missing = new Map();
      for (const { size, result } of atSizes.filter((a) => !a.result.reached)) {
        const why = `${result.offered === false ? 'not offered' : 'not reached'}: ${result.why}`;
        missing.set(why, [...(missing.get(why) || []), size]);
        if (result.offered !== false) unreached += 1;
      }
      for (const [why, missedSizes] of missing) {
        const where = missedSizes.length === sizes.length ? '' : ` at ${missedSizes.join(', ')}`;
        if (why.startsWith('not offered')) console.log(`${language} ${screen}${where}: ${why}`);
        else console.error(`${language} ${screen}${where}: ${why}`);
      }
      const pictured = atSizes.filter((a) => a.result.reached);
      // One line a text that does not fit, with the sizes where it does not.
      const notFitting = groupBy(pictured.flatMap(({ size, result }) => result.overflows.map((finding) => ({
        key: JSON.stringify([finding.name, finding.text, finding.problem, finding.axis]), size, finding,
      }))));
      for (const group of notFitting) {
        overflows += 1;
        console.log(`${language} ${screen}: ${describeOverflowAtSizes(group)}`);
      }
      // The texts below their contrast minimum are many and alike (a row's colours on every row):
      // one line a screen counts them, index.html and report.json list them.
      const texts = groupBy(pictured.flatMap(({ size, result }) => result.contrast
        .map((entry) => ({ key: describeContrast(entry), size, entry }))));
      const below = texts.filter((group) => group[0].entry.passes === false).length;
      const unmeasured = texts.filter((group) => group[0].entry.passes === null).length;
      lowContrast += below;
      if (below || unmeasured) {
        console.log(`${language} ${screen}: ${below} of ${texts.length} texts below their contrast minimum` +
          `${unmeasured ? `, ${unmeasured} not measured` : ''} (index.html lists them)`);
      }
    }
  }
  await writeFile(path.join(options.out, 'report.json'), `${JSON.stringify(report, null, 2)}\n`);
  const pictures = report.filter((r) => r.reached).length;
  console.log(`gallery: ${pictures} pictures, ${overflows} texts that do not fit, ` +
    `${lowContrast} texts below their contrast minimum, ${unreached} not reached; ` +
    `${path.join(options.out, 'index.html')}`);
  if (unreached) return 1;
  if (overflows && options['fail-on-overflow']) return 3;
  return 0;
}

// groupBy gathers items by their key, in the order each key first came.
function groupBy(items) {
  const groups = new Map();
  for (const item of items) groups.set(item.key, [...(groups.get(item.key) || []), item]);
  return [...groups.values()];
}

// chooseSizes gives the watch sizes to picture: those --sizes names (in the simulator's order), or
// every size the simulator offers, which it asks a simulator of its own for.
async function chooseSizes(options, language) {
  const work = await mkdtemp(path.join(tmpdir(), 'kestrava-gallery-'));
  let offered;
  let sim = null;
  try {
    sim = await startSimulator(options, language, work);
    const response = await fetch(new URL('/api/sizes', sim.url));
    if (!response.ok) throw new Error(`the simulator's sizes: ${response.status}`);
    offered = (await response.json()).sizes;
  } finally {
    if (sim) await sim.stop();
    await rm(work, { recursive: true, force: true });
  }
  if (!options.sizeList) return offered;
  const names = offered.map((size) => size.name);
  for (const name of options.sizeList) {
    if (!names.includes(name)) {
      throw new UsageError(`--sizes: no watch size "${name}" (the simulator offers ${names.join(', ')})`);
    }
  }
  return offered.filter((size) => options.sizeList.includes(size.name));
}

main().then((status) => { process.exitCode = status; }, (error) => {
  console.error(`gallery: ${error.stack || error}`);
  process.exitCode = 1;
});
