// The page's start: on the watch compiled into the page when it is there (the file page defines
// window.kestrava before this runs), else on the server that serves the page.
import { $ } from './dom.js';
import { startPage } from './page.js';
import { pageTransport } from './page_transport.js';
import { serverTransport } from './server_transport.js';

const watch = window.kestrava;
if (watch) {
  startPage(pageTransport(watch));
  // A watch that cannot start (a browser without WebAssembly, say) will not come back: say so in
  // place of the connection's state.
  Promise.resolve(watch.ready).catch((error) => {
    const status = $('connection');
    status.dataset.state = 'offline';
    status.textContent = `the watch did not start: ${error && error.message ? error.message : error}`;
  });
} else {
  startPage(serverTransport());
}
