// The simulator's page: renders any snapshot of the watch generically, sends the technician's
// inputs and the phone operator's actions to the API, and shows the inspector's lines.
// Texts from the watch or the phone only ever reach the page through textContent.
'use strict';

const POINT = 1.4; // CSS pixels per watch point
const MAX_LINES = 2000;
const MAX_BODY = 1024 * 1024; // the most the simulator takes in a request

const state = {
  snapshot: null,
  phone: null,
  lastSeq: 0,
  lines: [],
  findings: 0, // the protocol check's findings on the lines received
  screenKey: undefined, // the screen drawn: its index in the stack and its identifier
  focusBeforeModal: null,
  linkEditing: false, // the operator is setting custom link conditions
};

function $(id) {
  return document.getElementById(id);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function rgb(color) {
  if (!color) return '';
  return `rgb(${Number(color.red)}, ${Number(color.green)}, ${Number(color.blue)})`;
}

async function callApi(path, body) {
  return answerOf(await fetch(path, body === undefined ? {} : postInit(JSON.stringify(body))));
}

// callApiText posts a body that is JSON text already.
async function callApiText(path, text) {
  return answerOf(await fetch(path, postInit(text)));
}

function postInit(text) {
  return { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text };
}

async function answerOf(response) {
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = { error: `the simulator answered ${response.status}` };
  }
  if (!response.ok) throw new Error(answer && answer.error ? answer.error : `HTTP ${response.status}`);
  return answer;
}

// ---- The watch ----

// The watch is drawn in place: each object keeps its node (keyed by outlet name, table rows by
// index), so scrolling and keyboard focus survive every snapshot. Taps are read from the nodes'
// data attributes by one listener on the screen body.

function sendInput(input) {
  $('input-error').textContent = '';
  callApi('/api/input', input)
    .then((answer) => { if (answer.snapshot) renderSnapshot(answer.snapshot); })
    .catch((e) => { $('input-error').textContent = e.message; });
}

function fontSize(points) {
  const size = Number(points) > 0 ? Number(points) : 15;
  return `${size * POINT}px`;
}

// setText replaces a node's text only when it changed, so that an unchanged node is left alone.
function setText(node, text) {
  const value = text === undefined || text === null ? '' : String(text);
  if (node.textContent !== value) node.textContent = value;
}

function updateLabel(node, object) {
  node.style.color = rgb(object.textColor);
  node.style.fontSize = fontSize(object.fontSize);
  if (!object.attributed || !Array.isArray(object.runs)) {
    if (node.children.length) node.replaceChildren();
    setText(node, object.text);
    return;
  }
  for (const child of [...node.childNodes]) if (child.nodeType !== Node.ELEMENT_NODE) child.remove();
  while (node.children.length > object.runs.length) node.lastElementChild.remove();
  object.runs.forEach((run, index) => {
    let span = node.children[index];
    if (!span) span = node.appendChild(el('span', 'run'));
    setText(span, run.text);
    span.style.fontSize = fontSize(run.size);
    span.style.color = run.color ? rgb(run.color) : '';
  });
}

// A button is dimmed only by the alpha the watch gives it; the watch itself lowers the alpha of
// the buttons it disables where it wants them dimmed.
function updateButton(node, object) {
  if (node.tagName === 'BUTTON') node.disabled = !object.enabled;
  else node.classList.toggle('disabled', !object.enabled);
  node.style.backgroundColor = object.backgroundColor ? rgb(object.backgroundColor) : '';
  node.style.opacity = String(object.alpha === undefined || object.alpha === null ? 1 : object.alpha);
  let title = node.querySelector(':scope > .button-title');
  if (object.title) {
    if (!title) title = node.insertBefore(el('span', 'button-title'), node.firstChild);
    setText(title, object.title);
  } else if (title) {
    title.remove();
  }
  patchObjects(node, object.objects, false);
}

function updateTable(node, object, interactive) {
  const rows = object.rows || [];
  while (node.children.length > rows.length) node.lastElementChild.remove();
  rows.forEach((row, index) => {
    let rowNode = node.children[index];
    if (!rowNode) {
      rowNode = node.appendChild(el(interactive ? 'button' : 'div', 'row'));
      rowNode.dataset.row = String(index);
      if (interactive) rowNode.type = 'button';
    }
    patchObjects(rowNode, row.objects, false);
  });
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

// The map: the region on a coordinate grid (no tiles offline) with the grid's degrees at the
// edges, its centre marked, a scale bar in kilometres, and the pins as markers; pins at one place
// show their count. Redrawn only when its region or pins changed.
const KM_PER_DEGREE = 111.32;

function niceLength(maxKm) {
  const steps = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
  let best = steps[0];
  for (const step of steps) if (step <= maxKm) best = step;
  return best;
}

function degrees(value) {
  return Number(value).toFixed(4).replace('-', '\u2212');
}

function updateMap(node, object) {
  const drawn = JSON.stringify([object.region, object.pins]);
  if (node.dataset.drawn === drawn) return;
  node.dataset.drawn = drawn;
  node.replaceChildren();
  const region = object.region;
  const pins = object.pins || [];
  node.dataset.pins = String(pins.length);
  if (!region) {
    node.appendChild(el('div', 'map-empty', pins.length ? `No region, ${pins.length} pins` : 'No region'));
    return;
  }
  const size = 200;
  const picture = svg('svg', { viewBox: `0 0 ${size} ${size}`, class: 'map-grid', role: 'img' });
  const lat = Number(region.center.latitude);
  const lon = Number(region.center.longitude);
  const dLat = Math.max(Number(region.span.latitudeDelta), 1e-9);
  const dLon = Math.max(Number(region.span.longitudeDelta), 1e-9);
  const toX = (longitude) => ((Number(longitude) - (lon - dLon / 2)) / dLon) * size;
  const toY = (latitude) => (((lat + dLat / 2) - Number(latitude)) / dLat) * size;
  const lines = 4;
  for (let i = 0; i <= lines; i += 1) {
    const at = (size * i) / lines;
    picture.appendChild(svg('line', { x1: at, y1: 0, x2: at, y2: size, class: 'grid-line' }));
    picture.appendChild(svg('line', { x1: 0, y1: at, x2: size, y2: at, class: 'grid-line' }));
    if (i > 0 && i < lines) {
      const latText = svg('text', { x: 2, y: at - 2, class: 'grid-text' });
      latText.textContent = degrees(lat + dLat / 2 - (dLat * i) / lines);
      picture.appendChild(latText);
      const lonText = svg('text', { x: at + 2, y: size - 3, class: 'grid-text' });
      lonText.textContent = degrees(lon - dLon / 2 + (dLon * i) / lines);
      picture.appendChild(lonText);
    }
  }
  const mid = size / 2;
  picture.appendChild(svg('path', {
    d: `M ${mid - 6} ${mid} H ${mid + 6} M ${mid} ${mid - 6} V ${mid + 6}`, class: 'map-centre',
  }));
  // The scale: a bar of a round number of kilometres, at most a third of the width.
  const kmWide = dLon * KM_PER_DEGREE * Math.cos((lat * Math.PI) / 180);
  if (kmWide > 0) {
    const km = niceLength(kmWide / 3);
    const width = (km / kmWide) * size;
    picture.appendChild(svg('rect', { x: size - width - 8, y: 8, width, height: 4, class: 'scale-bar' }));
    const label = svg('text', { x: size - 8, y: 24, 'text-anchor': 'end', class: 'scale-text' });
    label.textContent = `${km} km`;
    picture.appendChild(label);
  }
  const places = new Map();
  for (const pin of pins) {
    const key = `${pin.latitude},${pin.longitude},${pin.color}`;
    const place = places.get(key) || { pin, count: 0 };
    place.count += 1;
    places.set(key, place);
  }
  for (const { pin, count } of places.values()) {
    const marker = svg('g', {
      class: `pin pin-${pin.color}`,
      transform: `translate(${toX(pin.longitude)} ${toY(pin.latitude)})`,
    });
    marker.appendChild(svg('path', { d: 'M 0 0 C -3 -7 -8 -10 -8 -15 A 8 8 0 1 1 8 -15 C 8 -10 3 -7 0 0 Z' }));
    marker.appendChild(svg('circle', { cx: 0, cy: -15, r: 3, class: 'pin-hole' }));
    const title = svg('title', {});
    title.textContent = `${pin.color} pin at ${pin.latitude}, ${pin.longitude}` +
      (count > 1 ? ` (${count} pins)` : '');
    marker.appendChild(title);
    if (count > 1) {
      const badge = svg('text', { x: 10, y: -18, class: 'pin-count' });
      badge.textContent = `\u00d7${count}`;
      marker.appendChild(badge);
    }
    picture.appendChild(marker);
  }
  node.appendChild(picture);
  node.appendChild(el('div', 'map-caption',
    `Centre ${degrees(lat)}, ${degrees(lon)} \u00b7 span ${Number(dLat.toFixed(6))}\u00b0 \u00d7 ` +
    `${Number(dLon.toFixed(6))}\u00b0 \u00b7 ${pins.length} ${pins.length === 1 ? 'pin' : 'pins'}`));
}

const CLASS_OF_KIND = { label: 'label', button: 'button', table: 'table', map: 'map' };

// What each object's node was last drawn from: an object equal to it is not drawn again, so that
// a snapshot touches only the nodes of the objects that changed.
const drawnFrom = new WeakMap();

// sameJson is true when two values parsed from JSON are equal.
function sameJson(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(b, key) || !sameJson(a[key], b[key])) return false;
  }
  return true;
}

// drawObject updates the node drawn for the object before when it is of the same kind and tag,
// else makes a new one. Objects on the screen itself can be tapped; those inside a button or a
// row are drawn only (the row takes the tap).
function drawObject(object, interactive, node) {
  const tag = object.kind === 'button' && interactive ? 'BUTTON' : 'DIV';
  if (!node || node.dataset.kind !== object.kind || node.tagName !== tag) {
    node = el(tag, CLASS_OF_KIND[object.kind] || 'unknown');
    if (tag === 'BUTTON') node.type = 'button';
    node.dataset.object = object.name;
    node.dataset.kind = object.kind;
  } else {
    const drawn = drawnFrom.get(node);
    if (drawn && drawn.interactive === interactive && sameJson(drawn.object, object)) return node;
  }
  switch (object.kind) {
    case 'label': updateLabel(node, object); break;
    case 'button': updateButton(node, object); break;
    case 'table': updateTable(node, object, interactive); break;
    case 'map': updateMap(node, object); break;
    default: setText(node, `${object.kind} ${object.name}`);
  }
  drawnFrom.set(node, { object, interactive });
  return node;
}

// patchObjects makes the parent's object nodes (those with data-object) show the shown objects in
// order, after the parent's other children (a button's title, the placeholder note). Nodes stay
// where they are unless an object before them appeared or went, so focus is kept.
function patchObjects(parent, objects, interactive) {
  const shown = (objects || []).filter((object) => object && !object.hidden);
  const names = new Set(shown.map((object) => object.name));
  const old = new Map();
  for (const child of [...parent.children]) {
    if (child.dataset.object === undefined) continue;
    if (names.has(child.dataset.object)) old.set(child.dataset.object, child);
    else child.remove();
  }
  let next = [...parent.children].find((child) => child.dataset.object !== undefined) || null;
  for (const object of shown) {
    const before = old.get(object.name);
    const node = drawObject(object, interactive, before);
    if (before && node !== before) before.replaceWith(node);
    else if (node !== next) parent.insertBefore(node, next);
    next = node.nextElementSibling;
  }
}

// The nodes of the screens under the one in view, by their key: going back shows the screen below
// from its nodes, drawing only what changed on it meanwhile.
const screensBelow = new Map();

function renderScreen(screen, key, covered, stackKeys) {
  const body = $('screen-body');
  body.classList.toggle('covered', covered);
  body.inert = covered;
  if (state.screenKey !== key) {
    // Another screen: drawn from the top.
    if (state.screenKey !== undefined && state.screenKey !== null) {
      screensBelow.set(state.screenKey, [...body.childNodes]);
    }
    state.screenKey = key;
    body.replaceChildren(...(screensBelow.get(key) || []));
    // Scrolling needs the page laid out: done with the frame's own layout, not one forced now.
    requestAnimationFrame(() => { body.scrollTop = 0; });
  }
  for (const kept of [...screensBelow.keys()]) {
    if (kept === key || !stackKeys.includes(kept)) screensBelow.delete(kept);
  }
  if (!screen) {
    delete body.dataset.screen;
    return;
  }
  body.dataset.screen = screen.identifier;
  let note = body.querySelector(':scope > .placeholder');
  if (screen.placeholder) {
    if (!note) note = body.insertBefore(el('div', 'placeholder'), body.firstChild);
    setText(note, `${screen.identifier} (${screen.class}) is not built yet`);
  } else if (note) {
    note.remove();
  }
  patchObjects(body, screen.objects, true);
}

function onScreenClick(event) {
  const target = event.target.closest('button');
  if (!target || !$('screen-body').contains(target)) return;
  if (target.classList.contains('row')) {
    const table = target.closest('[data-kind="table"]');
    sendInput({ type: 'tapRow', table: table.dataset.object, row: Number(target.dataset.row) });
  } else if (target.dataset.kind === 'button') {
    sendInput({ type: 'tapButton', button: target.dataset.object });
  }
}

// Alerts and the dictation box are modal: focus moves into them when they open and back to where
// it was when they close.
function openModal(box, focusTarget) {
  if (!box.hidden) return false;
  state.focusBeforeModal = document.activeElement;
  box.hidden = false;
  if (focusTarget) focusTarget.focus();
  return true;
}

function closeModal(box) {
  if (box.hidden) return;
  const hadFocus = box.contains(document.activeElement);
  box.hidden = true;
  const back = state.focusBeforeModal;
  state.focusBeforeModal = null;
  if (!hadFocus && document.activeElement !== document.body) return;
  if (back && back.isConnected && back !== document.body && !back.closest('[inert]')) back.focus();
  else $('screen-body').focus();
}

function renderAlert(alert) {
  const box = $('alert');
  if (!alert) {
    closeModal(box);
    return;
  }
  setText($('alert-title'), alert.title);
  $('alert-title').hidden = !alert.title;
  setText($('alert-message'), alert.message);
  $('alert-message').hidden = !alert.message;
  box.setAttribute('aria-labelledby', alert.title ? 'alert-title' : 'alert-message');
  if (alert.title && alert.message) box.setAttribute('aria-describedby', 'alert-message');
  else box.removeAttribute('aria-describedby');
  const buttons = $('alert-buttons');
  const titles = JSON.stringify(alert.buttons || []);
  if (buttons.dataset.titles !== titles) {
    const hadFocus = buttons.contains(document.activeElement);
    buttons.dataset.titles = titles;
    buttons.replaceChildren();
    (alert.buttons || []).forEach((title, index) => {
      const button = el('button', 'alert-button', title);
      button.type = 'button';
      button.dataset.index = String(index);
      button.addEventListener('click', () => sendInput({ type: 'alertButton', index }));
      buttons.appendChild(button);
    });
    if (hadFocus && buttons.firstElementChild) buttons.firstElementChild.focus();
  }
  openModal(box, buttons.firstElementChild || box);
}

function renderDictation(textInput) {
  const form = $('dictation');
  if (!textInput) {
    closeModal(form);
    return;
  }
  if (form.hidden) $('dictation-text').value = '';
  openModal(form, $('dictation-text'));
}

function renderSnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return;
  if (state.snapshot && Number(snapshot.sequence) < Number(state.snapshot.sequence)) return;
  state.snapshot = snapshot;
  const stack = snapshot.stack || [];
  const modal = snapshot.alert || snapshot.textInput;
  const shown = shownIndex(snapshot);
  const screen = stack[shown];
  const interactive = !modal && snapshot.active !== null && snapshot.active !== undefined;
  renderScreen(screen, screen ? screenKey(shown, screen) : null, !interactive,
    stack.map((s, index) => screenKey(index, s)));
  setText($('screen-title'), screen ? screen.title : '');
  $('back').hidden = !(interactive && stack.length > 1 && shown === stack.length - 1);
  $('busy').hidden = !(screen && screen.busy);
  renderAlert(snapshot.alert);
  renderDictation(snapshot.textInput);
  setText($('stack'), stack.map((s) => s.identifier).join(' › '));
  $('watch-screen').dataset.sequence = String(snapshot.sequence);
  $('watch-screen').dataset.active = screen ? screen.identifier : '';
  refreshPhoneSoon();
  // Only a running recording's step count changes with the watch.
  if (session.recording && session.recording.recording) refreshRecordingSoon();
}

// screenKey names a screen by its place in the stack and its identifier.
function screenKey(index, screen) {
  return `${index} ${screen.identifier}`;
}

// shownIndex is the place in the stack of the screen the watch shows: the active one, else the
// one an alert or text input covers, else the top.
function shownIndex(snapshot) {
  const stack = snapshot.stack || [];
  const modal = snapshot.alert || snapshot.textInput;
  if (snapshot.active !== null && snapshot.active !== undefined) return snapshot.active;
  if (modal && modal.presenter !== null && modal.presenter !== undefined) return modal.presenter;
  return stack.length - 1;
}

// The watch's clock, in the simulated watch's time zone (the simulator's), not the browser's.
let clockFormat = null;
let clockOffsetSeconds = null;

function refreshClockZone() {
  callApi('/api/clock').then((clock) => {
    clockOffsetSeconds = Number(clock.utcOffsetSeconds);
    try {
      clockFormat = new Intl.DateTimeFormat('en-GB', {
        hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: clock.timeZone,
      });
    } catch (e) {
      clockFormat = null; // a zone the browser does not know: its offset now serves
    }
    tickClock();
  }).catch(() => {});
}

function tickClock() {
  const now = new Date();
  let text = '';
  if (clockFormat) {
    text = clockFormat.format(now);
  } else if (Number.isFinite(clockOffsetSeconds)) {
    const there = new Date(now.getTime() + clockOffsetSeconds * 1000);
    text = `${String(there.getUTCHours()).padStart(2, '0')}:${String(there.getUTCMinutes()).padStart(2, '0')}`;
  }
  setText($('watch-clock'), text);
}

// ---- The watch's size ----

// The face is drawn at one of the watch sizes the simulator lists (GET /api/sizes), in points;
// fonts stay in points, so a smaller face reflows its texts as the watch does. The size shown is
// the address's ?size= when it names one, else the one this browser remembers, else the default.
// A size asked for by the address, chosen in the picker or sent to every page (POST /api/sizes)
// is remembered; an unknown one in the address shows the default and says so.
const SIZE_KEY = 'kestrava.watchSize';
const watchSizes = { byName: new Map(), fallback: '44mm', ready: Promise.resolve() };

function rememberedSize() {
  try {
    return localStorage.getItem(SIZE_KEY);
  } catch (e) {
    return null; // the browser keeps no storage for the page
  }
}

// showSize draws the face at the named size; false for a size not offered.
function showSize(name, remember) {
  const size = watchSizes.byName.get(name);
  if (!size) return false;
  const root = document.documentElement.style;
  root.setProperty('--face-width', String(size.width));
  root.setProperty('--face-height', String(size.height));
  $('watch-screen').dataset.size = size.name;
  $('watch-size').value = size.name;
  if (!remember) return true;
  $('size-note').hidden = true;
  try {
    localStorage.setItem(SIZE_KEY, size.name);
  } catch (e) {
    // shown on this page only
  }
  // A reload shows the size chosen last, not the one the address asked for first.
  const address = new URL(window.location.href);
  if (address.searchParams.has('size') && address.searchParams.get('size') !== size.name) {
    address.searchParams.set('size', size.name);
    window.history.replaceState(null, '', address);
  }
  return true;
}

function setUpSizes(answer) {
  const select = $('watch-size');
  select.replaceChildren();
  for (const size of answer.sizes || []) {
    const name = String(size.name);
    watchSizes.byName.set(name, { name, width: Number(size.width), height: Number(size.height) });
    const option = el('option', null, `${name} (${size.width} × ${size.height} pt)`);
    option.value = name;
    select.appendChild(option);
  }
  if (answer.default) watchSizes.fallback = String(answer.default);
  select.disabled = false;
  const asked = new URLSearchParams(window.location.search).get('size');
  if (asked !== null) {
    if (showSize(asked, true)) return;
    showSize(watchSizes.fallback, false);
    setText($('size-note'), `No watch size "${asked}": showing ${watchSizes.fallback}. ` +
      `The sizes: ${[...watchSizes.byName.keys()].join(', ')}.`);
    $('size-note').hidden = false;
  } else if (!showSize(rememberedSize(), false)) {
    showSize(watchSizes.fallback, false);
  }
}

function loadSizes() {
  watchSizes.ready = callApi('/api/sizes').then(setUpSizes).catch((e) => {
    setText($('size-note'), `The watch sizes could not be read: ${e.message}`);
    $('size-note').hidden = false;
  });
  $('watch-size').addEventListener('change', () => showSize($('watch-size').value, true));
}

// ---- The phone ----

let phoneTimer = null;
function refreshPhoneSoon() {
  if (phoneTimer) return;
  phoneTimer = setTimeout(() => { phoneTimer = null; refreshPhone(); }, 300);
}

function renderPhone(phone) {
  state.phone = phone;
  const panel = document.querySelector('.phone');
  panel.classList.toggle('remote', !phone.inProcess);
  renderLink(phone);
  if (!phone.inProcess) {
    $('phone-status').textContent =
      `The phone runs as a separate process (${phone.socket || 'socket'}); drive it there. Pushes with a payload still work.`;
    return;
  }
  const s = phone.status || {};
  $('phone-status').textContent = [
    s.loggedIn ? 'logged in' : 'logged out',
    s.clockedIn ? 'clocked in' : 'clocked out',
    s.mealStarted ? 'on a meal break' : null,
    s.internetAvailable ? 'internet on' : 'internet OFF',
    s.reachable ? 'reachable' : 'UNREACHABLE',
    `${s.segmentCount || 0} segments`,
  ].filter(Boolean).join(' · ');
  $('toggle-internet').textContent = s.internetAvailable ? 'Internet off' : 'Internet on';
  $('toggle-reachable').textContent = s.reachable ? 'Make unreachable' : 'Make reachable';
  const select = $('push-segment');
  const chosen = select.value;
  select.replaceChildren();
  for (const segment of phone.segments || []) {
    const option = el('option', null,
      `${segment.serviceOrderNo}-${segment.segmentNo} · ${segment.action} · ${segment.jobDescription}`);
    option.value = JSON.stringify([segment.serviceOrderNo, segment.segmentNo]);
    select.appendChild(option);
  }
  if (chosen) select.value = chosen;
}

// The link's conditions: the preset in force (or custom, with its settings), applied as soon as
// a preset is picked; custom settings are applied with their button.
const LINK_FIELDS = [
  ['link-delay', 'delayMs'],
  ['link-jitter', 'jitterMs'],
  ['link-unanswered', 'unansweredPercent'],
  ['link-seed', 'seed'],
];

function renderLink(phone) {
  const status = $('link-status');
  const select = $('link-preset');
  select.disabled = !phone.inProcess;
  if (!phone.inProcess) {
    status.dataset.preset = '';
    setText(status, 'Set on kestrava-phone\'s console, for instance "conditions slow".');
    $('link-custom').hidden = true;
    return;
  }
  const link = phone.conditions || {};
  status.dataset.preset = String(link.preset || '');
  setText(status, link.text || '');
  // While the operator edits custom settings, the panel leaves them alone.
  if (state.linkEditing) return;
  select.value = link.preset || 'good';
  for (const [id, key] of LINK_FIELDS) $(id).value = String(link[key] ?? 0);
  $('link-out-of-range').checked = Boolean(link.outOfRange);
  $('link-custom').hidden = select.value !== 'custom';
}

function pickLinkPreset() {
  const preset = $('link-preset').value;
  if (preset === 'custom') {
    state.linkEditing = true;
    $('link-custom').hidden = false;
    return;
  }
  state.linkEditing = false;
  phoneAction({ action: 'conditions', preset });
}

function applyCustomLink(event) {
  event.preventDefault();
  const action = { action: 'conditions', outOfRange: $('link-out-of-range').checked };
  for (const [id, key] of LINK_FIELDS) action[key] = Number($(id).value);
  state.linkEditing = false;
  phoneAction(action);
}

function refreshPhone() {
  callApi('/api/phone').then(renderPhone).catch(() => {});
}

function phoneAction(action) {
  $('phone-error').textContent = '';
  return callApi('/api/phone', action)
    .then((answer) => {
      if (answer.snapshot) renderSnapshot(answer.snapshot);
      refreshPhone();
    })
    .catch((e) => { $('phone-error').textContent = e.message; });
}

// ---- Recording and replay ----

// The page records the session into the simulator's memory (the same scenario format as
// --record), offers the last recording for download, and replays a loaded scenario file step by
// step while the watch is drawn from the snapshots as usual. File contents reach the page as text.

const session = {
  recording: null,
  replay: null,
  reached: [], // by step index: the screen in view when the step ended
  busy: false, // a step or run is under way
};

// shownIdentifier is the identifier of the screen the watch shows in snapshot, as drawn above.
function shownIdentifier(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return '';
  const screen = (snapshot.stack || [])[shownIndex(snapshot)];
  return screen && screen.identifier ? String(screen.identifier) : '';
}

let recordingTimer = null;
function refreshRecordingSoon() {
  if (recordingTimer) return;
  recordingTimer = setTimeout(() => { recordingTimer = null; refreshRecording(); }, 300);
}

function refreshRecording() {
  callApi('/api/recording').then(renderRecording).catch(() => {});
}

function renderRecording(status) {
  session.recording = status;
  const recording = Boolean(status.recording);
  const button = $('record');
  setText(button, recording ? 'Stop recording' : 'Record');
  button.setAttribute('aria-pressed', String(recording));
  const steps = Number(status.steps) || 0;
  let text = '';
  if (recording) text = `Recording… ${steps} steps`;
  else if (status.available) text = `Last recording: ${steps} steps (${status.fileName || 'scenario'})`;
  if (!recording && status.stopped) text += ` — ${status.stopped}`;
  setText($('record-status'), text);
  const link = $('record-download');
  link.hidden = recording || !status.available;
  if (status.fileName) link.download = String(status.fileName);
}

function toggleRecording() {
  setText($('session-error'), '');
  const recording = Boolean(session.recording && session.recording.recording);
  callApi('/api/recording', { action: recording ? 'stop' : 'start' })
    .then(renderRecording)
    .catch((e) => { setText($('session-error'), e.message); refreshRecording(); });
}

function renderReplay(replay) {
  session.replay = replay;
  const steps = replay.loaded ? (replay.steps || []) : [];
  const position = Number(replay.position) || 0;
  const list = $('replay-steps');
  list.replaceChildren();
  steps.forEach((step, index) => {
    const item = el('li', 'replay-step');
    item.dataset.step = String(index + 1);
    const text = step.comment ? `${step.comment} (${step.do})` : String(step.do);
    item.appendChild(el('span', 'replay-do', text));
    item.title = text;
    const reached = session.reached[index];
    if (reached !== undefined) {
      const screen = el('span', 'replay-screen', `→ ${reached || 'no screen'}`);
      item.dataset.screen = reached;
      item.appendChild(screen);
    }
    if (index < position) item.classList.add('done');
    if (index === position) {
      item.classList.add(replay.failed ? 'failed' : 'current');
      item.setAttribute('aria-current', 'step');
    }
    list.appendChild(item);
  });
  const current = list.querySelector('[aria-current="step"]');
  if (current) current.scrollIntoView({ block: 'nearest' });
  const canRun = replay.loaded && !replay.failed && position < steps.length && !session.busy;
  $('replay-step').disabled = !canRun;
  $('replay-run').disabled = !canRun;
  $('replay-stop').disabled = !replay.loaded;
  $('session').dataset.replay = !replay.loaded ? 'none'
    : replay.failed ? 'failed' : position >= steps.length ? 'finished' : 'ready';
}

function refreshReplay() {
  return callApi('/api/replay').then(renderReplay).catch(() => {});
}

// A step's report: what it did, whether it passed, and the watch after it.
function noteReport(report) {
  const index = Number(report.step) - 1;
  session.reached[index] = shownIdentifier(report.snapshot);
  if (report.snapshot) renderSnapshot(report.snapshot);
  const total = session.replay && session.replay.steps ? session.replay.steps.length : 0;
  setText($('replay-status'), report.passed
    ? `Step ${report.step} of ${total} passed: ${report.do}${report.finished ? ' (the last)' : ''}`
    : `Step ${report.step} of ${total} failed: ${report.error} (${report.do})`);
}

function replayAction(action) {
  setText($('session-error'), '');
  session.busy = true;
  $('replay-step').disabled = true;
  $('replay-run').disabled = true;
  return callApi('/api/replay', { action })
    .then((answer) => {
      if (action === 'stop') {
        session.reached = [];
        setText($('replay-status'), 'Replay stopped.');
      } else {
        noteReport(answer);
      }
    })
    .catch((e) => { setText($('session-error'), e.message); })
    .finally(() => {
      session.busy = false;
      return refreshReplay();
    });
}

async function loadScenarioFile() {
  const input = $('replay-file');
  const file = input.files && input.files[0];
  if (!file) return;
  setText($('session-error'), '');
  try {
    if (file.size > MAX_BODY - 64) {
      throw new Error('larger than the 1 MiB the simulator takes: replay it with kestrava-sim --script');
    }
    const text = await file.text();
    try {
      JSON.parse(text);
    } catch (e) {
      throw new Error(`not JSON: ${e.message}`);
    }
    // The text goes as it is (one JSON value, checked above), so that the simulator reads the
    // scenario as it reads a --script file: 1.0 stays a real, which this page's JSON would lose.
    const state = await callApiText('/api/replay', `{"scenario": ${text}}`);
    session.reached = [];
    renderReplay(state);
    setText($('replay-status'), `Loaded ${file.name}: ${(state.steps || []).length} steps.`);
  } catch (e) {
    setText($('session-error'), `${file.name}: ${e.message}`);
  } finally {
    input.value = ''; // the same file can be loaded again
  }
}

function wireSession() {
  $('record').addEventListener('click', toggleRecording);
  $('replay-file').addEventListener('change', loadScenarioFile);
  $('replay-step').addEventListener('click', () => replayAction('step'));
  $('replay-run').addEventListener('click', () => replayAction('run'));
  $('replay-stop').addEventListener('click', () => replayAction('stop'));
  refreshRecording();
  refreshReplay();
}

document.addEventListener('DOMContentLoaded', wireSession);

// ---- The inspector ----

// A long body comes truncated: the start of its JSON text, with its whole size.
function bodyText(line, indent) {
  if (line.bodyTruncated) return `${line.body}\n(truncated: ${line.bodyBytes} bytes in all)`;
  return JSON.stringify(line.body, null, indent);
}

// The protocol check's findings on a message line (none for other lines).
function findingsOf(line) {
  return Array.isArray(line.findings) ? line.findings : [];
}

function findingText(finding) {
  return `${finding.message || ''}: ${finding.path || '/'}: ${finding.text || ''}`;
}

// What the link's conditions did to a request, in words.
function linkText(line) {
  const request = line.id ? `request #${line.id}` : 'a request';
  if (line.condition === 'unanswered') return `the phone never answers ${request}: the watch times out`;
  return `the phone holds ${request} for ${Number(line.delayMs)} ms`;
}

function linkBadge(line) {
  return line.condition === 'unanswered' ? 'never answered' : `delayed ${Number(line.delayMs)} ms`;
}

function lineText(line) {
  if (line.kind === 'log') return line.text || '';
  if (line.kind === 'link') return `link ${line.condition} ${linkText(line)}`;
  const findings = findingsOf(line).map(findingText).join(' ');
  const link = line.link ? linkBadge(line.link) : '';
  return `${line.direction} ${line.type} ${line.id || ''} ${bodyText(line)} ${findings} ${link}`;
}

function lineVisible(line) {
  if (line.kind === 'log' && !$('show-log').checked) return false;
  if ((line.kind === 'message' || line.kind === 'link') && !$('show-messages').checked) return false;
  if ($('only-findings').checked && findingsOf(line).length === 0) return false;
  const filter = $('filter').value.trim().toLowerCase();
  return !filter || lineText(line).toLowerCase().includes(filter);
}

const ARROWS = {
  'watch-to-phone': 'watch → phone',
  'phone-to-watch': 'phone → watch',
  'platform-to-watch': 'platform → watch',
};

function renderLine(line) {
  const item = el('li', `line ${line.kind} ${line.type || ''}`);
  item.dataset.seq = String(line.seq);
  const time = typeof line.time === 'string' ? line.time.slice(11, 23) : '';
  item.appendChild(el('span', 'time', time));
  if (line.kind === 'log') {
    item.appendChild(el('span', 'log-text', line.text));
  } else if (line.kind === 'link') {
    item.classList.add(line.condition === 'unanswered' ? 'unanswered' : 'delayed');
    item.appendChild(el('span', 'link-text', linkText(line)));
  } else {
    const details = el('details');
    const summary = el('summary');
    summary.appendChild(el('span', 'direction', ARROWS[line.direction] || line.direction));
    summary.appendChild(el('span', 'type', line.id ? `${line.type} #${line.id}` : line.type));
    if (line.type === 'request' && line.id) item.dataset.request = String(line.id);
    summary.appendChild(el('span', 'brief', bodyText(line).slice(0, 120)));
    details.appendChild(summary);
    details.appendChild(el('pre', 'body', bodyText(line, 2)));
    item.appendChild(details);
    const findings = findingsOf(line);
    if (findings.length) {
      item.classList.add('has-findings');
      const list = el('ul', 'findings');
      for (const finding of findings) {
        const entry = el('li', 'finding', findingText(finding));
        entry.dataset.kind = String(finding.kind || '');
        list.appendChild(entry);
      }
      item.appendChild(list);
    }
  }
  item.hidden = !lineVisible(line);
  return item;
}

// markRequest badges the request a link line is about, when the page still shows it.
function markRequest(link) {
  if (!link.id) return;
  const index = state.lines.findIndex((l) => l.kind === 'message' && l.type === 'request' && l.id === link.id);
  if (index < 0) return;
  const request = state.lines[index];
  request.link = link;
  const item = $('lines').children[index];
  const summary = item.querySelector('summary');
  item.classList.add(link.condition === 'unanswered' ? 'link-unanswered' : 'link-delayed');
  // Beside the request's number, before its body, which the line may cut short.
  summary.querySelector('.type').after(el('span', `link-badge ${link.condition}`, linkBadge(link)));
  item.hidden = !lineVisible(request);
}

// Lines are drawn in batches once the stream has been quiet for a moment: a tap brings a burst of
// them (the input's log line, a request and its reply) interleaved with the watch's snapshots, and
// drawing each as it comes (a reply's body formatted, the list's layout read to keep it scrolled
// to the bottom) would hold up the snapshots queued behind it.
const LINES_QUIET_MS = 40;
const LINES_LATEST_MS = 250;
const pendingLines = [];
let linesTimer = null;
let linesDue = 0;

function addLine(line) {
  if (!line || typeof line.seq !== 'number' || line.seq <= state.lastSeq) return;
  state.lastSeq = line.seq;
  pendingLines.push(line);
  if (pendingLines.length > MAX_LINES) pendingLines.splice(0, pendingLines.length - MAX_LINES);
  if (!linesTimer) linesDue = performance.now() + LINES_LATEST_MS;
  drawLinesWhenQuiet();
}

// drawLinesWhenQuiet (re)starts the wait for a quiet stream, never past the first pending line's
// latest time.
function drawLinesWhenQuiet() {
  if (pendingLines.length === 0) return;
  clearTimeout(linesTimer);
  const wait = Math.max(0, Math.min(LINES_QUIET_MS, linesDue - performance.now()));
  linesTimer = setTimeout(drawPendingLines, wait);
}

function drawPendingLines() {
  linesTimer = null;
  const list = $('lines');
  const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  const items = document.createDocumentFragment();
  const links = [];
  for (const line of pendingLines) {
    state.lines.push(line);
    items.appendChild(renderLine(line));
    state.findings += findingsOf(line).length;
    if (line.kind === 'link') links.push(line);
  }
  pendingLines.length = 0;
  list.appendChild(items);
  for (const link of links) markRequest(link);
  while (state.lines.length > MAX_LINES) {
    state.lines.shift();
    list.firstChild.remove();
  }
  const count = $('finding-count');
  if (count.dataset.count !== String(state.findings)) {
    count.dataset.count = String(state.findings);
    count.textContent = `${state.findings} finding${state.findings === 1 ? '' : 's'}`;
  }
  if (atBottom) list.scrollTop = list.scrollHeight;
}

function refilter() {
  const items = $('lines').children;
  for (let i = 0; i < items.length; i += 1) items[i].hidden = !lineVisible(state.lines[i]);
}

// ---- The watch on the event stream ----

// The stream sends the watch whole when it starts and as patches after that (RFC 6902: add,
// remove and replace operations), each from the snapshot it sent before, with that snapshot's
// sequence and its own. A patch that does not start from the snapshot held here (one was missed)
// is not applied: the page asks for the whole watch and goes on from there.
const stream = { snapshot: null, catchingUp: false };

function takeStreamSnapshot(snapshot) {
  stream.snapshot = snapshot;
  renderSnapshot(snapshot);
  drawLinesWhenQuiet();
}

function takePatch(change) {
  const held = stream.snapshot;
  if (held && Number(change.sequence) <= Number(held.sequence)) return; // held already
  const next = held && Number(change.from) === Number(held.sequence)
    ? patched(held, change.patch) : null;
  if (!next || Number(next.sequence) !== Number(change.sequence)) {
    catchUp();
    return;
  }
  takeStreamSnapshot(next);
}

function catchUp() {
  if (stream.catchingUp) return;
  stream.catchingUp = true;
  callApi('/api/snapshot')
    .then((snapshot) => {
      const held = stream.snapshot;
      if (!held || Number(snapshot.sequence) > Number(held.sequence)) takeStreamSnapshot(snapshot);
    })
    .catch(() => {}) // the next patch, or the stream's reconnection, tries again
    .finally(() => { stream.catchingUp = false; });
}

// patched gives the snapshot with the operations applied, or null when one does not fit it. The
// snapshot itself is left as it is: the objects on each operation's path are copied, the rest
// are shared with it, so that the drawing finds the objects that did not change as drawn.
function patched(snapshot, operations) {
  if (!Array.isArray(operations)) return null;
  const copies = new Set();
  const copy = (value) => {
    const made = Array.isArray(value) ? value.slice() : { ...value };
    copies.add(made);
    return made;
  };
  let root = copy(snapshot);
  for (const operation of operations) {
    const path = pointerTokens(operation && operation.path);
    if (!path) return null;
    const { op, value } = operation;
    if (path.length === 0) {
      if (op !== 'add' && op !== 'replace') return null;
      root = value;
      continue;
    }
    let parent = root;
    for (const token of path.slice(0, -1)) {
      const key = Array.isArray(parent) ? arrayIndex(token, parent.length - 1) : token;
      if (key === null || !Object.prototype.hasOwnProperty.call(parent, key)) return null;
      const child = parent[key];
      if (child === null || typeof child !== 'object') return null;
      parent = copies.has(child) ? child : (parent[key] = copy(child));
    }
    const last = path[path.length - 1];
    if (Array.isArray(parent)) {
      const at = op === 'add' && last === '-' ? parent.length
        : arrayIndex(last, op === 'add' ? parent.length : parent.length - 1);
      if (at === null) return null;
      if (op === 'add') parent.splice(at, 0, value);
      else if (op === 'remove') parent.splice(at, 1);
      else if (op === 'replace') parent[at] = value;
      else return null;
    } else {
      const present = Object.prototype.hasOwnProperty.call(parent, last);
      if (op === 'add' || (op === 'replace' && present)) parent[last] = value;
      else if (op === 'remove' && present) delete parent[last];
      else return null;
    }
  }
  return root;
}

// pointerTokens reads a JSON pointer ("/stack/2/busy") into its tokens, or null.
function pointerTokens(pointer) {
  if (pointer === '') return [];
  if (typeof pointer !== 'string' || !pointer.startsWith('/')) return null;
  const tokens = pointer.slice(1).split('/').map((t) => t.replace(/~1/g, '/').replace(/~0/g, '~'));
  return tokens.includes('__proto__') ? null : tokens;
}

// arrayIndex reads an array index token no greater than max, or null.
function arrayIndex(token, max) {
  if (!/^(0|[1-9][0-9]*)$/.test(token)) return null;
  const index = Number(token);
  return index <= max ? index : null;
}

// ---- Start ----

// The stream starts with the current snapshot and the kept inspector lines, then goes live; lines
// seen before (after a reconnect) are skipped by their sequence number.
function connect() {
  const events = new EventSource('/api/events?patches=1');
  const status = $('connection');
  events.addEventListener('open', () => {
    status.dataset.state = 'live';
    status.textContent = 'live';
    refreshClockZone(); // the simulator may have been restarted with another zone
  });
  events.addEventListener('error', () => {
    status.dataset.state = 'offline';
    status.textContent = 'reconnecting…';
  });
  events.addEventListener('snapshot', (event) => takeStreamSnapshot(JSON.parse(event.data)));
  events.addEventListener('patch', (event) => takePatch(JSON.parse(event.data)));
  events.addEventListener('inspector', (event) => addLine(JSON.parse(event.data)));
  events.addEventListener('size', (event) => {
    const size = JSON.parse(event.data);
    watchSizes.ready.then(() => showSize(String(size.name), true));
  });
}

function wire() {
  $('back').addEventListener('click', () => sendInput({ type: 'back' }));
  $('dictation').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('dictation-text').value;
    if (text.trim() === '') {
      $('input-error').textContent = 'Type the words to dictate, or cancel.';
      return;
    }
    sendInput({ type: 'answerTextInput', texts: [text] });
  });
  $('dictation-cancel').addEventListener('click', () => sendInput({ type: 'cancelTextInput' }));

  for (const button of document.querySelectorAll('[data-action]')) {
    button.addEventListener('click', () => phoneAction({ action: button.dataset.action }));
  }
  $('toggle-internet').addEventListener('click', () => phoneAction({ action: 'internet' }));
  $('toggle-reachable').addEventListener('click', () => phoneAction({
    action: 'reachable',
    reachable: !(state.phone && state.phone.status && state.phone.status.reachable),
  }));
  $('link-preset').addEventListener('change', pickLinkPreset);
  $('link-form').addEventListener('submit', applyCustomLink);
  $('reset-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const message = $('reset-message').value;
    phoneAction(message ? { action: 'reset', message } : { action: 'reset' });
  });
  $('push-form').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!$('push-segment').value) {
      $('phone-error').textContent = 'Choose a segment first.';
      return;
    }
    const [serviceOrderNo, segmentNo] = JSON.parse($('push-segment').value);
    phoneAction({
      action: 'push',
      kind: $('push-kind').value,
      delivery: $('push-delivery').value,
      serviceOrderNo,
      segmentNo,
    });
  });
  for (const id of ['open-texts', 'open-worksite']) {
    $(id).addEventListener('click', () => {
      if (!$('push-segment').value) {
        $('phone-error').textContent = 'Choose a segment first.';
        return;
      }
      const [serviceOrderNo, segmentNo] = JSON.parse($('push-segment').value);
      sendInput({ type: 'openScreen', identifier: $(id).dataset.identifier, serviceOrderNo, segmentNo });
    });
  }
  $('raw-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('raw-text').value;
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      $('phone-error').textContent = `Not JSON: ${e.message}`;
      return;
    }
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
      $('phone-error').textContent = 'A phone message must be a dictionary (a JSON object).';
      return;
    }
    // Sent as text so that 1.0 stays a real: the page's own JSON cannot tell it from 1.
    phoneAction({ action: 'message', text });
  });

  $('filter').addEventListener('input', refilter);
  $('show-messages').addEventListener('change', refilter);
  $('show-log').addEventListener('change', refilter);
  $('only-findings').addEventListener('change', refilter);
  $('clear').addEventListener('click', () => {
    state.lines = [];
    pendingLines.length = 0;
    $('lines').replaceChildren();
  });

  $('screen-body').addEventListener('click', onScreenClick);
  setInterval(tickClock, 1000);
}

document.addEventListener('DOMContentLoaded', () => {
  loadSizes();
  wire();
  callApi('/api/snapshot').then(renderSnapshot).catch(() => {});
  refreshPhone();
  connect();
});
