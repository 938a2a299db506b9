// The simulator's page: renders any snapshot of the watch generically, sends the technician's
// inputs and the phone operator's actions to the API, and shows the inspector's lines.
// Texts from the watch or the phone only ever reach the page through textContent.
'use strict';

const POINT = 1.4; // CSS pixels per watch point
const MAX_LINES = 2000;

const state = {
  snapshot: null,
  phone: null,
  lastSeq: 0,
  lines: [],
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
  const init = body === undefined
    ? {}
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  const response = await fetch(path, init);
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

function renderLabel(object) {
  const node = el('div', 'label');
  node.style.color = rgb(object.textColor);
  node.style.fontSize = fontSize(object.fontSize);
  if (object.attributed && Array.isArray(object.runs)) {
    for (const run of object.runs) {
      const span = el('span', 'run', run.text);
      span.style.fontSize = fontSize(run.size);
      if (run.color) span.style.color = rgb(run.color);
      node.appendChild(span);
    }
  } else {
    node.textContent = object.text || '';
  }
  return node;
}

function renderButton(object, interactive) {
  const node = el(interactive ? 'button' : 'div', 'button');
  if (interactive) {
    node.type = 'button';
    node.disabled = !object.enabled;
    node.addEventListener('click', () => sendInput({ type: 'tapButton', button: object.name }));
  } else if (!object.enabled) {
    node.classList.add('disabled');
  }
  if (object.backgroundColor) node.style.backgroundColor = rgb(object.backgroundColor);
  node.style.opacity = String(object.alpha === undefined ? 1 : object.alpha);
  if (object.title) node.appendChild(el('span', 'button-title', object.title));
  for (const child of object.objects || []) {
    const rendered = renderObject(child, false);
    if (rendered) node.appendChild(rendered);
  }
  return node;
}

function renderTable(object, interactive) {
  const node = el('div', 'table');
  (object.rows || []).forEach((row, index) => {
    const rowNode = el(interactive ? 'button' : 'div', 'row');
    rowNode.dataset.row = String(index);
    if (interactive) {
      rowNode.type = 'button';
      rowNode.addEventListener('click', () =>
        sendInput({ type: 'tapRow', table: object.name, row: index }));
    }
    for (const child of row.objects || []) {
      const rendered = renderObject(child, false);
      if (rendered) rowNode.appendChild(rendered);
    }
    node.appendChild(rowNode);
  });
  return node;
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

// The map: the region on a plain coordinate grid (no tiles offline), pins as dots.
function renderMap(object) {
  const node = el('div', 'map');
  const region = object.region;
  if (!region) {
    node.appendChild(el('div', 'map-empty', 'No region'));
    return node;
  }
  const size = 160;
  const picture = svg('svg', { viewBox: `0 0 ${size} ${size}`, class: 'map-grid' });
  const lat = Number(region.center.latitude);
  const lon = Number(region.center.longitude);
  const dLat = Math.max(Number(region.span.latitudeDelta), 1e-9);
  const dLon = Math.max(Number(region.span.longitudeDelta), 1e-9);
  for (let i = 0; i <= 4; i += 1) {
    const at = (size * i) / 4;
    picture.appendChild(svg('line', { x1: at, y1: 0, x2: at, y2: size, class: 'grid-line' }));
    picture.appendChild(svg('line', { x1: 0, y1: at, x2: size, y2: at, class: 'grid-line' }));
  }
  for (const pin of object.pins || []) {
    const x = ((Number(pin.longitude) - (lon - dLon / 2)) / dLon) * size;
    const y = (((lat + dLat / 2) - Number(pin.latitude)) / dLat) * size;
    const dot = svg('circle', { cx: x, cy: y, r: 5, class: `pin pin-${pin.color}` });
    const title = svg('title', {});
    title.textContent = `${pin.latitude}, ${pin.longitude}`;
    dot.appendChild(title);
    picture.appendChild(dot);
  }
  node.appendChild(picture);
  node.appendChild(el('div', 'map-caption',
    `${lat.toFixed(4)}, ${lon.toFixed(4)} ± ${(dLat / 2).toFixed(4)}°`));
  return node;
}

function renderObject(object, interactive) {
  if (!object || object.hidden) return null;
  let node;
  switch (object.kind) {
    case 'label': node = renderLabel(object); break;
    case 'button': node = renderButton(object, interactive); break;
    case 'table': node = renderTable(object, interactive); break;
    case 'map': node = renderMap(object); break;
    default: node = el('div', 'unknown', `${object.kind} ${object.name}`);
  }
  node.dataset.object = object.name;
  node.dataset.kind = object.kind;
  return node;
}

function renderScreen(screen, interactive) {
  const body = $('screen-body');
  body.replaceChildren();
  body.classList.toggle('covered', !interactive);
  if (!screen) return;
  body.dataset.screen = screen.identifier;
  if (screen.placeholder) {
    body.appendChild(el('div', 'placeholder', `${screen.identifier} (${screen.class}) is not built yet`));
  }
  for (const object of screen.objects || []) {
    const rendered = renderObject(object, interactive);
    if (rendered) body.appendChild(rendered);
  }
}

function renderAlert(alert) {
  const box = $('alert');
  box.hidden = !alert;
  if (!alert) return;
  $('alert-title').textContent = alert.title || '';
  $('alert-title').hidden = !alert.title;
  $('alert-message').textContent = alert.message || '';
  $('alert-message').hidden = !alert.message;
  const buttons = $('alert-buttons');
  buttons.replaceChildren();
  (alert.buttons || []).forEach((title, index) => {
    const button = el('button', 'alert-button', title);
    button.type = 'button';
    button.dataset.index = String(index);
    button.addEventListener('click', () => sendInput({ type: 'alertButton', index }));
    buttons.appendChild(button);
  });
}

function renderDictation(textInput) {
  const form = $('dictation');
  const wasHidden = form.hidden;
  form.hidden = !textInput;
  if (textInput && wasHidden) {
    $('dictation-text').value = '';
    $('dictation-text').focus();
  }
}

function renderSnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return;
  if (state.snapshot && Number(snapshot.sequence) < Number(state.snapshot.sequence)) return;
  state.snapshot = snapshot;
  const stack = snapshot.stack || [];
  const modal = snapshot.alert || snapshot.textInput;
  const presenter = modal ? modal.presenter : null;
  const shownIndex = snapshot.active !== null && snapshot.active !== undefined
    ? snapshot.active
    : (presenter !== null && presenter !== undefined ? presenter : stack.length - 1);
  const screen = stack[shownIndex];
  const interactive = !modal && snapshot.active !== null && snapshot.active !== undefined;
  renderScreen(screen, interactive);
  $('screen-title').textContent = screen ? screen.title || '' : '';
  $('back').hidden = !(interactive && stack.length > 1 && shownIndex === stack.length - 1);
  $('busy').hidden = !(screen && screen.busy);
  renderAlert(snapshot.alert);
  renderDictation(snapshot.textInput);
  $('stack').textContent = stack.map((s) => s.identifier).join(' › ');
  $('watch-screen').dataset.sequence = String(snapshot.sequence);
  $('watch-screen').dataset.active = screen ? screen.identifier : '';
  refreshPhoneSoon();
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

// ---- The inspector ----

function lineText(line) {
  if (line.kind === 'log') return line.text || '';
  return `${line.direction} ${line.type} ${line.id || ''} ${JSON.stringify(line.body)}`;
}

function lineVisible(line) {
  if (line.kind === 'log' && !$('show-log').checked) return false;
  if (line.kind === 'message' && !$('show-messages').checked) return false;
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
  } else {
    const details = el('details');
    const summary = el('summary');
    summary.appendChild(el('span', 'direction', ARROWS[line.direction] || line.direction));
    summary.appendChild(el('span', 'type', line.id ? `${line.type} #${line.id}` : line.type));
    summary.appendChild(el('span', 'brief', JSON.stringify(line.body).slice(0, 120)));
    details.appendChild(summary);
    details.appendChild(el('pre', 'body', JSON.stringify(line.body, null, 2)));
    item.appendChild(details);
  }
  item.hidden = !lineVisible(line);
  return item;
}

function addLine(line) {
  if (!line || typeof line.seq !== 'number' || line.seq <= state.lastSeq) return;
  state.lastSeq = line.seq;
  state.lines.push(line);
  const list = $('lines');
  const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.appendChild(renderLine(line));
  while (state.lines.length > MAX_LINES) {
    state.lines.shift();
    list.firstChild.remove();
  }
  if (atBottom) list.scrollTop = list.scrollHeight;
}

function refilter() {
  const items = $('lines').children;
  for (let i = 0; i < items.length; i += 1) items[i].hidden = !lineVisible(state.lines[i]);
}

// ---- Start ----

// The stream starts with the current snapshot and the kept inspector lines, then goes live; lines
// seen before (after a reconnect) are skipped by their sequence number.
function connect() {
  const events = new EventSource('/api/events');
  const status = $('connection');
  events.addEventListener('open', () => {
    status.dataset.state = 'live';
    status.textContent = 'live';
  });
  events.addEventListener('error', () => {
    status.dataset.state = 'offline';
    status.textContent = 'reconnecting…';
  });
  events.addEventListener('snapshot', (event) => renderSnapshot(JSON.parse(event.data)));
  events.addEventListener('inspector', (event) => addLine(JSON.parse(event.data)));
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
  $('clear').addEventListener('click', () => {
    state.lines = [];
    $('lines').replaceChildren();
  });

  setInterval(() => {
    const now = new Date();
    $('watch-clock').textContent =
      `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
  }, 1000);
}

document.addEventListener('DOMContentLoaded', () => {
  wire();
  callApi('/api/snapshot').then(renderSnapshot).catch(() => {});
  refreshPhone();
  connect();
});
