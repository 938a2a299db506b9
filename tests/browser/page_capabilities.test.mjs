// What the page shows by its transport's features: on the server's transport everything shows; in
// the file page what needs the simulator's process is hidden, one line saying why in its place; an
// element needing a feature a transport lacks is hidden with one line saying why, and shown again
// once the feature is offered. Run by tests/browser/run.sh.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchPage, onlyOn, url, WAIT } from './watch_page.mjs';

const SERVER_FEATURES = ['phone-socket', 'script', 'lint-only', 'http-api'];

let page;
let closePage;

before(async () => {
  ({ page, close: closePage } = await launchPage());
  await page.goto(url);
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
});

after(async () => {
  if (closePage) await closePage();
});

test('on the server transport nothing is hidden for want of a feature', onlyOn('server', 'the file page lacks the server\'s features'), async () => {
  assert.equal(await page.locator('.needs-note').count(), 0);
  assert.equal(await page.locator('[data-needs-hidden]').count(), 0);
});

test('in the file page what needs the simulator is hidden, one line saying why in its place', onlyOn('file', 'the server offers every feature'), async () => {
  const hidden = await page.$$eval('[data-needs]', (nodes) => nodes.map((node) => ({
    needs: node.dataset.needs,
    hidden: node.hidden,
    note: node.nextElementSibling && node.nextElementSibling.classList.contains('needs-note')
      ? node.nextElementSibling.textContent : null,
  })));
  assert.deepEqual(hidden.map((h) => h.needs), SERVER_FEATURES);
  for (const { needs, hidden: isHidden, note } of hidden) {
    assert.equal(isHidden, true, `${needs} is hidden`);
    assert.match(note, /^[^\n]+\.$/, `${needs}: one line saying why`);
    assert.ok(!note.endsWith('is not offered here.'), `${needs}: the watch's own reason: ${note}`);
  }
  assert.equal(await page.locator('.needs-note').count(), SERVER_FEATURES.length);
});

test('an element needing a missing feature is hidden, saying why, and comes back when offered', onlyOn('server', 'the file page\'s modules are inlined: none to import'), async () => {
  const seen = await page.evaluate(async () => {
    const { applyCapabilities } = await import('/capabilities.js');
    const fixture = document.createElement('div');
    fixture.innerHTML = '<button data-needs="phone-socket">Link</button>' +
      '<p data-needs="script">Script</p><span data-needs="lint-only" hidden>Lint</span>';
    document.body.appendChild(fixture);
    const describe = () => [...fixture.children].map((node) => (node.classList.contains('needs-note')
      ? `note: ${node.textContent}` : `${node.textContent}${node.hidden ? ' (hidden)' : ''}`));
    const lacking = {
      'phone-socket': 'The link to kestrava-phone needs the simulator (scripts/run-sim.sh --phone).',
      script: true,
    };
    applyCapabilities(fixture, lacking);
    const without = describe();
    applyCapabilities(fixture, lacking);
    const again = describe();
    applyCapabilities(fixture, { 'phone-socket': true, script: true, 'lint-only': true });
    const offered = describe();
    fixture.remove();
    return { without, again, offered };
  });
  assert.deepEqual(seen.without, [
    'Link (hidden)',
    'note: The link to kestrava-phone needs the simulator (scripts/run-sim.sh --phone).',
    'Script',
    'Lint (hidden)',
    'note: lint-only is not offered here.',
  ]);
  assert.deepEqual(seen.again, seen.without, 'applied twice, one line each');
  // The element hidden by the page itself stays hidden.
  assert.deepEqual(seen.offered, ['Link', 'Script', 'Lint (hidden)']);
});
