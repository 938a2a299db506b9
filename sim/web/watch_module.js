// The watch module's surface in the page, window.kestrava (globalThis.kestrava under node): the
// module's few exported functions wrapped once, so that the page never reaches into its memory.
// Linked after the module's own code (--post-js); docs/web.md ("The watch's surface in the page")
// describes it.

(function () {
  // What a page opened from a file cannot do, each with the one line saying why.
  const capabilities = {
    phoneLink: 'The phone link to a separate kestrava-phone needs the simulator run as a program ' +
      '(kestrava-sim --phone); this page has the phone in the page.',
    script: 'Scripts given with --script run in the simulator program; here, load a scenario ' +
      'into the replay instead.',
    lintOnly: 'The browserless protocol check (--lint-only) runs in the simulator program; the ' +
      'inspector here checks the traffic as it goes.',
    apiClients: 'Other programs reach the watch through the simulator program\'s HTTP API; in ' +
      'this page only its own script can (kestrava.api).',
  };

  let startedOk;
  let startedFail;
  const ready = new Promise((resolve, reject) => {
    startedOk = resolve;
    startedFail = reject;
  });
  // The module calls back into these (watch_module_main.cc).
  const requests = new Map();
  const subscribers = new Map();
  let nextRequest = 1;

  Module.kestravaStarted = (ok, message) => {
    if (ok) startedOk(); else startedFail(new Error('The watch did not start: ' + message));
  };
  Module.kestravaAnswered = (request, status, body) => {
    const answer = requests.get(request);
    if (!answer) return;
    requests.delete(request);
    let json = null;
    try {
      json = JSON.parse(body);
    } catch (e) {
      json = null; // not JSON: the API client says what status came
    }
    // Resolved after the module's call has returned, never inside it.
    answer({ status, json });
  };
  Module.kestravaEvent = (subscriber, type, value) => {
    const onEvent = subscribers.get(subscriber);
    if (!onEvent) return;
    const parsed = JSON.parse(value);
    // Heard after the module's call has returned, so a listener may call into the watch.
    queueMicrotask(() => {
      if (subscribers.get(subscriber) === onEvent) onEvent(type, type === 'open' ? undefined : parsed);
    });
  };

  // withText calls fn with text copied into the module's memory (0 for none) and frees it after.
  function withText(text, fn) {
    if (text === undefined || text === null) return fn(0);
    const size = lengthBytesUTF8(text) + 1;
    const pointer = _malloc(size);
    try {
      stringToUTF8(text, pointer, size);
      return fn(pointer);
    } finally {
      _free(pointer);
    }
  }

  function api(method, path, bodyText) {
    return ready.then(() => new Promise((resolve) => {
      const request = nextRequest++;
      requests.set(request, resolve);
      withText(String(method), (m) => withText(String(path), (p) => withText(
        bodyText === undefined ? undefined : String(bodyText),
        (b) => _kestrava_api(request, m, p, b))));
    }));
  }

  function subscribe(onEvent) {
    let subscriber = 0;
    let closed = false;
    ready.then(() => {
      if (closed) return;
      subscriber = _kestrava_subscribe();
      if (subscriber) subscribers.set(subscriber, onEvent);
    }, () => {
      if (!closed) queueMicrotask(() => onEvent('error'));
    });
    return {
      close() {
        closed = true;
        if (!subscriber) return;
        subscribers.delete(subscriber);
        _kestrava_unsubscribe(subscriber);
      },
    };
  }

  globalThis.kestrava = Object.freeze({ ready, api, subscribe, capabilities: Object.freeze(capabilities) });
})();
