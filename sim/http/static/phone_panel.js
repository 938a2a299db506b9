// The phone's operator panel: the phone's state, its actions (log in and out, restart, internet,
// reachability, reset, pushes, raw messages), the link's conditions, and opening a segment's
// screens on the watch.
import { $, el, setText } from './dom.js';
import { renderSnapshot, sendInput } from './watch_view.js';

const held = {
  api: null,
  phone: null, // the phone as last read
  linkEditing: false, // the operator is setting custom link conditions
};

// initPhonePanel wires the panel's controls; actions go through api (api.js).
export function initPhonePanel(api) {
  held.api = api;
  for (const button of document.querySelectorAll('[data-action]')) {
    button.addEventListener('click', () => phoneAction({ action: button.dataset.action }));
  }
  $('toggle-internet').addEventListener('click', () => phoneAction({ action: 'internet' }));
  $('toggle-reachable').addEventListener('click', () => phoneAction({
    action: 'reachable',
    reachable: !(held.phone && held.phone.status && held.phone.status.reachable),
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
}

let phoneTimer = null;
export function refreshPhoneSoon() {
  if (phoneTimer) return;
  phoneTimer = setTimeout(() => { phoneTimer = null; refreshPhone(); }, 300);
}

function renderPhone(phone) {
  held.phone = phone;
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
  if (held.linkEditing) return;
  select.value = link.preset || 'good';
  for (const [id, key] of LINK_FIELDS) $(id).value = String(link[key] ?? 0);
  $('link-out-of-range').checked = Boolean(link.outOfRange);
  $('link-custom').hidden = select.value !== 'custom';
}

function pickLinkPreset() {
  const preset = $('link-preset').value;
  if (preset === 'custom') {
    held.linkEditing = true;
    $('link-custom').hidden = false;
    return;
  }
  held.linkEditing = false;
  phoneAction({ action: 'conditions', preset });
}

function applyCustomLink(event) {
  event.preventDefault();
  const action = { action: 'conditions', outOfRange: $('link-out-of-range').checked };
  for (const [id, key] of LINK_FIELDS) action[key] = Number($(id).value);
  held.linkEditing = false;
  phoneAction(action);
}

export function refreshPhone() {
  held.api.get('/api/phone').then(renderPhone).catch(() => {});
}

function phoneAction(action) {
  $('phone-error').textContent = '';
  return held.api.post('/api/phone', action)
    .then((answer) => {
      if (answer.snapshot) renderSnapshot(answer.snapshot);
      refreshPhone();
    })
    .catch((e) => { $('phone-error').textContent = e.message; });
}
