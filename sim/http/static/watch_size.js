// The watch face's size: one of the sizes the simulator lists, from the address, the browser's
// memory or the picker, and the size the API sends to every open page; beside it the switch of
// the watch's Increase Contrast setting, remembered the same way.
import { $, el, setText } from './dom.js';
import { onSnapshotDrawn } from './watch_view.js';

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

// The watch's Increase Contrast setting (POST /api/settings): the switch shows the watch's
// setting as its snapshots say; a choice made here is remembered and, on the next load, asked of
// the watch again (a new simulator starts with it off).
const CONTRAST_KEY = 'kestrava.increaseContrast';

function rememberedContrast() {
  try {
    const value = localStorage.getItem(CONTRAST_KEY);
    return value === null ? null : value === 'on';
  } catch (e) {
    return null;
  }
}

function setContrast(api, on) {
  try {
    localStorage.setItem(CONTRAST_KEY, on ? 'on' : 'off');
  } catch (e) {
    // shown on this page only
  }
  return api.post('/api/settings', { increaseContrast: on }).catch((e) => {
    setText($('size-note'), `Increase Contrast could not be set: ${e.message}`);
    $('size-note').hidden = false;
  });
}

function initContrastSwitch(api) {
  const box = el('input');
  box.type = 'checkbox';
  box.id = 'increase-contrast';
  box.setAttribute('role', 'switch');
  const label = el('label', 'contrast-switch');
  label.htmlFor = box.id;
  setText(label, 'Increase Contrast');
  $('watch-size').insertAdjacentElement('afterend', box);
  box.insertAdjacentElement('afterend', label);
  box.addEventListener('change', () => setContrast(api, box.checked));
  onSnapshotDrawn((snapshot) => {
    if (snapshot && typeof snapshot.increaseContrast === 'boolean') {
      box.checked = snapshot.increaseContrast;
      // The palette drawn, for whoever waits on it (the gallery).
      $('watch-screen').dataset.contrast = snapshot.increaseContrast ? 'increased' : 'normal';
    }
  });
  const remembered = rememberedContrast();
  api.get('/api/settings').then((settings) => {
    box.checked = Boolean(settings.increaseContrast);
    if (remembered !== null && remembered !== box.checked) {
      box.checked = remembered;
      setContrast(api, remembered);
    }
  }).catch(() => {
    // the switch stays as the snapshots show it
  });
}

// initWatchSize reads the sizes (GET /api/sizes) and wires the picker and the contrast switch.
export function initWatchSize(api) {
  initContrastSwitch(api);
  watchSizes.ready = api.get('/api/sizes').then(setUpSizes).catch((e) => {
    setText($('size-note'), `The watch sizes could not be read: ${e.message}`);
    $('size-note').hidden = false;
  });
  $('watch-size').addEventListener('change', () => showSize($('watch-size').value, true));
}

// showSentSize shows a size sent to every open page (a "size" event), once the sizes are read.
export function showSentSize(size) {
  watchSizes.ready.then(() => showSize(String(size.name), true));
}
