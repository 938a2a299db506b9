// The simulator page's start when the simulator serves it: the page on the server's transport.
import { startPage } from './page.js';
import { serverTransport } from './server_transport.js';

startPage(serverTransport());
