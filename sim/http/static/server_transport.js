// The page's transport in its server form: the simulator's HTTP API through fetch and its event
// stream (GET /api/events?patches=1) through EventSource. transport.js says what a transport is.

import { MAX_BODY } from './transport.js';

export function serverTransport() {
  return {
    // Everything: the server runs the socket link to kestrava-phone, --script and --lint-only.
    capabilities: { 'phone-socket': true, script: true, 'lint-only': true, 'http-api': true },
    maxBody: MAX_BODY,

    async api(method, path, bodyText) {
      const init = bodyText === undefined ? {} : {
        method, headers: { 'Content-Type': 'application/json' }, body: bodyText,
      };
      const response = await fetch(path, init);
      let json = null;
      try {
        json = await response.json();
      } catch (e) {
        json = null; // not JSON: the API client says what status came
      }
      return { status: response.status, json };
    },

    // The stream starts with the current snapshot and the kept inspector lines, then goes live;
    // EventSource reconnects by itself after an error.
    subscribe(onEvent) {
      const events = new EventSource('/api/events?patches=1');
      events.addEventListener('open', () => onEvent('open'));
      events.addEventListener('error', () => onEvent('error'));
      for (const type of ['snapshot', 'patch', 'inspector', 'size']) {
        events.addEventListener(type, (event) => onEvent(type, JSON.parse(event.data)));
      }
      return { close: () => events.close() };
    },

    // The recording's file is served by the API: the link downloads it from there.
    async fileUrl(path) {
      return path;
    },
  };
}
