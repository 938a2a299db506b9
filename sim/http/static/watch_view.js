// The watch as the technician sees it, drawn from its snapshots: the screen in view with its
// objects, alerts and the dictation box as modal dialogs, the back control, the busy marker and
// the clock in the watch's time zone. Taps go to the API as inputs.
import { $, el, rgb, setText } from './dom.js';
import { updateMap } from './watch_map.js';

const POINT = 1.4; // CSS pixels per watch point

const view = {
  api: null,
  snapshot: null, // the snapshot drawn
  screenKey: undefined, // the screen drawn: its index in the stack and its identifier
  focusNewScreen: false, // a new screen is drawn while the keyboard was on the watch
  focusBeforeModal: null,
  dictationAnswered: false, // this page answered or cancelled the dictation shown
  drawn: [], // called with each snapshot drawn
};

// initWatchView wires the face's controls; inputs go through api (api.js).
export function initWatchView(api) {
  view.api = api;
  $('back').addEventListener('click', () => sendInput({ type: 'back' }));
  $('dictation').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('dictation-text').value;
    if (text.trim() === '') {
      // Beside the field it is about, and gone as soon as typing starts.
      $('dictation-error').textContent = 'Type the words to dictate, or cancel.';
      $('dictation-text').focus();
      return;
    }
    view.dictationAnswered = true;
    sendInput({ type: 'answerTextInput', texts: [text] });
  });
  $('dictation-text').addEventListener('input', () => { $('dictation-error').textContent = ''; });
  $('dictation-cancel').addEventListener('click', () => {
    view.dictationAnswered = true;
    sendInput({ type: 'cancelTextInput' });
  });
  $('screen-body').addEventListener('click', onScreenClick);
  // Alerts and the dictation box keep the keyboard inside them until one of their buttons is
  // chosen, as the watch's own modal screens do.
  for (const box of [$('alert'), $('dictation')]) box.addEventListener('keydown', keepTabInside);
}

// keepTabInside wraps Tab and Shift+Tab around a modal box's own controls.
function keepTabInside(event) {
  if (event.key !== 'Tab') return;
  const box = event.currentTarget;
  const controls = [...box.querySelectorAll('button, textarea, input, select, [href]')]
    .filter((node) => !node.disabled && !node.hidden && node.getClientRects().length > 0);
  if (controls.length === 0) {
    event.preventDefault();
    box.focus();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const at = document.activeElement;
  if (event.shiftKey && (at === first || at === box || !box.contains(at))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || !box.contains(at))) {
    event.preventDefault();
    first.focus();
  }
}

// onSnapshotDrawn calls listener with every snapshot the face draws.
export function onSnapshotDrawn(listener) {
  view.drawn.push(listener);
}

// The watch is drawn in place: each object keeps its node (keyed by outlet name, table rows by
// index), so scrolling and keyboard focus survive every snapshot. Taps are read from the nodes'
// data attributes by one listener on the screen body.

export function sendInput(input) {
  $('input-error').textContent = '';
  view.api.post('/api/input', input)
    .then((answer) => { if (answer.snapshot) renderSnapshot(answer.snapshot); })
    .catch((e) => { $('input-error').textContent = e.message; });
}

function fontSize(points) {
  const size = Number(points) > 0 ? Number(points) : 15;
  return `${size * POINT}px`;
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
    title.style.color = object.titleColor ? rgb(object.titleColor) : '';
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

// focusIsOnWatch is true while the keyboard is on the watch's face, or nowhere (on the page's
// body, where it falls when its control goes): a new screen then takes it.
function focusIsOnWatch() {
  const at = document.activeElement;
  return !at || at === document.body || $('watch-screen').contains(at);
}

// focusFirstControl puts the keyboard on the screen's first control that can be used, else on
// the back control, else on the screen itself.
function focusFirstControl() {
  const body = $('screen-body');
  const first = [...body.querySelectorAll('button')].find((b) => !b.disabled) ||
    ($('back').hidden ? null : $('back'));
  (first || body).focus({ preventScroll: true });
}

function renderScreen(screen, key, covered, stackKeys) {
  const body = $('screen-body');
  body.classList.toggle('covered', covered);
  body.inert = covered;
  const changed = view.screenKey !== key;
  const takeFocus = changed && view.screenKey !== undefined && focusIsOnWatch();
  if (changed) {
    // Another screen: drawn from the top.
    if (view.screenKey !== undefined && view.screenKey !== null) {
      screensBelow.set(view.screenKey, [...body.childNodes]);
    }
    view.screenKey = key;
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
  // A modal box over the new screen has the focus; the screen takes it when the box closes.
  if (takeFocus && !covered) view.focusNewScreen = true;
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
  view.focusBeforeModal = document.activeElement;
  box.hidden = false;
  if (focusTarget) focusTarget.focus();
  return true;
}

function closeModal(box) {
  if (box.hidden) return;
  const hadFocus = box.contains(document.activeElement);
  box.hidden = true;
  const back = view.focusBeforeModal;
  view.focusBeforeModal = null;
  if (!hadFocus && document.activeElement !== document.body) return;
  if (back && back.isConnected && back !== document.body && !back.closest('[inert]')) back.focus();
  else focusFirstControl();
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
    // Closed by another page (or the watch) while words typed here were not sent: said, with
    // the words, so that they are not lost.
    const typed = $('dictation-text').value;
    // Kept (apart from the input's errors, which the next tap clears) until the next dictation.
    if (!form.hidden && !view.dictationAnswered && typed.trim() !== '') {
      $('dictation-note').textContent = `The dictation was answered elsewhere (another window or tab), so the words typed here were not sent: "${typed}"`;
      $('dictation-note').hidden = false;
    }
    closeModal(form);
    return;
  }
  if (form.hidden) {
    $('dictation-text').value = '';
    $('dictation-error').textContent = '';
    $('dictation-note').hidden = true;
    view.dictationAnswered = false;
  }
  openModal(form, $('dictation-text'));
}

export function renderSnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return;
  if (view.snapshot && Number(snapshot.sequence) < Number(view.snapshot.sequence)) return;
  view.snapshot = snapshot;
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
  if (view.focusNewScreen) {
    view.focusNewScreen = false;
    if (interactive && focusIsOnWatch()) focusFirstControl();
  }
  setText($('stack'), stack.map((s) => s.identifier).join(' › '));
  $('watch-screen').dataset.sequence = String(snapshot.sequence);
  $('watch-screen').dataset.active = screen ? screen.identifier : '';
  for (const listener of view.drawn) listener(snapshot);
}

// forgetWatch lets the next snapshot drawn come from another run of the simulator, whose
// sequence starts again from 1.
export function forgetWatch() {
  view.snapshot = null;
  $('input-error').textContent = '';
}

// screenKey names a screen by its place in the stack and its identifier.
function screenKey(index, screen) {
  return `${index} ${screen.identifier}`;
}

// shownIndex is the place in the stack of the screen the watch shows: the active one, else the
// one an alert or text input covers, else the top.
export function shownIndex(snapshot) {
  const stack = snapshot.stack || [];
  const modal = snapshot.alert || snapshot.textInput;
  if (snapshot.active !== null && snapshot.active !== undefined) return snapshot.active;
  if (modal && modal.presenter !== null && modal.presenter !== undefined) return modal.presenter;
  return stack.length - 1;
}

// The watch's clock, in the simulated watch's time zone (the simulator's), not the browser's.
let clockFormat = null;
let clockOffsetSeconds = null;

export function refreshClockZone() {
  view.api.get('/api/clock').then((clock) => {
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

export function tickClock() {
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
