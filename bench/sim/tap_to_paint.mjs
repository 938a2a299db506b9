// From a tap on the simulator page to the new screen on it, measured from outside in Debian's
// chromium (Playwright, as tests/browser does) against a running kestrava-sim on the menu.
// Each cycle taps Orders on the menu, waits for the list with its rows (the in-process phone
// answering the page request), then taps the back control and waits for the menu. For each tap it
// times, from the click event, the moment the page's DOM shows the new screen (a MutationObserver
// on the watch) and the next animation frame after it. With --opens N it first loads the page N
// times and times each from the start of its navigation to the first watch drawn. Prints one
// JSON object:
//   {"taps": 200, "orders": {"dom_p50_ms": ..., "dom_p99_ms": ..., "frame_p50_ms": ...,
//    "frame_p99_ms": ..., "answer_p50_ms": ...}, "back": {...},
//    "open": {"loads": 10, "first_draw_p50_ms": ..., "first_draw_max_ms": ...}}
// where answer is the click to the end of the POST /api/input answer (on the file page, of the
// watch's kestrava.api call), for where the time goes.
//
//   node bench/sim/tap_to_paint.mjs --url http://127.0.0.1:8080/ --taps 200
//   node bench/sim/tap_to_paint.mjs --url file://$PWD/build/web/kestrava-watch.html --opens 10
// playwright-core comes from tools/gallery (npm ci there), as for the browser tests; KESTRAVA_CHROMIUM names the browser.
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { openChromium, WAIT } from '../../tests/browser/watch_page.mjs';

const { values: options } = parseArgs({
  options: {
    url: { type: 'string' },
    taps: { type: 'string', default: '200' },
    warmup: { type: 'string', default: '5' },
    // A person does not tap faster; the page's phone panel refreshes 300 ms after a snapshot.
    'gap-ms': { type: 'string', default: '400' },
    opens: { type: 'string', default: '0' },
  },
});
const opens = Number(options.opens);
const taps = Number(options.taps);
const warmup = Number(options.warmup);
const gapMs = Number(options['gap-ms']);
if (!options.url || !(taps >= 1) || !(warmup >= 0) || !(gapMs >= 0) || !(opens >= 0)) {
  console.error('usage: tap_to_paint.mjs --url URL [--taps N] [--warmup N] [--gap-ms MS] [--opens N]');
  process.exit(2);
}

// Put on the page once: arm(kind) starts watching for a tap's outcome; result() gives its times
// relative to the click event, in milliseconds.
function installProbe() {
  const shown = {
    // The assigned orders with their rows, the busy marker gone.
    orders: () => document.getElementById('watch-screen').dataset.active === 'AssignedOrders' &&
      document.getElementById('busy').hidden &&
      document.querySelector('#screen-body [data-object="OrderTable"] [data-row]') !== null,
    menu: () => document.getElementById('watch-screen').dataset.active === 'Kestrava' &&
      document.querySelector('#screen-body [data-object="menubutton3"]') !== null,
  };
  window.__apiCalls = [];
  window.__tapProbe = {
    arm(kind) {
      const test = shown[kind];
      let click = null;
      this.pending = new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`the ${kind} screen did not show within 10 s of the tap`));
        }, 10000);
        // Captured on the window, before the page's own handlers: the click event's own time.
        window.addEventListener('click', (event) => { click = event.timeStamp; },
          { capture: true, once: true });
        const observer = new MutationObserver(() => {
          if (click === null || !test()) return;
          const dom = performance.now();
          observer.disconnect();
          clearTimeout(timer);
          requestAnimationFrame(() => {
            resolve({ click, dom: dom - click, frame: performance.now() - click });
          });
        });
        observer.observe(document.getElementById('watch-screen'),
          { subtree: true, childList: true, attributes: true, characterData: true });
      });
    },
    // result also gives the click to the end of the input's POST answer, for where the time
    // goes; the screen may show before it has ended (from the event stream).
    async result() {
      const { click, ...times } = await this.pending;
      times.answer = null;
      for (let tries = 0; tries < 200 && times.answer === null; tries += 1) {
        const post = [...performance.getEntriesByType('resource'), ...window.__apiCalls]
          .find((e) => e.name.endsWith('/api/input') && e.startTime >= click);
        if (post) times.answer = post.responseEnd - click;
        else await new Promise((resolve) => { setTimeout(resolve, 10); });
      }
      performance.clearResourceTimings();
      window.__apiCalls = [];
      return times;
    },
  };
}

async function tap(page, kind, selector) {
  await page.evaluate((k) => window.__tapProbe.arm(k), kind);
  await page.click(selector);
  return page.evaluate(() => window.__tapProbe.result());
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(p * (sorted.length - 1))];
}

function summary(samples) {
  const of = (key) => samples.map((s) => s[key]).filter((v) => v !== null);
  const round = (v) => (v === undefined ? null : Math.round(v * 1000) / 1000);
  return {
    dom_p50_ms: round(percentile(of('dom'), 0.5)),
    dom_p99_ms: round(percentile(of('dom'), 0.99)),
    frame_p50_ms: round(percentile(of('frame'), 0.5)),
    frame_p99_ms: round(percentile(of('frame'), 0.99)),
    answer_p50_ms: round(percentile(of('answer'), 0.5)),
  };
}

// Put on every page before its own scripts: the first time the watch is drawn (its face given a
// snapshot's sequence), from the start of the page's navigation; and, on the file page, the watch's
// kestrava.api calls timed (the watch defines it frozen: the page is handed a copy whose api
// notes each answer's end in window.__apiCalls, as fetch's resource timing does on the server).
function watchFirstDrawn() {
  let watch;
  Object.defineProperty(window, 'kestrava', {
    configurable: true,
    get: () => watch,
    set(defined) {
      watch = {
        ...defined,
        api(method, path, bodyText) {
          const startTime = performance.now();
          return defined.api(method, path, bodyText).then((answer) => {
            if (window.__apiCalls) {
              window.__apiCalls.push({ name: path, startTime, responseEnd: performance.now() });
            }
            return answer;
          });
        },
      };
    },
  });
  window.__firstDrawn = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const screen = document.getElementById('watch-screen');
      if (!screen || screen.dataset.sequence === undefined) return;
      observer.disconnect();
      resolve(performance.now());
    });
    observer.observe(document, { subtree: true, childList: true, attributes: true });
  });
}

// openTimes loads the page n times, each a fresh start, and gives its times to the first watch.
async function openTimes(page, n) {
  const times = [];
  for (let i = 0; i < n; i += 1) {
    await page.goto(options.url);
    times.push(await page.evaluate(() => window.__firstDrawn));
  }
  const round = (v) => Math.round(v * 1000) / 1000;
  return { loads: n, first_draw_p50_ms: round(percentile(times, 0.5)),
    first_draw_max_ms: round(Math.max(...times)) };
}

const { browser, close } = await openChromium();
let status = 0;
try {
  const page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => { throw error; });
  await page.addInitScript(watchFirstDrawn);
  const open = opens > 0 ? await openTimes(page, opens) : undefined;
  await page.goto(options.url);
  await page.waitForSelector('#connection[data-state="live"]', WAIT);
  await page.waitForSelector('#watch-screen[data-active="Kestrava"]', WAIT);
  await page.evaluate(installProbe);
  const times = { orders: [], back: [] };
  for (let i = 0; i < warmup + taps; i += 1) {
    const orders = await tap(page, 'orders', '#screen-body [data-object="menubutton3"]');
    await sleep(gapMs);
    const back = await tap(page, 'menu', '#back');
    await sleep(gapMs);
    if (i >= warmup) {
      times.orders.push(orders);
      times.back.push(back);
    }
  }
  console.log(JSON.stringify({ taps, orders: summary(times.orders), back: summary(times.back), open }));
} catch (error) {
  console.error(`tap_to_paint: ${error.message}`);
  status = 1;
} finally {
  await close();
}
process.exit(status);
