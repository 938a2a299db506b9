// Finds the texts on the simulator page's watch face that do not fit their control: run in the
// page (page.evaluate(findOverflows)), it gives one finding per text that is clipped or reaches
// past the watch face, named by the watch's outlet names.
//
// What counts, and why:
// - clipped: the control hides what does not fit (overflow hidden or clip, or an ellipsis) and its
//   content is wider or taller than its box;
// - overflowing: the text reaches past its control's box sideways, or past the watch face;
// - a text that wraps onto more lines is not reported: labels wrap anywhere on the page as on the
//   watch, and the screen and the alerts scroll, so a longer text costs height, not legibility.

import { inPage } from './watch_face_texts.mjs';

function findOverflowsIn(forEachWatchText) {
  const SLACK = 1; // px: sub-pixel rounding is not an overflow
  const face = document.getElementById('watch-screen');
  if (!face) return [];
  const faceBox = face.getBoundingClientRect();
  const findings = [];

  const shown = (node) => node && !node.hidden && node.getClientRects().length > 0 &&
    getComputedStyle(node).visibility !== 'hidden';

  // The box of a node's words, from its text nodes (children's own boxes aside). Spaces are left
  // out: at the end of a wrapped line they hang past the box without being seen.
  function textBox(node) {
    const rects = [];
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      for (const word of text.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(text, word.index);
        range.setEnd(text, word.index + word[0].length);
        rects.push(...[...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0));
      }
    }
    if (!rects.length) return null;
    return {
      left: Math.min(...rects.map((r) => r.left)),
      right: Math.max(...rects.map((r) => r.right)),
    };
  }

  // check looks at a control (node) and its text (held by source, the node itself by default).
  function check(node, name, source = node) {
    const text = source.textContent;
    if (!shown(node) || !text.trim()) return;
    const style = getComputedStyle(node);
    const hides = (value) => value === 'hidden' || value === 'clip';
    const wide = node.scrollWidth - node.clientWidth;
    const tall = node.scrollHeight - node.clientHeight;
    const base = { name, text };
    if ((hides(style.overflowX) || style.textOverflow === 'ellipsis') && wide > SLACK) {
      findings.push({ ...base, problem: 'clipped', needs: node.scrollWidth, has: node.clientWidth });
      return;
    }
    if (hides(style.overflowY) && tall > SLACK) {
      findings.push({ ...base, problem: 'clipped', needs: node.scrollHeight, has: node.clientHeight, axis: 'height' });
      return;
    }
    const box = node.getBoundingClientRect();
    const words = textBox(source);
    if (words && (words.right > box.right + SLACK || words.left < box.left - SLACK)) {
      findings.push({
        ...base, problem: 'overflows its control',
        needs: Math.ceil(Math.max(words.right, box.right) - Math.min(words.left, box.left)),
        has: Math.floor(box.width),
      });
      return;
    }
    const right = Math.max(box.right, words ? words.right : box.right);
    const left = Math.min(box.left, words ? words.left : box.left);
    if (right > faceBox.right + SLACK || left < faceBox.left - SLACK) {
      findings.push({
        ...base, problem: 'overflows the watch face',
        needs: Math.ceil(right - left), has: Math.floor(faceBox.width),
      });
    }
  }

  forEachWatchText((control, name, holder) => check(control, name, holder));
  return findings;
}

export const findOverflows = inPage(findOverflowsIn);

// describeOverflow words a finding for people: `menubutton3 "Commandes assi…" is clipped (needs
// 212 px, has 180)`.
export function describeOverflow(finding) {
  return `${overflowHead(finding)} (needs ${finding.needs} px, has ${finding.has})`;
}

// describeOverflowAtSizes words one text's findings at the watch sizes where it does not fit,
// each size with its widths: `menubutton1 "WWW…" overflows its control at 40mm (needs 1260 px,
// has 210), 49mm (needs 1260 px, has 270)`. atSizes: [{size, finding}], of one name, text and
// problem.
export function describeOverflowAtSizes(atSizes) {
  const where = atSizes.map(({ size, finding }) => `${size} (needs ${finding.needs} px, has ${finding.has})`);
  return `${overflowHead(atSizes[0].finding)} at ${where.join(', ')}`;
}

function overflowHead(finding) {
  const text = finding.text.replace(/\s+/g, ' ').trim();
  const quoted = text.length > 40 ? `${text.slice(0, 39)}…` : text;
  const what = finding.axis === 'height' ? ' in height' : '';
  return `${finding.name} "${quoted}" ${finding.problem === 'clipped' ? 'is clipped' : finding.problem}${what}`;
}
