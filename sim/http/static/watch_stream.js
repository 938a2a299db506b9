// The watch on the transport's event stream: whole snapshots and patches drawn on the face,
// inspector lines and sizes handed to their views, the connection's state shown, and the stream
// held only while the page is shown.
import { $ } from './dom.js';
import { afterPatch } from './json_patch.js';
import { addLine, drawLinesWhenQuiet, resetInspector } from './inspector.js';
import { forgetWatch, refreshClockZone, renderSnapshot } from './watch_view.js';
import { showSentSize } from './watch_size.js';

// The stream sends the watch whole when it starts and as patches after that, each from the
// snapshot it sent before (json_patch.js); a patch that does not start from the snapshot held
// here is not applied: the page asks for the whole watch and goes on from there.
//
// Every snapshot names the simulator's run ("run"). A whole snapshot of another run than the one
// held (the simulator was stopped and started again, and the stream reconnected to it) starts the
// page afresh: the watch is drawn from it whatever its sequence, the inspector's lines and the
// other views' state are those of the new run, and the header says once that it restarted.
const stream = {
  transport: null,
  api: null,
  subscription: null, // the open stream, or null while the page is hidden
  snapshot: null, // the snapshot the stream last gave
  run: null, // the run the held snapshot came from
  catchingUp: false,
  onReopen: () => {},
  onNewRun: () => {},
};

// initWatchStream opens the stream and keeps it open exactly while the page is shown. A hidden
// page (a tab in the background, a page kept in the back/forward cache) draws nothing, and a held
// stream would take one of the simulator's stream places and one of the browser's few connections
// to it, and be counted as an open page; so it closes its stream, and opens it again when shown,
// the new stream starting with the whole watch. onReopen is called then, for the views that read
// their state by request; onNewRun when the stream reaches a new run of the simulator, for the
// views to forget the old one's state and read the new one's.
export function initWatchStream(transport, api, onReopen, onNewRun = () => {}) {
  stream.transport = transport;
  stream.api = api;
  stream.onReopen = onReopen;
  stream.onNewRun = onNewRun;
  // pagehide comes when the page is put in the back/forward cache (persisted) or unloaded;
  // pageshow with persisted when it is taken out of the cache. visibilitychange covers a tab
  // hidden and shown again, and comes around both.
  window.addEventListener('pagehide', closeStream);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) reopenStream();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') closeStream();
    else reopenStream();
  });
  if (document.visibilityState !== 'hidden') openStream();
}

function openStream() {
  if (stream.subscription) return;
  stream.subscription = stream.transport.subscribe(onStreamEvent);
}

function closeStream() {
  if (!stream.subscription) return;
  stream.subscription.close();
  stream.subscription = null;
  showConnection('paused', 'paused while hidden');
}

function reopenStream() {
  if (stream.subscription) return;
  showConnection('connecting', 'connecting…');
  openStream();
  stream.onReopen();
}

function showConnection(state, text) {
  const status = $('connection');
  status.dataset.state = state;
  status.textContent = text;
}

function onStreamEvent(type, value) {
  switch (type) {
    case 'open':
      showConnection('live', 'live');
      refreshClockZone(); // the simulator may have been restarted with another zone
      break;
    case 'error':
      showConnection('offline', 'reconnecting…');
      break;
    case 'snapshot': takeStreamSnapshot(value); break;
    case 'patch': takePatch(value); break;
    case 'inspector': addLine(value); break;
    case 'size': showSentSize(value); break;
    default: break;
  }
}

function takeStreamSnapshot(snapshot) {
  if (snapshot && typeof snapshot.run === 'string') followRun(snapshot.run);
  stream.snapshot = snapshot;
  renderSnapshot(snapshot);
  drawLinesWhenQuiet();
}

function takePatch(change) {
  const next = afterPatch(stream.snapshot, change);
  if (next.kind === 'next') takeStreamSnapshot(next.snapshot);
  else if (next.kind === 'missed') catchUp();
}

function catchUp() {
  if (stream.catchingUp) return;
  stream.catchingUp = true;
  stream.api.get('/api/snapshot')
    .then((snapshot) => {
      const held = stream.snapshot;
      if (!held || snapshot.run !== held.run ||
          Number(snapshot.sequence) > Number(held.sequence)) takeStreamSnapshot(snapshot);
    })
    .catch(() => {}) // the next patch, or the stream's reconnection, tries again
    .finally(() => { stream.catchingUp = false; });
}

// followRun notes the run a whole snapshot came from; another than the one held is a restarted
// simulator, and what the page showed of the old run goes.
function followRun(run) {
  const before = stream.run;
  stream.run = run;
  if (before === null || before === run) return;
  forgetWatch();
  resetInspector();
  stream.onNewRun();
  showConnection('live', 'live: the simulator restarted, and the page follows its new run');
}
