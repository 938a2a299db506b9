// The simulator's page, started on a transport: the watch view, the phone panel, the inspector,
// recording and replay, and the watch on the event stream, all reaching the watch only through
// the transport (transport.js). Texts from the watch or the phone only ever reach the page
// through textContent.
import { apiClient } from './api.js';
import { applyCapabilities } from './capabilities.js';
import { initInspector } from './inspector.js';
import { initLinkStrip } from './link_strip.js';
import { initPhonePanel, refreshPhone, refreshPhoneSoon } from './phone_panel.js';
import {
  initSession, refreshSession, resetSession, sessionSawSnapshot,
} from './session.js';
import { isTransport } from './transport.js';
import { initWatchSize } from './watch_size.js';
import { initWatchStream } from './watch_stream.js';
import {
  initWatchView, onSnapshotDrawn, renderSnapshot, tickClock,
} from './watch_view.js';

// startPage wires every view to the transport and opens the event stream.
export function startPage(transport) {
  if (!isTransport(transport)) throw new Error('the page needs a transport (transport.js)');
  const api = apiClient(transport);
  applyCapabilities(document, transport.capabilities);
  onSnapshotDrawn(refreshPhoneSoon);
  onSnapshotDrawn(sessionSawSnapshot);
  initSession(api, transport);
  initWatchSize(api);
  initWatchView(api);
  initPhonePanel(api);
  initInspector();
  initLinkStrip();
  setInterval(tickClock, 1000);
  api.get('/api/snapshot').then(renderSnapshot).catch(() => {});
  refreshPhone();
  // Shown again after being hidden: the stream brings the whole watch; the panels that read
  // their state by request read it again. On a new run of the simulator (restarted under the
  // page) they read the new run's, the recording's and the replay's old messages gone.
  initWatchStream(transport, api, () => {
    refreshPhone();
    refreshSession();
  }, () => {
    refreshPhone();
    resetSession();
  });
}
