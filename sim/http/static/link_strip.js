// The strip under the watch: what the link is doing (link_activity.js), each entry a link to its
// request's line in the inspector. It shows around the watch what the watch itself may not.
import { $, el, setText } from './dom.js';
import {
  lineAnchor, onLineDrawn, onLinesForgotten, showLine,
} from './inspector.js';
import { LinkActivity } from './link_activity.js';

const activity = new LinkActivity();
let ticking = null;

export function initLinkStrip() {
  onLineDrawn((line) => {
    activity.take(line, Date.now());
    draw();
  });
  // A new run of the simulator numbers its requests from 1 again: the old run's are forgotten.
  onLinesForgotten(clearLinkStrip);
  $('link-activity').addEventListener('click', (event) => {
    const link = event.target.closest('a[data-seq]');
    if (!link) return;
    event.preventDefault();
    if (!showLine(Number(link.dataset.seq))) link.title = 'That line is no longer in the inspector';
  });
}

// clearLinkStrip forgets every request (the watch the page draws started again).
function clearLinkStrip() {
  activity.clear();
  draw();
}

function draw() {
  const entries = activity.entries(Date.now());
  const list = $('link-activity-list');
  $('link-activity').dataset.count = String(entries.length);
  setText($('link-activity-summary'), entries.length === 0 ? 'No request waiting for the phone.' : '');
  while (list.children.length > entries.length) list.lastElementChild.remove();
  entries.forEach((entry, index) => {
    let item = list.children[index];
    if (!item) {
      item = list.appendChild(el('li'));
      item.appendChild(el('a'));
    }
    const link = item.firstElementChild;
    item.dataset.state = entry.state;
    item.dataset.request = String(entry.id);
    link.href = `#${lineAnchor(entry.seq)}`;
    link.dataset.seq = String(entry.seq);
    setText(link, entry.text);
  });
  // Ages move on while anything is listed; nothing to do while nothing is.
  if (entries.length && !ticking) ticking = setInterval(draw, 500);
  else if (!entries.length && ticking) {
    clearInterval(ticking);
    ticking = null;
  }
}
