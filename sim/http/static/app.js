// The page's start: on the watch compiled into the page when it is there (the file page defines
// window.kestrava before this runs), else on the server that serves the page.
import { startPage } from './page.js';
import { pageTransport } from './page_transport.js';
import { serverTransport } from './server_transport.js';

startPage(window.kestrava ? pageTransport(window.kestrava) : serverTransport());
