// The page's one seam to the watch: a transport. The views never fetch or listen themselves; they
// get the API client (api.js) and the event stream (watch_stream.js), both built on a transport.
//
// A transport is an object with:
//   api(method, path, bodyText)  one request of the simulator's HTTP API (docs/simulator.md): the
//                                body as JSON text (so that 1.0 stays a real), undefined for a GET;
//                                a promise of {status, json} (json null when the answer is not
//                                JSON), rejected only when the request could not be made
//   subscribe(onEvent)           opens the event stream and gives {close()}; onEvent(type, value)
//                                with the stream's events ("snapshot", "patch", "inspector",
//                                "size", each with its value parsed) and 'open' / 'error' when
//                                the stream goes live or is lost; a new stream starts with the
//                                whole watch and the kept inspector lines
//   fileUrl(path)                a promise of an address the page can link to for downloading
//                                the file the API serves at path (the recording)
//   capabilities                 the features it offers, by name: true, or the one line that says
//                                why it is missing ('phone-socket', 'script', 'lint-only',
//                                'http-api'; capabilities.js hides what needs a missing one)
//   maxBody                      the largest request body it takes, in bytes (Infinity for none):
//                                a scenario loaded for replay's (the other routes take less)
//
// The server form is server_transport.js (fetch and EventSource). A form that runs the watch in
// the page gives the same paths and JSON bodies through calls into the watch and a callback per
// snapshot.

// The most a transport takes in a request, as the simulator does (a scenario loaded for replay:
// 8 MiB and room for what holds it; other requests, 1 MiB).
export const MAX_BODY = 8 * 1024 * 1024 + 64 * 1024;

// isTransport is true for an object with the transport's shape.
export function isTransport(transport) {
  return Boolean(transport) && typeof transport.api === 'function' &&
    typeof transport.subscribe === 'function' && typeof transport.fileUrl === 'function' &&
    typeof transport.capabilities === 'object' && transport.capabilities !== null;
}
