// The picture gallery on a small part: the menu in English and in Japanese at the smallest and the
// largest watch size, with the Japanese clock-out title made one long word in a copy of the
// resources, which the gallery must name at both sizes while the English menu passes, and the
// contrast of each menu button reported. Runs scripts/gallery.sh on the simulator
// tests/browser/run.sh built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { onlyOn } from './watch_page.mjs';

// It does not open the page under test: it runs once, on the server's target.
const ONCE = onlyOn('server', 'does not open the page under test: run once, on the server target');

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const LONG_WORD = 'W'.repeat(60);
const POINT = 1.4; // CSS pixels per watch point
const SIZES = { '40mm': [162, 197], '49mm': [205, 251] };

// The width and height a PNG file's header gives.
function pictureSize(png) {
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

function gallery(args, env) {
  return new Promise((resolve) => {
    execFile(path.join(root, 'scripts/gallery.sh'), args, { env: { ...process.env, ...env }, timeout: 120000 },
      (error, stdout, stderr) => resolve({ status: error ? error.code : 0, stdout, stderr }));
  });
}

test('the gallery pictures the menu in two languages at two sizes, names the text that does not fit and reports the contrast', ONCE, async () => {
  const sim = process.env.KESTRAVA_SIM_BINARY;
  assert.ok(sim, 'KESTRAVA_SIM_BINARY names the built simulator (tests/browser/run.sh sets it)');
  const work = await mkdtemp(path.join(tmpdir(), 'kestrava-gallery-test-'));
  try {
    const resources = path.join(work, 'resources');
    await cp(path.join(root, 'resources'), resources, { recursive: true });
    const ja = path.join(resources, 'ja.lproj/Localizable.strings');
    const texts = await readFile(ja, 'utf8');
    const changed = texts.replace(/^"Menuitem1a" = ".*";$/m, `"Menuitem1a" = "${LONG_WORD}";`);
    assert.notEqual(changed, texts, 'the ja table has the clock-out title');
    await writeFile(ja, changed);

    const out = path.join(work, 'gallery');
    const run = await gallery(['--sim', sim, '--out', out, '--languages', 'en,ja',
      '--screens', 'menu-clocked-in', '--sizes', '49mm,40mm', '--fail-on-overflow'],
    { KESTRAVA_RESOURCES: resources });
    assert.equal(run.status, 3, `an overflow with --fail-on-overflow: ${run.stdout}${run.stderr}`);

    // Each picture is the face at its size: the points at 1.4 pixels, to the pixel.
    for (const language of ['en', 'ja']) {
      for (const [size, points] of Object.entries(SIZES)) {
        const file = `${language}-${size}.png`;
        const pixels = pictureSize(await readFile(path.join(out, 'menu-clocked-in', file)));
        assert.ok(pixels.every((p, i) => Math.abs(p - points[i] * POINT) <= 1), `${file} is ${pixels.join(' × ')} px`);
      }
    }
    const index = await readFile(path.join(out, 'index.html'), 'utf8');
    assert.match(index, /<th scope="row">menu-clocked-in<\/th>/);
    assert.match(index, /<th scope="col">40mm<\/th><th scope="col">49mm<\/th><th scope="col">40mm<\/th>/);
    for (const file of ['en-40mm', 'en-49mm', 'ja-40mm', 'ja-49mm']) {
      assert.match(index, new RegExp(`<img src="menu-clocked-in/${file}.png"`));
    }
    assert.match(index, /<li>menubutton1 &#34;WWWW/);
    assert.match(index, /Contrast: 4 texts, \d below their minimum/);

    // The long word is named once, in Japanese only, with both sizes; the shipped English menu
    // fits at both.
    const findings = run.stdout.split('\n').filter((line) => / menu-clocked-in: .* (overflows|is clipped)/.test(line));
    assert.equal(findings.length, 1, run.stdout);
    assert.match(findings[0], new RegExp('^ja menu-clocked-in: menubutton1 "W{39}…" overflows its control ' +
      'at 40mm \\(needs \\d+ px, has \\d+\\), 49mm \\(needs \\d+ px, has \\d+\\)$'));
    const [needs40, has40, needs49, has49] = findings[0].match(/\d+(?= px|\))/g).map(Number);
    assert.ok(needs40 > has40 && needs49 > has49 && has40 < has49, findings[0]);
    const report = JSON.parse(await readFile(path.join(out, 'report.json'), 'utf8'));
    assert.deepEqual(report.map((r) => [r.language, r.size, r.reached, r.overflows.length]),
      [['en', '40mm', true, 0], ['en', '49mm', true, 0], ['ja', '40mm', true, 1], ['ja', '49mm', true, 1]]);
    // Every menu button's text is measured, white on its button's colour.
    for (const entry of report) {
      assert.deepEqual(entry.contrast.map((c) => [c.name, c.color]), [1, 2, 3, 4].map((n) => [`menubutton${n}`, '#ffffff']));
    }
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

test('the gallery refuses a screen it does not know, before starting anything', ONCE, async () => {
  const run = await gallery(['--sim', '/nonexistent/kestrava-sim', '--screens', 'menu-clocked-in,no-such-screen']);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /--screens: no screen "no-such-screen"/);
});
