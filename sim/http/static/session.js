// Recording and replay: the page records the session into the simulator's memory (the same
// scenario format as --record), offers the last recording for download, and replays a loaded
// scenario file step by step while the watch is drawn from the snapshots as usual.
import { $, el, setText } from './dom.js';
import { renderSnapshot } from './watch_view.js';

const RECORDING_FILE = '/api/recording/file';

const held = { api: null, fileUrl: null, maxScenario: Infinity };

// A scenario file as long as the page's longest recording (8 MiB) is loaded; the request holds it
// inside {"scenario": ...}, with room to spare in the transport's limit.
const MAX_SCENARIO = 8 * 1024 * 1024;

function mebibytes(bytes) {
  return Math.round((bytes / (1024 * 1024)) * 10) / 10;
}

// initSession wires the recording and replay controls and reads their state; requests go through
// api (api.js), the recording's file through transport.fileUrl.
export function initSession(api, transport) {
  held.api = api;
  held.fileUrl = (path) => transport.fileUrl(path);
  held.maxScenario = Math.min(MAX_SCENARIO,
    Number.isFinite(transport.maxBody) ? transport.maxBody - 64 : Infinity);
  $('record').addEventListener('click', toggleRecording);
  $('replay-file').addEventListener('change', loadScenarioFile);
  $('replay-step').addEventListener('click', () => replayAction('step'));
  $('replay-run').addEventListener('click', () => replayAction('run'));
  $('replay-stop').addEventListener('click', () => replayAction('stop'));
  refreshSession();
}

// refreshSession reads the recording's and the replay's state again.
export function refreshSession() {
  refreshRecording();
  refreshReplay();
}

// resetSession forgets what the page showed of another run of the simulator (its recording, its
// replay, their messages) and reads this run's.
export function resetSession() {
  for (const id of ['record-status', 'replay-status', 'session-error']) setText($(id), '');
  session.recording = null;
  session.replay = null;
  session.busy = false;
  refreshSession();
}

// sessionSawSnapshot follows a snapshot drawn: only a running recording's step count changes with
// the watch.
export function sessionSawSnapshot() {
  if (session.recording && session.recording.recording) refreshRecordingSoon();
}

// The page records the session into the simulator's memory (the same scenario format as
// --record), offers the last recording for download, and replays a loaded scenario file step by
// step while the watch is drawn from the snapshots as usual. File contents reach the page as text.

const session = {
  recording: null,
  replay: null,
  busy: false, // a step or run is under way
};

let recordingTimer = null;
function refreshRecordingSoon() {
  if (recordingTimer) return;
  recordingTimer = setTimeout(() => { recordingTimer = null; refreshRecording(); }, 300);
}

function refreshRecording() {
  held.api.get('/api/recording').then(renderRecording).catch(() => {});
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
  if (status.available) showDownload(link);
}

// showDownload points the link at the last recording's file, as the transport offers it.
function showDownload(link) {
  held.fileUrl(RECORDING_FILE).then((address) => {
    if (link.getAttribute('href') !== address) link.setAttribute('href', address);
  }).catch((e) => { setText($('session-error'), e.message); });
}

function toggleRecording() {
  setText($('session-error'), '');
  const recording = Boolean(session.recording && session.recording.recording);
  held.api.post('/api/recording', { action: recording ? 'stop' : 'start' })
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
    const says = stepSentence(step);
    item.appendChild(el('span', 'replay-do', step.comment ? `${step.comment}: ${says}` : says));
    item.title = String(step.do); // the step as the simulator's log names it
    // The screen the step ended on, as the replay keeps it for every step run (a run's too).
    if (typeof step.screen === 'string') {
      item.dataset.screen = step.screen;
      item.appendChild(el('span', 'replay-screen', `→ ${step.screen || 'no screen'}`));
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
  return held.api.get('/api/replay').then(renderReplay).catch(() => {});
}

// stepSentence is a step in plain words ("tap “Clock Out” on Kestrava"), as the simulator says it.
function stepSentence(step) {
  return String(step.says || step.do);
}

// A step's report (a run's: its last step's, with "ran"): whether it passed, and the watch after.
function noteReport(report) {
  if (report.snapshot) renderSnapshot(report.snapshot);
  const total = session.replay && session.replay.steps ? session.replay.steps.length : 0;
  const ran = Number(report.ran) > 1 ? `Ran ${report.ran} steps. ` : '';
  setText($('replay-status'), report.passed
    ? `${ran}Step ${report.step} of ${total} passed: ${stepSentence(report)}${report.finished ? ' (the last)' : ''}`
    : `${ran}Step ${report.step} of ${total} failed: ${report.error} (${stepSentence(report)})`);
}

function replayAction(action) {
  setText($('session-error'), '');
  session.busy = true;
  $('replay-step').disabled = true;
  $('replay-run').disabled = true;
  return held.api.post('/api/replay', { action })
    .then((answer) => {
      if (action === 'stop') {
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
    if (file.size > held.maxScenario) {
      throw new Error(`larger than the ${mebibytes(held.maxScenario)} MiB the simulator replays from the page: replay it with kestrava-sim --script`);
    }
    const text = await file.text();
    try {
      JSON.parse(text);
    } catch (e) {
      throw new Error(`not JSON: ${e.message}`);
    }
    // The text goes as it is (one JSON value, checked above), so that the simulator reads the
    // scenario as it reads a --script file: 1.0 stays a real, which this page's JSON would lose.
    const state = await held.api.postText('/api/replay', `{"scenario": ${text}}`);
    renderReplay(state);
    setText($('replay-status'), `Loaded ${file.name}: ${(state.steps || []).length} steps.`);
  } catch (e) {
    setText($('session-error'), `${file.name}: ${e.message}`);
  } finally {
    input.value = ''; // the same file can be loaded again
  }
}
