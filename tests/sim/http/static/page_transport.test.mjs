// The page's in-page transport under node, on a fake of the compiled watch (window.kestrava):
// requests wait for the watch to start, the stream's values come parsed and stop at close, the
// recording becomes a blob: address, and the features needing the simulator say why.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isTransport } from '../../../../sim/http/static/transport.js';
import { pageCapabilities, pageTransport } from '../../../../sim/http/static/page_transport.js';

// fakeWatch answers every request with answer (by path when a function) once start() is called.
function fakeWatch(answer = { status: 200, json: {} }) {
  let start;
  let fail;
  const watch = {
    sent: [],
    listeners: [],
    ready: new Promise((resolve, reject) => { start = resolve; fail = reject; }),
    start: () => start(),
    fail: (error) => fail(error),
    capabilities: { phoneLink: 'No socket in a page.', script: true },
    async api(method, path, bodyText) {
      watch.sent.push([method, path, bodyText]);
      return typeof answer === 'function' ? answer(path) : answer;
    },
    subscribe(onEvent) {
      watch.listeners.push(onEvent);
      return { close: () => { watch.listeners = watch.listeners.filter((l) => l !== onEvent); } };
    },
  };
  return watch;
}

const tick = () => new Promise((resolve) => { setImmediate(resolve); });

test('the features needing the simulator: the watch\'s line, true, or the page\'s own line', () => {
  const capabilities = pageCapabilities({ phoneLink: 'No socket in a page.', script: true, lintOnly: '' });
  assert.equal(capabilities['phone-socket'], 'No socket in a page.');
  assert.equal(capabilities.script, true);
  // Empty or missing: the page says why itself.
  assert.match(capabilities['lint-only'], /^The protocol check alone needs the simulator/);
  assert.match(capabilities['http-api'], /^Other clients of the HTTP API need the simulator/);
  assert.deepEqual(Object.keys(pageCapabilities(undefined)), ['phone-socket', 'script', 'lint-only', 'http-api']);
});

test('a request made before the watch has started waits for it, and answers as the server', async () => {
  const watch = fakeWatch({ status: 409, json: { error: 'no alert open' } });
  const transport = pageTransport(watch);
  assert.ok(isTransport(transport));
  let answer = null;
  const pending = transport.api('POST', '/api/input', '{"type":"alertButton","index":0}')
    .then((a) => { answer = a; });
  await tick();
  assert.equal(watch.sent.length, 0, 'nothing reaches the watch before it has started');
  watch.start();
  await pending;
  assert.deepEqual(watch.sent, [['POST', '/api/input', '{"type":"alertButton","index":0}']]);
  assert.deepEqual(answer, { status: 409, json: { error: 'no alert open' } });
});

test('the stream gives parsed values and nothing after close, nor from a watch that failed', async () => {
  const watch = fakeWatch();
  const transport = pageTransport(watch);
  const seen = [];
  const subscription = transport.subscribe((type, value) => seen.push([type, value]));
  watch.start();
  await tick();
  const [send] = watch.listeners;
  send('open');
  send('snapshot', '{"sequence": 4}');
  send('inspector', { kind: 'log', text: 'hello' });
  subscription.close();
  assert.equal(watch.listeners.length, 0, 'closed at the watch');
  send('snapshot', { sequence: 5 });
  assert.deepEqual(seen, [['open', undefined], ['snapshot', { sequence: 4 }],
    ['inspector', { kind: 'log', text: 'hello' }]]);

  // Closed before the watch started: never subscribed.
  const later = fakeWatch();
  pageTransport(later).subscribe(() => assert.fail('a closed stream gave an event')).close();
  later.start();
  await tick();
  assert.equal(later.listeners.length, 0);

  const broken = fakeWatch();
  const events = [];
  pageTransport(broken).subscribe((type) => events.push(type));
  broken.fail(new Error('no WebAssembly'));
  await tick();
  assert.deepEqual(events, []);
});

test('the recording is a blob: address of its text, kept while the file is the same', async () => {
  let file = { status: 200, json: [{ do: 'back' }], text: '[{"do": "back", "x": 1.0}]\n' };
  const watch = fakeWatch(() => file);
  watch.start();
  const transport = pageTransport(watch);
  const first = await transport.fileUrl('/api/recording/file');
  assert.match(first, /^blob:/);
  const response = await fetch(first);
  assert.equal(await response.text(), '[{"do": "back", "x": 1.0}]\n', 'the text as the watch gave it');
  assert.equal(await transport.fileUrl('/api/recording/file'), first);

  // Without a text the file is the JSON; a newer file gets a new address.
  file = { status: 200, json: [{ do: 'tap button menubutton1' }] };
  const second = await transport.fileUrl('/api/recording/file');
  assert.notEqual(second, first);
  assert.deepEqual(JSON.parse(await (await fetch(second)).text()), [{ do: 'tap button menubutton1' }]);

  file = { status: 404, json: { error: 'no recording has stopped yet' } };
  await assert.rejects(transport.fileUrl('/api/recording/file'), /no recording has stopped yet/);
});
