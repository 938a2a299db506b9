// What the gallery counts as a text that does not fit, on the page's own style sheet in chromium:
// a watch face built by hand per case, so each rule is shown on the smallest page that has it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { onlyOn, openChromium } from './watch_page.mjs';
import { describeOverflow, describeOverflowAtSizes, findOverflows } from '../../tools/gallery/watch_overflow.mjs';

// It does not open the page under test: it runs once, on the server's target.
const ONCE = onlyOn('server', 'does not open the page under test: run once, on the server target');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WORD = 'W'.repeat(30);

let browser;
let closeBrowser;
let page;
let style;

before(async () => {
  if (ONCE.skip) return;
  ({ browser, close: closeBrowser } = await openChromium());
  page = await browser.newPage();
  style = await readFile(path.join(root, 'sim/http/static/style.css'), 'utf8');
});

after(async () => {
  if (closeBrowser) await closeBrowser();
});

function face({ title = '', body = '', alert = null }) {
  const alertButtons = alert === null ? ''
    : alert.buttons.map((b) => `<button class="alert-button">${b}</button>`).join('');
  const alertHtml = alert === null
    ? '<div id="alert" class="alert" hidden></div>'
    : `<div id="alert" class="alert">
         <div id="alert-title" class="alert-title">${alert.title}</div>
         <div id="alert-message" class="alert-message">${alert.message}</div>
         <div id="alert-buttons" class="alert-buttons">${alertButtons}</div>
       </div>`;
  return `<!DOCTYPE html><html><head><style>${style}</style></head><body>
    <div id="watch-screen" class="watch-screen">
      <div class="watch-bar">
        <span id="screen-title" class="screen-title">${title}</span><span class="watch-clock">12:00</span>
      </div>
      <div id="screen-body" class="screen-body">${body}</div>
      ${alertHtml}
      <form id="dictation" class="dictation" hidden></form>
    </div></body></html>`;
}

function label(name, text, extra = '') {
  return `<div class="label" data-object="${name}" data-kind="label" ${extra}>${text}</div>`;
}

function button(name, title) {
  return `<button class="button" data-object="${name}" data-kind="button">` +
    `<span class="button-title">${title}</span></button>`;
}

function table(name, rows) {
  return `<div class="table" data-object="${name}" data-kind="table">` +
    rows.map((row, index) => `<button class="row" data-row="${index}">${row}</button>`).join('') + '</div>';
}

const CASES = [
  {
    what: 'texts that fit',
    page: { title: 'Orders', body: label('DataLabel', 'Engine will not start') + button('menubutton1', 'Clock Out') },
    found: [],
  },
  { what: 'a long word in a label wraps', page: { body: label('DataLabel', WORD) }, found: [] },
  {
    what: 'a button title of many words wraps',
    page: { body: button('menubutton1', 'Pointer la sortie maintenant et terminer la pause repas') },
    found: [],
  },
  {
    what: 'spaces hanging at the end of wrapped lines',
    page: { body: label('DataLabel', `Engine${' '.repeat(60)}start`) },
    found: [],
  },
  {
    what: 'a long word in a button title',
    page: { body: button('menubutton1', WORD) },
    found: ['menubutton1 overflows its control'],
  },
  {
    what: 'a screen title cut by its ellipsis',
    page: { title: `Assigned orders ${WORD}` },
    found: ['screen title clipped'],
  },
  {
    what: 'a label wider than the face, named with its table row',
    page: { body: table('OrderTable', ['', label('DataLabel', 'Logan, OH', 'style="width: 400px"')]) },
    found: ['OrderTable row 1 DataLabel overflows the watch face'],
  },
  {
    what: 'an open alert: its own texts, not the screen under it',
    page: {
      body: button('menubutton1', WORD),
      alert: { title: WORD, message: 'Accept this segment?', buttons: ['Yes', WORD] },
    },
    found: ['alert button 2 overflows its control'],
  },
];

test('the texts that do not fit are found, and only those', ONCE, async () => {
  for (const { what, page: content, found } of CASES) {
    await page.setContent(face(content));
    const findings = await page.evaluate(findOverflows);
    assert.deepEqual(findings.map((f) => `${f.name} ${f.problem}`), found,
      `${what}: ${JSON.stringify(findings)}`);
    for (const finding of findings) assert.ok(finding.needs > finding.has, `${what}: ${describeOverflow(finding)}`);
  }
});

test('a finding is worded with its name, the start of its text and the widths, at each size', ONCE, () => {
  assert.equal(
    describeOverflow({
      name: 'menubutton3', text: `Commandes\nassignées ${WORD}`, problem: 'clipped', needs: 212, has: 180,
    }),
    `menubutton3 "Commandes assignées ${'W'.repeat(19)}…" is clipped (needs 212 px, has 180)`);
  assert.equal(
    describeOverflow({ name: 'alert title', text: 'Oui', problem: 'overflows its control', needs: 90, has: 80 }),
    'alert title "Oui" overflows its control (needs 90 px, has 80)');
  const title = { name: 'screen title', text: 'Commandes assignées', problem: 'clipped', axis: 'height' };
  assert.equal(
    describeOverflowAtSizes([
      { size: '40mm', finding: { ...title, needs: 40, has: 21 } },
      { size: '41mm', finding: { ...title, needs: 38, has: 21 } },
    ]),
    'screen title "Commandes assignées" is clipped in height at 40mm (needs 40 px, has 21), ' +
    '41mm (needs 38 px, has 21)');
});
