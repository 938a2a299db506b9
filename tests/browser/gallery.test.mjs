// The picture gallery on a small part: the menu in English and in Japanese, with the Japanese
// clock-out title made one long word in a copy of the resources, which the gallery must name while
// the English menu passes. Runs scripts/gallery.sh on the simulator tests/browser/run.sh built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const LONG_WORD = 'W'.repeat(60);

function gallery(args, env) {
  return new Promise((resolve) => {
    execFile(path.join(root, 'scripts/gallery.sh'), args, { env: { ...process.env, ...env }, timeout: 120000 },
      (error, stdout, stderr) => resolve({ status: error ? error.code : 0, stdout, stderr }));
  });
}

test('the gallery pictures the menu in two languages and names the text that does not fit', async () => {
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
      '--screens', 'menu-clocked-in', '--fail-on-overflow'], { KESTRAVA_RESOURCES: resources });
    assert.equal(run.status, 3, `an overflow with --fail-on-overflow: ${run.stdout}${run.stderr}`);

    for (const language of ['en', 'ja']) {
      const picture = await readFile(path.join(out, 'menu-clocked-in', `${language}.png`));
      assert.equal(picture.subarray(1, 4).toString(), 'PNG', `${language}.png is a picture`);
    }
    const index = await readFile(path.join(out, 'index.html'), 'utf8');
    assert.match(index, /<th scope="row">menu-clocked-in<\/th>/);
    assert.match(index, /<img src="menu-clocked-in\/en.png"/);
    assert.match(index, /<img src="menu-clocked-in\/ja.png"/);
    assert.match(index, /<li>menubutton1 &#34;WWWW/);

    // The long word is named once, in Japanese only; the shipped English menu fits.
    const findings = run.stdout.split('\n').filter((line) => / menu-clocked-in: /.test(line));
    assert.equal(findings.length, 1, run.stdout);
    assert.match(findings[0],
      /^ja menu-clocked-in: menubutton1 "W{39}…" overflows its control \(needs \d+ px, has \d+\)$/);
    const [needs, has] = findings[0].match(/\d+/g).slice(-2).map(Number);
    assert.ok(needs > has, findings[0]);
    const report = JSON.parse(await readFile(path.join(out, 'report.json'), 'utf8'));
    assert.deepEqual(report.map((r) => [r.language, r.reached, r.overflows.length]),
      [['en', true, 0], ['ja', true, 1]]);
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

test('the gallery refuses a screen it does not know, before starting anything', async () => {
  const run = await gallery(['--sim', '/nonexistent/kestrava-sim', '--screens', 'menu-clocked-in,no-such-screen']);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /--screens: no screen "no-such-screen"/);
});
