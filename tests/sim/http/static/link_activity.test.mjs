// The link's activity read from inspector lines: a request waits with its age, a late answer and a
// request never answered stay listed a while in words, a quick answer is not listed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  KEPT_MS, LinkActivity, NO_ANSWER_MS, requestName,
} from '../../../../sim/http/static/link_activity.js';

const T0 = Date.parse('2027-01-05T10:00:00.000Z');
const at = (ms) => new Date(T0 + ms).toISOString();
const request = (id, ms, body) => ({
  seq: id * 10, time: at(ms), kind: 'message', direction: 'watch-to-phone', type: 'request', id, body,
});
const answer = (id, ms, type = 'reply') => ({
  seq: id * 10 + 1, time: at(ms), kind: 'message', direction: 'phone-to-watch', type, id, body: {},
});

test('each request in flight, then late, failed late or never answered', () => {
  const a = new LinkActivity();
  a.take(request(1, 0, { ServiceCall: 'GetServiceOrders' }), T0);
  a.take(request(2, 0, { GetConfig: 'getdata' }), T0);
  a.take(request(3, 0, { MenuAction: 'ClockOutYes' }), T0);
  a.take(request(4, 0, { MenuAction: 'GetStartedTask' }), T0);
  a.take({ seq: 12, time: at(1), kind: 'link', id: 1, condition: 'delayed', delayMs: 2100 }, T0);
  a.take({ seq: 22, time: at(1), kind: 'link', id: 2, condition: 'unanswered' }, T0);
  assert.deepEqual(a.entries(T0 + 1500).map((e) => [e.id, e.state, e.text]), [
    [1, 'held', 'GetServiceOrders (#1): waiting 1.5 s; the link holds it for 2.1 s'],
    [2, 'unanswered', 'GetConfig (#2): waiting 1.5 s; the link drops it, the phone will never answer'],
    [3, 'waiting', 'ClockOutYes (#3): waiting 1.5 s'],
    [4, 'waiting', 'GetStartedTask (#4): waiting 1.5 s'],
  ]);
  a.take(answer(1, 2100), T0 + 2100);
  a.take(answer(3, 2500, 'error'), T0 + 2500);
  a.take(answer(4, 200), T0 + 2500); // quick: listed no more
  a.take(answer(2, 10000, 'error'), T0 + 10000); // the watch's time-out
  const later = a.entries(T0 + NO_ANSWER_MS);
  assert.deepEqual(later.map((e) => [e.id, e.seq, e.state, e.text]), [
    [1, 10, 'late', 'GetServiceOrders (#1): answered late, after 2.1 s'],
    [2, 20, 'unanswered', 'GetConfig (#2): no answer after 10 s; the watch gave up'],
    [3, 30, 'late', 'ClockOutYes (#3): failed late, after 2.5 s'],
  ]);
  assert.deepEqual(a.entries(T0 + NO_ANSWER_MS + KEPT_MS + 1), [], 'all gone once old');
});

test('a request left without any answer says so after 10 s', () => {
  const a = new LinkActivity();
  a.take(request(5, 0, { MenuAction: 'ClockOutYes' }), T0);
  assert.deepEqual(a.entries(T0 + NO_ANSWER_MS + 1).map((e) => [e.state, e.text]),
    [['unanswered', 'ClockOutYes (#5): no answer after 10 s']]);
});

test('lines kept from before the page opened age by their own time; others are ignored', () => {
  const a = new LinkActivity();
  a.take(request(7, 0, {}), T0 + 4000);
  a.take({ seq: 1, time: at(0), kind: 'log', text: 'hello' }, T0 + 4000);
  a.take(answer(8, 0), T0 + 4000); // a reply to a request never seen
  a.take({ ...request(9, 0), id: undefined }, T0 + 4000);
  assert.deepEqual(a.entries(T0 + 4000).map((e) => e.text), ['a request (#7): waiting 4.0 s']);
});

test('requestName', () => {
  assert.equal(requestName({ ServiceCall: 'GetServiceOrders', Page: 2 }), 'GetServiceOrders');
  assert.equal(requestName({ GetConfig: 'getdata' }), 'GetConfig');
  assert.equal(requestName({ MenuAction: '' , Other: 1 }), 'MenuAction');
  assert.equal(requestName(null), 'a request');
});
