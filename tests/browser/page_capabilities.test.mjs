// What the page shows by its transport's features: on the server's transport everything shows;
// an element needing a feature a transport lacks is hidden with one line saying why, and shown
// again once the feature is offered. Run by tests/browser/run.sh, which starts the simulator.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchPage, url, WAIT } from './watch_page.mjs';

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

test('on the server transport nothing is hidden for want of a feature', async () => {
  assert.equal(await page.locator('.needs-note').count(), 0);
  assert.equal(await page.locator('[data-needs-hidden]').count(), 0);
});

test('an element needing a missing feature is hidden, saying why, and comes back when offered', async () => {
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
