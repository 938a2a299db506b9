// The watch module under node, as a page's script uses it: window.kestrava's api() answers the
// server's paths with its statuses and errors, subscribe() gives the stream's events, and the
// settings go to the page's localStorage (a stand-in here).
// Usage: node watch_module_test.mjs <kestrava_watch.js> <scenario folder>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const [modulePath, scenarios] = process.argv.slice(2);

// localStorage as a page has it, in memory.
const stored = new Map();
globalThis.localStorage = {
  getItem: (key) => (stored.has(key) ? stored.get(key) : null),
  setItem: (key, value) => stored.set(key, String(value)),
  removeItem: (key) => stored.delete(key),
  key: (index) => [...stored.keys()][index] ?? null,
  get length() { return stored.size; },
};
globalThis.window = globalThis;
await import(pathToFileURL(modulePath).href);
const { kestrava } = window;

// The watch as the stream last told it, and a way to wait for a screen.
let latest = null;
const heard = [];
const stream = kestrava.subscribe((type, value) => {
  heard.push(type);
  if (type === 'snapshot') latest = value;
});
function identifiers(snapshot) {
  return snapshot.stack.map((screen) => screen.identifier);
}
async function until(what, test, limitMs = 10000) {
  const end = Date.now() + limitMs;
  while (!(latest && test(latest))) {
    if (Date.now() > end) assert.fail(`waited for ${what}; the watch shows ${JSON.stringify(latest)}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return latest;
}
const post = (path, body) => kestrava.api('POST', path, JSON.stringify(body));

test('the surface is there at once and says what the file cannot do', () => {
  assert.ok(kestrava.ready instanceof Promise);
  for (const name of ['phoneLink', 'script', 'lintOnly', 'apiClients']) {
    assert.equal(typeof kestrava.capabilities[name], 'string', name);
  }
});

test('the watch starts on the home screen and reaches the menu', async () => {
  await kestrava.ready;
  const first = await kestrava.api('GET', '/api/snapshot');
  assert.equal(first.status, 200);
  assert.equal(first.json.stack[0].identifier, 'Home');
  await until('the menu', (s) => identifiers(s).join() === 'Home,Kestrava');
  assert.deepEqual(heard.slice(0, 2), ['open', 'snapshot']);
});

test('a tap changes the watch and the orders come with the phone page', async () => {
  const tapped = await post('/api/input', { type: 'tapButton', button: 'menubutton3' });
  assert.equal(tapped.status, 200, JSON.stringify(tapped.json));
  assert.deepEqual(identifiers(tapped.json.snapshot), ['Home', 'Kestrava', 'AssignedOrders']);
  const shown = await until('the orders list', (s) => {
    const top = s.stack.at(-1);
    return top.identifier === 'AssignedOrders' && !top.busy &&
      top.objects.some((o) => o.name === 'OrderTable' && !o.hidden && o.rows.length > 0);
  });
  assert.ok(shown.sequence > tapped.json.snapshot.sequence);
  const back = await post('/api/input', { type: 'back' });
  assert.equal(back.status, 200);
});

test('bad requests get the server\'s errors', async () => {
  const cases = [
    ['POST', '/api/input', '{type: back}', 400, 'the body is not valid JSON'],
    ['POST', '/api/input', '{"type": "swipe"}', 400, '"type" must be one of'],
    ['POST', '/api/input', undefined, 415, 'Content-Type: application/json'],
    ['GET', '/api/nothing', undefined, 404, 'no such page or endpoint: GET /api/nothing'],
  ];
  for (const [method, path, body, status, error] of cases) {
    const answer = await kestrava.api(method, path, body);
    assert.equal(answer.status, status, `${method} ${path} ${body}`);
    assert.ok(answer.json.error.includes(error), answer.json.error);
  }
});

test('a replay with waits is answered when it ends', async () => {
  const text = readFileSync(`${scenarios}/clock_out.json`, 'utf8');
  assert.equal((await post('/api/replay', { text })).status, 200);
  const run = await post('/api/replay', { action: 'run' });
  assert.equal(run.status, 200, JSON.stringify(run.json));
  assert.equal(run.json.passed, true, JSON.stringify(run.json.error));
  assert.equal(run.json.finished, true);
  assert.equal(run.json.ran, 7);
});

test('the size goes to the subscribers and the settings to localStorage', async () => {
  const sized = await post('/api/sizes', { size: '41mm' });
  assert.deepEqual(sized.json, { size: '41mm', pages: 1 });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(heard.at(-1), 'size');
  assert.ok([...stored.keys()].some((key) => key.startsWith('kestrava.')), [...stored.keys()].join());
  stream.close();
});
