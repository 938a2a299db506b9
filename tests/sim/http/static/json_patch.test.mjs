// The page's JSON patch module under node: RFC 6902 add, remove and replace on a snapshot, what
// does not fit, and the rule for a patch that does not start from the snapshot held.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { afterPatch, patched } from '../../../../sim/http/static/json_patch.js';

const snapshot = () => ({
  sequence: 41,
  active: 1,
  stack: [
    { identifier: 'Home', busy: false, objects: [{ name: 'a' }] },
    { identifier: 'Kestrava', busy: true, objects: [{ name: 'menubutton1', title: 'Clock In' }] },
  ],
  'a/b': 1,
  'm~n': 2,
});

test('operations that fit give the snapshot they describe', () => {
  const cases = [
    ['replace a member', [{ op: 'replace', path: '/stack/1/busy', value: false }],
      (s) => { s.stack[1].busy = false; }],
    ['add a member', [{ op: 'add', path: '/alert', value: { title: 'Hi' } }],
      (s) => { s.alert = { title: 'Hi' }; }],
    ['add over a member', [{ op: 'add', path: '/active', value: 0 }], (s) => { s.active = 0; }],
    ['remove a member', [{ op: 'remove', path: '/stack/0/busy' }], (s) => { delete s.stack[0].busy; }],
    ['insert into an array', [{ op: 'add', path: '/stack/1/objects/0', value: { name: 'x' } }],
      (s) => { s.stack[1].objects.unshift({ name: 'x' }); }],
    ['append at the end by index', [{ op: 'add', path: '/stack/2', value: { identifier: 'T' } }],
      (s) => { s.stack.push({ identifier: 'T' }); }],
    ['append with -', [{ op: 'add', path: '/stack/-', value: { identifier: 'T' } }],
      (s) => { s.stack.push({ identifier: 'T' }); }],
    ['remove from an array', [{ op: 'remove', path: '/stack/0' }], (s) => { s.stack.shift(); }],
    ['replace in an array', [{ op: 'replace', path: '/stack/0/objects/0', value: { name: 'b' } }],
      (s) => { s.stack[0].objects[0] = { name: 'b' }; }],
    ['escaped keys', [{ op: 'replace', path: '/a~1b', value: 3 }, { op: 'remove', path: '/m~0n' }],
      (s) => { s['a/b'] = 3; delete s['m~n']; }],
    ['in order, each on the result before', [
      { op: 'remove', path: '/stack/0' },
      { op: 'replace', path: '/stack/0/busy', value: false },
      { op: 'replace', path: '/sequence', value: 42 },
    ], (s) => { s.stack.shift(); s.stack[0].busy = false; s.sequence = 42; }],
    ['the whole document', [{ op: 'replace', path: '', value: { sequence: 1 } }],
      (s) => { for (const key of Object.keys(s)) delete s[key]; s.sequence = 1; }],
    ['none', [], () => {}],
  ];
  for (const [name, operations, change] of cases) {
    const expected = snapshot();
    change(expected);
    assert.deepEqual(patched(snapshot(), operations), expected, name);
  }
});

test('an operation that does not fit gives null', () => {
  const cases = [
    ['not a list', { op: 'replace', path: '/active', value: 0 }],
    ['replace a missing member', [{ op: 'replace', path: '/alert', value: 1 }]],
    ['remove a missing member', [{ op: 'remove', path: '/alert' }]],
    ['through a missing member', [{ op: 'add', path: '/alert/title', value: 'x' }]],
    ['through a number', [{ op: 'add', path: '/active/x', value: 1 }]],
    ['an index past the end', [{ op: 'replace', path: '/stack/2', value: {} }]],
    ['an insert past the end', [{ op: 'add', path: '/stack/3', value: {} }]],
    ['remove with -', [{ op: 'remove', path: '/stack/-' }]],
    ['an index with a leading zero', [{ op: 'replace', path: '/stack/01', value: {} }]],
    ['a negative index', [{ op: 'remove', path: '/stack/-1' }]],
    ['a pointer without its slash', [{ op: 'replace', path: 'active', value: 0 }]],
    ['no pointer', [{ op: 'replace', value: 0 }]],
    ['the prototype', [{ op: 'add', path: '/__proto__/polluted', value: 1 }]],
    ['an operation this stream never sends', [{ op: 'move', from: '/active', path: '/x' }]],
    ['an unknown operation', [{ op: 'frobnicate', path: '/active' }]],
    ['remove the whole document', [{ op: 'remove', path: '' }]],
    ['a good one then a bad one', [
      { op: 'replace', path: '/active', value: 0 }, { op: 'remove', path: '/alert' }]],
  ];
  for (const [name, operations] of cases) {
    assert.equal(patched(snapshot(), operations), null, name);
  }
  assert.equal({}.polluted, undefined);
});

test('the snapshot patched is left as it was, and what did not change is shared', () => {
  const before = snapshot();
  const after = patched(before, [{ op: 'replace', path: '/stack/1/busy', value: false },
    { op: 'add', path: '/stack/1/objects/-', value: { name: 'b' } }]);
  assert.deepEqual(before, snapshot(), 'the snapshot held is untouched');
  assert.equal(after.stack[0], before.stack[0], 'an unchanged screen is the same object');
  assert.notEqual(after.stack[1], before.stack[1]);
  assert.equal(after.stack[1].objects[0], before.stack[1].objects[0]);
  // A failed patch leaves it untouched too.
  patched(before, [{ op: 'remove', path: '/stack/0' }, { op: 'remove', path: '/nothing' }]);
  assert.deepEqual(before, snapshot());
});

test('a patch applies only to the snapshot it starts from', () => {
  const held = snapshot();
  const step = [{ op: 'replace', path: '/sequence', value: 42 },
    { op: 'replace', path: '/active', value: 0 }];
  const cases = [
    ['from the snapshot held', { from: 41, sequence: 42, patch: step }, 'next'],
    ['from one before it: one was missed', { from: 40, sequence: 42, patch: step }, 'missed'],
    ['from one after it', { from: 43, sequence: 44, patch: step }, 'missed'],
    ['to a snapshot held already', { from: 40, sequence: 41, patch: step }, 'held'],
    ['to an older one', { from: 39, sequence: 40, patch: step }, 'held'],
    ['that does not fit', { from: 41, sequence: 42, patch: [{ op: 'remove', path: '/x' }] }, 'missed'],
    ['that does not make the sequence it names', { from: 41, sequence: 43, patch: step }, 'missed'],
    ['with numbers as texts', { from: '41', sequence: '42', patch: step }, 'next'],
  ];
  for (const [name, change, kind] of cases) {
    const next = afterPatch(held, change);
    assert.equal(next.kind, kind, name);
    if (kind === 'next') assert.deepEqual(next.snapshot, { ...snapshot(), sequence: 42, active: 0 });
  }
  assert.equal(afterPatch(null, { from: 0, sequence: 1, patch: [] }).kind, 'missed',
    'with no snapshot held, the page asks for the whole watch');
  assert.deepEqual(held, snapshot());
});
