// The page's transport in its in-page form: the watch compiled into the page (window.kestrava)
// answers the same API paths and bodies, and calls back with each snapshot and line; recordings
// are downloaded from blob: addresses. transport.js says what a transport is.

import { MAX_BODY } from './transport.js';

// What needs the simulator's process, by the transport's names and the watch's own, with the line
// said when the watch gives none.
const SERVER_FEATURES = [
  ['phone-socket', 'phoneLink',
    'The link to a kestrava-phone process needs the simulator: scripts/run-sim.sh -- --phone SOCKET.'],
  ['script', 'script',
    'Scenario files run without the page need the simulator: kestrava-sim --script FILE.'],
  ['lint-only', 'lintOnly',
    'The protocol check alone needs the simulator: kestrava-sim --lint-only.'],
  ['http-api', 'apiClients',
    'Other clients of the HTTP API need the simulator: this page\'s watch answers only the page.'],
];

// pageCapabilities gives the transport's features from the watch's (true, or the line saying why).
export function pageCapabilities(offered) {
  const capabilities = {};
  for (const [name, watchName, line] of SERVER_FEATURES) {
    const value = offered ? offered[watchName] : undefined;
    capabilities[name] = value === true ? true
      : (typeof value === 'string' && value !== '' ? value : line);
  }
  return capabilities;
}

// A value of the stream as the server sends it: parsed JSON (the watch may give it as text).
function parsed(value) {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value);
  } catch (e) {
    return value;
  }
}

// pageTransport runs the page on watch, the object the compiled watch defines (window.kestrava):
// ready, api(method, path, bodyText), subscribe(onEvent) and capabilities. Requests made before
// the watch has started wait for it.
export function pageTransport(watch) {
  const ready = Promise.resolve(watch.ready);
  // The blob: address last given and its text: the same file keeps its address, a newer one
  // revokes it.
  let file = { url: null, body: null };

  return {
    capabilities: pageCapabilities(watch.capabilities),
    maxBody: MAX_BODY,

    async api(method, path, bodyText) {
      await ready;
      const answer = await watch.api(method, path, bodyText);
      const json = answer && answer.json !== undefined ? answer.json : null;
      return { status: Number(answer && answer.status), json };
    },

    // The watch's stream starts with the whole watch and the kept lines and is never lost: no
    // 'error' comes (a watch that could not start is the page's start to report, app.js).
    subscribe(onEvent) {
      let subscription = null;
      let closed = false;
      ready.then(() => {
        if (closed) return;
        subscription = watch.subscribe((type, value) => {
          if (!closed) onEvent(type, type === 'open' || type === 'error' ? undefined : parsed(value));
        });
      }).catch(() => {});
      return {
        close() {
          closed = true;
          if (subscription) subscription.close();
          subscription = null;
        },
      };
    },

    // The file is asked of the watch like any answer and handed to the browser as a blob: the
    // answer's text when the watch gives it (so that 1.0 stays a real), else its JSON.
    async fileUrl(path) {
      await ready;
      const { status, json, text } = await watch.api('GET', path, undefined);
      if (status < 200 || status > 299) {
        throw new Error(json && json.error ? json.error : `the watch answered ${status}`);
      }
      const body = typeof text === 'string' ? text : `${JSON.stringify(json, null, 2)}\n`;
      if (file.body === body) return file.url;
      if (file.url) URL.revokeObjectURL(file.url);
      file = { url: URL.createObjectURL(new Blob([body], { type: 'application/json' })), body };
      return file.url;
    },
  };
}
