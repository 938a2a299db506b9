// JSON patches (RFC 6902: add, remove and replace) applied to the watch's snapshots, and the rule
// for a patch that does not start from the snapshot held. Pure: no page, no network.

// afterPatch says what a "patch" event ({from, sequence, patch}) does to the snapshot held:
//   {kind: 'held'}               it makes a snapshot no newer than the one held: nothing to do
//   {kind: 'next', snapshot}     it applied: the new snapshot
//   {kind: 'missed'}             it does not start from the snapshot held (one was missed) or does
//                                not fit it: ask for the whole watch and go on from there
export function afterPatch(held, change) {
  if (held && Number(change.sequence) <= Number(held.sequence)) return { kind: 'held' };
  const next = held && Number(change.from) === Number(held.sequence)
    ? patched(held, change.patch) : null;
  if (!next || Number(next.sequence) !== Number(change.sequence)) return { kind: 'missed' };
  return { kind: 'next', snapshot: next };
}

// patched gives the snapshot with the operations applied, or null when one does not fit it. The
// snapshot itself is left as it is: the objects on each operation's path are copied, the rest
// are shared with it, so that the drawing finds the objects that did not change as drawn.
export function patched(snapshot, operations) {
  if (!Array.isArray(operations)) return null;
  const copies = new Set();
  const copy = (value) => {
    const made = Array.isArray(value) ? value.slice() : { ...value };
    copies.add(made);
    return made;
  };
  let root = copy(snapshot);
  for (const operation of operations) {
    const path = pointerTokens(operation && operation.path);
    if (!path) return null;
    const { op, value } = operation;
    if (path.length === 0) {
      if (op !== 'add' && op !== 'replace') return null;
      root = value;
      continue;
    }
    let parent = root;
    for (const token of path.slice(0, -1)) {
      const key = Array.isArray(parent) ? arrayIndex(token, parent.length - 1) : token;
      if (key === null || !Object.prototype.hasOwnProperty.call(parent, key)) return null;
      const child = parent[key];
      if (child === null || typeof child !== 'object') return null;
      parent = copies.has(child) ? child : (parent[key] = copy(child));
    }
    const last = path[path.length - 1];
    if (Array.isArray(parent)) {
      const at = op === 'add' && last === '-' ? parent.length
        : arrayIndex(last, op === 'add' ? parent.length : parent.length - 1);
      if (at === null) return null;
      if (op === 'add') parent.splice(at, 0, value);
      else if (op === 'remove') parent.splice(at, 1);
      else if (op === 'replace') parent[at] = value;
      else return null;
    } else {
      const present = Object.prototype.hasOwnProperty.call(parent, last);
      if (op === 'add' || (op === 'replace' && present)) parent[last] = value;
      else if (op === 'remove' && present) delete parent[last];
      else return null;
    }
  }
  return root;
}

// pointerTokens reads a JSON pointer ("/stack/2/busy") into its tokens, or null.
function pointerTokens(pointer) {
  if (pointer === '') return [];
  if (typeof pointer !== 'string' || !pointer.startsWith('/')) return null;
  const tokens = pointer.slice(1).split('/').map((t) => t.replace(/~1/g, '/').replace(/~0/g, '~'));
  return tokens.includes('__proto__') ? null : tokens;
}

// arrayIndex reads an array index token no greater than max, or null.
function arrayIndex(token, max) {
  if (!/^(0|[1-9][0-9]*)$/.test(token)) return null;
  const index = Number(token);
  return index <= max ? index : null;
}
