// What the link is doing, read from the inspector's lines: each request the watch sent and not yet
// answered, with its age, and the recent ones that were answered late or never, in plain words.
// No page in it: link_strip.js draws it.

// The watch gives up on a request after 10 s (its reply time-out).
export const NO_ANSWER_MS = 10000;
// A reply later than this is called late.
export const LATE_MS = 1000;
// How long a late or never-answered request stays listed after it ended.
export const KEPT_MS = 30000;

// requestName is what a request asks for, in the words of its body: the service call or menu
// action it names, else its first key ("GetConfig").
export function requestName(body) {
  if (!body || typeof body !== 'object') return 'a request';
  for (const key of ['ServiceCall', 'MenuAction', 'Method']) {
    if (typeof body[key] === 'string' && body[key] !== '') return body[key];
  }
  const keys = Object.keys(body);
  return keys.length ? keys[0] : 'a request';
}

// lineTime is when a line happened, by its own time (the lines kept from before the page opened
// are as old as they say), never later than now.
function lineTime(line, now) {
  const at = Date.parse(line.time);
  return Number.isFinite(at) ? Math.min(at, now) : now;
}

function seconds(ms) {
  return `${(Math.max(0, ms) / 1000).toFixed(1)} s`;
}

// LinkActivity keeps the requests by id. take(line, now) reads one inspector line (now, like every
// time here, in milliseconds since 1970, as Date.now()); entries(now)
// lists what to show, oldest first, each {id, seq, state, text}: state is 'waiting', 'late'
// (answered after LATE_MS), 'held' (the link holds it: it will be late) or 'unanswered'.
export class LinkActivity {
  constructor() {
    this.requests = new Map();
  }

  clear() {
    this.requests.clear();
  }

  take(line, now) {
    if (!line || typeof line !== 'object') return;
    const id = Number(line.id);
    if (!Number.isInteger(id) || id <= 0) return;
    if (line.kind === 'message' && line.type === 'request' && line.direction === 'watch-to-phone') {
      this.requests.set(id, {
        id, seq: line.seq, name: requestName(line.body), sentAt: lineTime(line, now), endedAt: null,
        outcome: null, heldMs: null, neverAnswered: false,
      });
      return;
    }
    const request = this.requests.get(id);
    if (!request) return;
    if (line.kind === 'link') {
      if (line.condition === 'unanswered') request.neverAnswered = true;
      else request.heldMs = Number(line.delayMs);
    } else if (line.kind === 'message' && (line.type === 'reply' || line.type === 'error') &&
               request.endedAt === null) {
      request.endedAt = lineTime(line, now);
      request.outcome = line.type;
    }
  }

  entries(now) {
    const shown = [];
    for (const [id, r] of this.requests) {
      const entry = this.entryOf(r, now);
      if (entry) shown.push(entry);
      else if (r.endedAt !== null || now - r.sentAt > NO_ANSWER_MS + KEPT_MS) this.requests.delete(id);
    }
    return shown;
  }

  entryOf(r, now) {
    const what = `${r.name} (#${r.id})`;
    const base = { id: r.id, seq: r.seq };
    if (r.endedAt !== null) {
      const took = r.endedAt - r.sentAt;
      if (took < LATE_MS || now - r.endedAt > KEPT_MS) return null;
      // The watch's own time-out ends a request the phone never answered with an error.
      if (r.outcome === 'error' && (r.neverAnswered || took >= NO_ANSWER_MS - LATE_MS)) {
        return { ...base, state: 'unanswered', text: `${what}: no answer after ${NO_ANSWER_MS / 1000} s; the watch gave up` };
      }
      const answer = r.outcome === 'error' ? 'failed' : 'answered';
      return { ...base, state: 'late', text: `${what}: ${answer} late, after ${seconds(took)}` };
    }
    const age = now - r.sentAt;
    if (age >= NO_ANSWER_MS) {
      if (age > NO_ANSWER_MS + KEPT_MS) return null;
      return { ...base, state: 'unanswered', text: `${what}: no answer after ${NO_ANSWER_MS / 1000} s` };
    }
    if (r.neverAnswered) {
      return { ...base, state: 'unanswered', text: `${what}: waiting ${seconds(age)}; the link drops it, the phone will never answer` };
    }
    if (r.heldMs !== null) {
      return { ...base, state: 'held', text: `${what}: waiting ${seconds(age)}; the link holds it for ${seconds(r.heldMs)}` };
    }
    return { ...base, state: 'waiting', text: `${what}: waiting ${seconds(age)}` };
  }
}
