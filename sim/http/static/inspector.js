// The inspector: every message between watch and phone, what the link's conditions did, and the
// log, as lines with a filter; what the protocol check found is listed under its line and counted.
// The list follows the newest line unless the reader has scrolled up, and then offers to jump back.
import { $, el } from './dom.js';

const MAX_LINES = 2000;

const kept = {
  lines: [], // the lines drawn, in order
  lastSeq: 0,
  findings: 0, // the protocol check's findings on the lines received
  following: true, // the list is kept at its newest line
  readerAt: -Infinity, // when the reader last wheeled, touched, pressed a key on or grabbed the list
  listeners: [], // called with each line drawn
  forgetters: [], // called when another run's lines are forgotten
};

// onLineDrawn calls listener with every line as it is drawn (the link's strip reads them).
export function onLineDrawn(listener) {
  kept.listeners.push(listener);
}

// onLinesForgotten calls listener when the lines of a run before are forgotten (resetInspector).
export function onLinesForgotten(listener) {
  kept.forgetters.push(listener);
}

// lineAnchor is the id of a line's item in the list, for links to it.
export function lineAnchor(seq) {
  return `line-${seq}`;
}

// showLine brings a line into view, its message opened, and focuses it; false when it is gone
// (cleared or dropped as the oldest).
export function showLine(seq) {
  const item = document.getElementById(lineAnchor(seq));
  if (!item) return false;
  for (const box of ['show-messages', 'show-log']) $(box).checked = true;
  $('only-findings').checked = false;
  $('filter').value = '';
  refilter();
  const details = item.querySelector('details');
  if (details) details.open = true;
  stopFollowing();
  item.scrollIntoView({ block: 'center' });
  item.focus({ preventScroll: true });
  return true;
}

// initInspector wires the filter and the clear button.
export function initInspector() {
  $('filter').addEventListener('input', refilter);
  $('show-messages').addEventListener('change', refilter);
  $('show-log').addEventListener('change', refilter);
  $('only-findings').addEventListener('change', refilter);
  $('clear').addEventListener('click', () => {
    kept.lines = [];
    pendingLines.length = 0;
    $('lines').replaceChildren();
    if (lineSizes) lineSizes.disconnect();
    follow();
  });
  const list = $('lines');
  // The reader scrolls with the wheel, a finger, the keyboard or the scroll bar: only a scroll
  // soon after one of those stops the following. Others are the page's own, or the layout's as
  // lines take their height, and keep it.
  for (const type of ['wheel', 'touchmove', 'keydown', 'pointerdown']) {
    list.addEventListener(type, () => { kept.readerAt = performance.now(); }, { passive: true });
  }
  list.addEventListener('scroll', () => {
    if (atBottom(list)) follow();
    else if (performance.now() - kept.readerAt < READER_SCROLL_MS) stopFollowing();
    else if (kept.following) scrollToNewest();
  });
  $('jump-newest').addEventListener('click', () => {
    follow();
    list.focus({ preventScroll: true });
  });
}

function atBottom(list) {
  return list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
}

const READER_SCROLL_MS = 1000;

// Lines take their height late (content-visibility lays out only those near the view, a long one
// wraps once drawn): each line is watched, and a list that follows is brought to its bottom again
// when one grows.
let lineSizes = null;

function watchLineSize(item) {
  if (!lineSizes) {
    lineSizes = new ResizeObserver(() => {
      if (kept.following && !atBottom($('lines'))) scrollToNewest();
    });
  }
  lineSizes.observe(item);
}

function scrollToNewest() {
  const list = $('lines');
  list.scrollTop = list.scrollHeight;
}

function follow() {
  const was = kept.following;
  kept.following = true;
  $('jump-newest').hidden = true;
  if (!was || !atBottom($('lines'))) scrollToNewest();
}

function stopFollowing() {
  kept.following = false;
  $('jump-newest').hidden = false;
}

// A long body comes truncated: the start of its JSON text, with its whole size.
function bodyText(line, indent) {
  if (line.bodyTruncated) return `${line.body}\n(truncated: ${line.bodyBytes} bytes in all)`;
  if (emptyBody(line)) return EMPTY_BODY;
  return JSON.stringify(line.body, null, indent);
}

// A reply with nothing in it (the phone answers in a message of its own after some requests) says
// so in words instead of showing "{}".
const EMPTY_BODY = 'nothing in it';

function emptyBody(line) {
  const body = line.body;
  if (body === undefined || body === null) return true;
  return typeof body === 'object' && !line.bodyTruncated && Object.keys(body).length === 0;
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
  // The line's type is an attribute, not a class: a class "error" would take the page's own style
  // for its error notes.
  const item = el('li', `line ${line.kind}`);
  if (line.type) item.dataset.type = String(line.type);
  item.dataset.seq = String(line.seq);
  item.id = lineAnchor(line.seq);
  item.tabIndex = -1;
  const time = typeof line.time === 'string' ? line.time.slice(11, 23) : '';
  item.appendChild(el('span', 'time', time));
  if (line.kind === 'log') {
    item.appendChild(el('span', 'log-text', line.text));
  } else if (line.kind === 'link') {
    item.classList.add(line.condition === 'unanswered' ? 'unanswered' : 'delayed');
    item.appendChild(el('span', 'link-text', linkText(line)));
  } else {
    const empty = emptyBody(line);
    // An empty body has nothing to open: its line is a plain summary.
    const details = el(empty ? 'div' : 'details', empty ? 'empty' : '');
    const summary = el(empty ? 'div' : 'summary', empty ? 'summary' : '');
    if (line.type === 'error') summary.appendChild(el('span', 'error-label', 'error'));
    summary.appendChild(el('span', 'direction', ARROWS[line.direction] || line.direction));
    summary.appendChild(el('span', 'type', line.id ? `${line.type} #${line.id}` : line.type));
    if (line.type === 'request' && line.id) item.dataset.request = String(line.id);
    summary.appendChild(el('span', 'brief', bodyText(line).slice(0, 120)));
    details.appendChild(summary);
    if (!empty) details.appendChild(el('pre', 'body', bodyText(line, 2)));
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
  const index = kept.lines.findIndex((l) => l.kind === 'message' && l.type === 'request' && l.id === link.id);
  if (index < 0) return;
  const request = kept.lines[index];
  request.link = link;
  const item = $('lines').children[index];
  const summary = item.querySelector('summary, .summary');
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

export function addLine(line) {
  if (!line || typeof line.seq !== 'number' || line.seq <= kept.lastSeq) return;
  kept.lastSeq = line.seq;
  pendingLines.push(line);
  if (pendingLines.length > MAX_LINES) pendingLines.splice(0, pendingLines.length - MAX_LINES);
  if (!linesTimer) linesDue = performance.now() + LINES_LATEST_MS;
  drawLinesWhenQuiet();
}

// drawLinesWhenQuiet (re)starts the wait for a quiet stream, never past the first pending line's
// latest time.
export function drawLinesWhenQuiet() {
  if (pendingLines.length === 0) return;
  clearTimeout(linesTimer);
  const wait = Math.max(0, Math.min(LINES_QUIET_MS, linesDue - performance.now()));
  linesTimer = setTimeout(drawPendingLines, wait);
}

function drawPendingLines() {
  linesTimer = null;
  const list = $('lines');
  const items = document.createDocumentFragment();
  const links = [];
  const drawn = [...pendingLines];
  for (const line of pendingLines) {
    kept.lines.push(line);
    const item = items.appendChild(renderLine(line));
    watchLineSize(item);
    kept.findings += findingsOf(line).length;
    if (line.kind === 'link') links.push(line);
  }
  pendingLines.length = 0;
  list.appendChild(items);
  for (const link of links) markRequest(link);
  while (kept.lines.length > MAX_LINES) {
    kept.lines.shift();
    lineSizes.unobserve(list.firstChild);
    list.firstChild.remove();
  }
  const count = $('finding-count');
  if (count.dataset.count !== String(kept.findings)) {
    count.dataset.count = String(kept.findings);
    count.textContent = `${kept.findings} finding${kept.findings === 1 ? '' : 's'}`;
  }
  for (const line of drawn) for (const listener of kept.listeners) listener(line);
  // Following is a state the reader changes by scrolling, not a position measured here: a line
  // laid out taller than its estimate (a long one wrapping) must not end it.
  if (kept.following) scrollToNewest();
}

function refilter() {
  const items = $('lines').children;
  for (let i = 0; i < items.length; i += 1) items[i].hidden = !lineVisible(kept.lines[i]);
}

// resetInspector forgets another run's lines: the new run numbers its lines from 1 again.
export function resetInspector() {
  clearTimeout(linesTimer);
  linesTimer = null;
  pendingLines.length = 0;
  kept.lines = [];
  kept.lastSeq = 0;
  kept.findings = 0;
  $('lines').replaceChildren();
  const count = $('finding-count');
  count.dataset.count = '0';
  count.textContent = 'no findings';
  if (lineSizes) lineSizes.disconnect();
  follow();
  for (const listener of kept.forgetters) listener();
}
