// The page's API client under node, on a fake transport: answers as values, refusals as errors in
// the API's words, and the body sent as JSON text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiClient } from '../../../../sim/http/static/api.js';

function fakeTransport(status, json) {
  const sent = [];
  return {
    sent,
    api: async (method, path, bodyText) => {
      sent.push([method, path, bodyText]);
      return { status, json };
    },
  };
}

test('requests go through the transport with their body as JSON text', async () => {
  const transport = fakeTransport(200, { snapshot: { sequence: 3 } });
  const api = apiClient(transport);
  assert.deepEqual(await api.get('/api/snapshot'), { snapshot: { sequence: 3 } });
  await api.post('/api/input', { type: 'back' });
  await api.postText('/api/replay', '{"scenario": [{"phone": {"x": 1.0}}]}');
  assert.deepEqual(transport.sent, [
    ['GET', '/api/snapshot', undefined],
    ['POST', '/api/input', '{"type":"back"}'],
    ['POST', '/api/replay', '{"scenario": [{"phone": {"x": 1.0}}]}'],
  ]);
});

test('a refusal is an error with the API\'s text, or the status when it gave none', async () => {
  const cases = [
    [409, { error: 'the button "x" is hidden' }, 'the button "x" is hidden'],
    [400, {}, 'HTTP 400'],
    [503, null, 'the simulator answered 503'],
  ];
  for (const [status, json, message] of cases) {
    await assert.rejects(apiClient(fakeTransport(status, json)).get('/api/phone'), { message },
      `${status} ${JSON.stringify(json)}`);
  }
  // An answer that is not JSON but came with 200 is taken as it was before: a value naming it.
  assert.deepEqual(await apiClient(fakeTransport(200, null)).get('/api/clock'),
    { error: 'the simulator answered 200' });
});
