// The contrast of the texts on the simulator page's watch face: measureTexts runs in the page
// (page.evaluate(measureTexts)) and gives, for each text, its colour and the colour behind it as
// the page draws them; judgeContrast applies the WCAG 2 formula and its minimums (4.5:1, 3:1 for
// large text). A report only: nothing here changes a colour.

import { inPage } from './watch_face_texts.mjs';

// measureTexts measures the texts the watch face shows: the screen title, each label (each styled
// run on its own), each button's title, and while an alert is open only its title, message and
// buttons. Names are the watch's outlets, as in the overflow check ("OrderTable row 3 DataLabel
// run 2"). The colours are read with getComputedStyle, walking up from the text: the first opaque
// background lies behind it, translucent backgrounds above that are blended in, and an opacity (a
// button's alpha) blends its whole control with what lies behind it. A text drawn through a filter
// or over a background image is not measured, and says why.
function measureTextsIn(forEachWatchText) {
  const pt = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--pt')) || 1;
  const results = [];

  const shown = (node) => node && !node.hidden && node.getClientRects().length > 0 &&
    getComputedStyle(node).visibility !== 'hidden';

  // An rgb() or rgba() colour as [r, g, b, a]; null for any other form.
  function colour(value) {
    const found = /^rgba?\(([^)]*)\)$/.exec(value.trim());
    if (!found) return null;
    const parts = found[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    if (parts.length < 3 || parts.some((p) => !Number.isFinite(p))) return null;
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  }
  // over draws top (with its alpha) on an opaque colour; mix blends two opaque colours.
  const over = (top, below) => below.map((c, i) => c * (1 - top[3]) + top[i] * top[3]);
  const mix = (below, above, amount) => below.map((c, i) => c * (1 - amount) + above[i] * amount);

  // drawn gives the colour of paint (the text's colour, or nothing) on holder as the page shows
  // it: layers run from the holder (0) up to the root, each with its background and opacity.
  function drawn(layers, paint) {
    const draw = (i, backdrop) => {
      const inner = over(layers[i].background, backdrop);
      const content = i === 0 ? over(paint, inner) : draw(i - 1, inner);
      return mix(backdrop, content, layers[i].opacity);
    };
    return draw(layers.length - 1, [255, 255, 255]).map(Math.round); // the canvas is white
  }

  function measure(holder, name) {
    const text = holder.textContent;
    const style = getComputedStyle(holder);
    const base = { name, text };
    const layers = [];
    for (let at = holder; at; at = at.parentElement) {
      const s = getComputedStyle(at);
      if (s.filter !== 'none') return { ...base, why: 'drawn through a filter' };
      if (s.backgroundImage !== 'none') return { ...base, why: 'drawn over a background image' };
      const background = colour(s.backgroundColor);
      if (!background) return { ...base, why: `a background colour it cannot read: ${s.backgroundColor}` };
      layers.push({ background, opacity: Number(s.opacity) });
    }
    const ink = colour(style.color);
    if (!ink) return { ...base, why: `a text colour it cannot read: ${style.color}` };
    return {
      ...base,
      color: drawn(layers, ink),
      background: drawn(layers, [0, 0, 0, 0]),
      points: Math.round((parseFloat(style.fontSize) / pt) * 10) / 10,
      bold: Number(style.fontWeight) >= 700,
    };
  }

  // The elements that hold a control's words: the control itself, or its styled runs.
  function check(control, name) {
    if (!shown(control) || !control.textContent.trim()) return;
    const holders = [];
    const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (/\S/.test(text.data) && !holders.includes(text.parentElement)) holders.push(text.parentElement);
    }
    const runs = [...control.querySelectorAll(':scope > .run')];
    for (const holder of holders) {
      if (!shown(holder)) continue;
      const run = runs.indexOf(holder);
      results.push(measure(holder, run >= 0 ? `${name} run ${run + 1}` : name));
    }
  }

  forEachWatchText((control, name, holder) => check(holder, name));
  return results;
}

export const measureTexts = inPage(measureTextsIn);

// relativeLuminance of an sRGB colour [r, g, b] (0 to 255), as WCAG 2 defines it.
export function relativeLuminance([r, g, b]) {
  const linear = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// contrastRatio of two colours, from 1 (the same) to 21 (black and white), whichever is lighter.
export function contrastRatio(a, b) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// Large text, which needs 3:1 instead of 4.5:1: 18 points, or 14 points bold. The points are the
// watch's, the sizes the screens set (1.4 CSS pixels each on the page).
export function isLargeText(points, bold) {
  return points >= 18 || (bold && points >= 14);
}

function hex(rgb) {
  return `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

// judgeContrast turns a measured text into its report entry: the ratio (cut to two decimals, as
// contrast checkers show it, never rounded up past a minimum), the minimum it needs and whether it
// reaches it; a text that was not measured keeps its why and passes is null.
export function judgeContrast(measured) {
  if (measured.why) return { ...measured, passes: null };
  const ratio = contrastRatio(measured.color, measured.background);
  const large = isLargeText(measured.points, measured.bold);
  const required = large ? 3 : 4.5;
  return {
    ...measured,
    color: hex(measured.color),
    background: hex(measured.background),
    ratio: Math.floor(ratio * 100 + 1e-9) / 100,
    required,
    large,
    passes: ratio >= required,
  };
}

// describeContrast words an entry for people: `menubutton1 "Clock Out" 3.20:1, below 4.5:1
// (#ffffff on #6b8e23, 15 pt)`.
export function describeContrast(entry) {
  const text = entry.text.replace(/\s+/g, ' ').trim();
  const quoted = text.length > 40 ? `${text.slice(0, 39)}…` : text;
  if (entry.passes === null) return `${entry.name} "${quoted}" not measured: ${entry.why}`;
  const verdict = entry.passes ? 'reaches' : 'below';
  return `${entry.name} "${quoted}" ${entry.ratio.toFixed(2)}:1, ${verdict} ${entry.required}:1 ` +
    `(${entry.color} on ${entry.background}, ${entry.points} pt${entry.bold ? ' bold' : ''})`;
}
