// The watch's size on the simulator page: each size the address asks for, the size the browser
// remembers, the size the API sends to every open page, and a size that is not offered. Run by
// tests/browser/run.sh, which starts the simulator.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, launchPage, pageAddress, pageHelpers, WAIT } from './watch_page.mjs';

const POINT = 1.4; // CSS pixels per watch point on the page
// The sizes a technician may wear, the face in points.
const SIZES = [
  { name: '40mm', width: 162, height: 197 },
  { name: '41mm', width: 176, height: 215 },
  { name: '44mm', width: 184, height: 224 },
  { name: '45mm', width: 198, height: 242 },
  { name: '49mm', width: 205, height: 251 },
];

let page;
let closePage;
const { screenshot } = pageHelpers(() => page, 'size-');

before(async () => {
  ({ page, close: closePage } = await launchPage());
});

after(async () => {
  if (closePage) await closePage();
});

// open loads the page with query ('?size=41mm') and waits until it is live and has drawn the face
// at some size (whatever screen the tests before left the watch on).
async function open(query) {
  await page.goto(pageAddress(query));
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await page.waitForSelector('#watch-screen[data-size]', WAIT);
}

async function face() {
  return page.$eval('#watch-screen', (node) => {
    const box = node.getBoundingClientRect();
    return { size: node.dataset.size, width: box.width, height: box.height };
  });
}

async function sizeNote() {
  return page.$eval('#size-note', (node) => (node.hidden ? null : node.textContent));
}

async function postSize(body) {
  const { status, json } = await apiCall(page, 'POST', '/api/sizes', body);
  return { status, body: json };
}

test('the simulator offers every size, 44 mm first of all, and the address picks one', async () => {
  await open('');
  const offered = (await apiCall(page, 'GET', '/api/sizes')).json;
  assert.deepEqual(offered, { sizes: SIZES, default: '44mm' });

  assert.equal((await face()).size, '44mm', 'a browser that chose nothing sees 44 mm');
  for (const size of SIZES) {
    await open(`?size=${size.name}`);
    const drawn = await face();
    assert.equal(drawn.size, size.name);
    // Layout rounds to 1/64 px.
    assert.ok(Math.abs(drawn.width - size.width * POINT) < 0.05 &&
      Math.abs(drawn.height - size.height * POINT) < 0.05,
      `${size.name}: the face is ${drawn.width} × ${drawn.height} px, not ${size.width} × ${size.height} points`);
    assert.equal(await page.inputValue('#watch-size'), size.name);
    assert.equal(await sizeNote(), null);
  }
  // Texts keep their size in points (the bar's 13 points here); only the face changed.
  const fontSize = await page.$eval('.watch-bar', (node) => getComputedStyle(node).fontSize);
  assert.equal(fontSize, `${13 * POINT}px`);
  await screenshot('at-49mm');
});

test('a size chosen in the picker is remembered by the browser', async () => {
  await open('?size=41mm');
  await page.selectOption('#watch-size', '45mm');
  assert.equal((await face()).size, '45mm');
  assert.match(page.url(), /[?&]size=45mm$/, 'a reload shows the size chosen last');
  await open('');
  assert.equal((await face()).size, '45mm');
});

test('the API shows every open page at a size and refuses one that is not offered', async () => {
  await open('');
  const sent = await postSize({ size: '40mm' });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  assert.equal(sent.body.size, '40mm');
  assert.ok(sent.body.pages >= 1, `the open page was told: ${JSON.stringify(sent.body)}`);
  await page.waitForSelector('#watch-screen[data-size="40mm"]', WAIT);
  await screenshot('at-40mm-from-the-api');

  const refused = await postSize({ size: '50mm' });
  assert.equal(refused.status, 400);
  assert.equal(refused.body.error, 'no watch size "50mm": the sizes are 40mm, 41mm, 44mm, 45mm, 49mm');
  await open('');
  assert.equal((await face()).size, '40mm', 'the size from the API is remembered, the refused one is not');
});

test('an unknown size in the address shows 44 mm and says so, and the remembered size stays', async () => {
  await open('?size=50mm');
  assert.equal((await face()).size, '44mm');
  assert.equal(await sizeNote(),
    'No watch size "50mm": showing 44mm. The sizes: 40mm, 41mm, 44mm, 45mm, 49mm.');
  await screenshot('unknown-size-noted');
  await open('');
  assert.equal((await face()).size, '40mm');
  assert.equal(await sizeNote(), null);
});
