// The watch on the transport's event stream: whole snapshots and patches drawn on the face,
// inspector lines and sizes handed to their views, the connection's state shown, and the stream
// held only while the page is shown.
import { $ } from './dom.js';
import { afterPatch } from './json_patch.js';
import { addLine, drawLinesWhenQuiet } from './inspector.js';
import { refreshClockZone, renderSnapshot } from './watch_view.js';
import { showSentSize } from './watch_size.js';

// The stream sends the watch whole when it starts and as patches after that, each from the
// snapshot it sent before (json_patch.js); a patch that does not start from the snapshot held
// here is not applied: the page asks for the whole watch and goes on from there.
const stream = {
  transport: null,
  api: null,
  subscription: null, // the open stream, or null while the page is hidden
  snapshot: null, // the snapshot the stream last gave
  catchingUp: false,
  onReopen: () => {},
};

// initWatchStream opens the stream and keeps it open exactly while the page is shown. A hidden
// page (a tab in the background, a page kept in the back/forward cache) draws nothing, and a held
// stream would take one of the simulator's stream places and one of the browser's few connections
// to it, and be counted as an open page; so it closes its stream, and opens it again when shown,
// the new stream starting with the whole watch. onReopen is called then, for the views that read
// their state by request.
export function initWatchStream(transport, api, onReopen) {
  stream.transport = transport;
  stream.api = api;
  stream.onReopen = onReopen;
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
      if (!held || Number(snapshot.sequence) > Number(held.sequence)) takeStreamSnapshot(snapshot);
    })
    .catch(() => {}) // the next patch, or the stream's reconnection, tries again
    .finally(() => { stream.catchingUp = false; });
}
