// A stand-in for the watch compiled to WebAssembly, for testing the file page without it: the
// same window.kestrava (ready, api, subscribe, capabilities), answered by a running simulator whose
// address the page is given as ?sim=http://127.0.0.1:PORT (chromium started without web security,
// since a file:// page may not otherwise call it). Only tests/browser/run.sh builds a page with it.
(() => {
  const simulator = new URLSearchParams(window.location.search).get('sim');
  const needs = (what) => `${what} needs the simulator (scripts/run-sim.sh).`;
  window.kestrava = {
    ready: simulator ? Promise.resolve() : Promise.reject(new Error('no ?sim= address')),
    capabilities: {
      phoneLink: needs('The link to a kestrava-phone process'),
      script: needs('Running a scenario file without the page (--script)'),
      lintOnly: needs('The protocol check alone (--lint-only)'),
      apiClients: needs('Another client of the HTTP API'),
    },
    async api(method, path, bodyText) {
      const init = bodyText === undefined ? { method }
        : { method, headers: { 'Content-Type': 'application/json' }, body: bodyText };
      const response = await fetch(new URL(path, simulator), init);
      let json = null;
      try {
        json = await response.json();
      } catch (e) {
        json = null;
      }
      return { status: response.status, json };
    },
    // Whole snapshots only, as the compiled watch sends them.
    subscribe(onEvent) {
      const events = new EventSource(new URL('/api/events', simulator));
      events.addEventListener('open', () => onEvent('open'));
      for (const type of ['snapshot', 'inspector', 'size']) {
        events.addEventListener(type, (event) => onEvent(type, JSON.parse(event.data)));
      }
      return { close: () => events.close() };
    },
  };
})();
