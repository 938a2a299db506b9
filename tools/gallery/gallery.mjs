// The picture gallery: starts kestrava-sim once per language, walks the watch through its screens
// and alerts (walks.mjs), takes a picture of the watch face on each at every watch size, and
// reports the texts that do not fit their control and the contrast of every text (report.mjs).
// Started by scripts/gallery.sh, which builds the simulator; `node gallery.mjs --help` lists the
// options.
import { access, constants, mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { openChromium } from './chromium.mjs';
import { spawnSimulator } from './simulator.mjs';
import { resultKey, writeReport } from './report.mjs';
import { ALL_SCREENS, WAIT_MS, WALKS, Watch } from './walks.mjs';
import { judgeContrast, measureTexts } from './watch_contrast.mjs';
import { findOverflows } from './watch_overflow.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The locale each language is run in (LANG); another language X-Y runs in X_Y.UTF-8.
const LOCALES = { en: 'en_US.UTF-8', 'es-MX': 'es_MX.UTF-8', 'fr-CA': 'fr_CA.UTF-8', ja: 'ja_JP.UTF-8' };

const USAGE = `Usage: scripts/gallery.sh [--dev | --sim FILE] [options]
  --dev                  build and run the debug build (default: release)
  --sim FILE             run this kestrava-sim, without building
  --out DIR              where the pictures and index.html go (default build/gallery)
  --languages a,b        the languages (default: every resources/<lang>.lproj)
  --screens a,b          only these screens (default: all; --list names them)
  --sizes 40mm,49mm      only these watch sizes (default: every size the simulator offers)
  --contrast normal,increased
                         the palettes: the system's, the watch's Increase Contrast (default both)
  --data FILE            the phone's data set (default: the simulator's demo data)
  --fail-on-overflow     exit with status 3 when a text does not fit
  --list                 print the screen names and exit
Exit status: 0 done, 1 a screen could not be reached (named on standard error), 2 bad options,
3 overflows found with --fail-on-overflow. A screen the data set or the phone does not offer is
listed as "not offered" and is not a failure.`;

class UsageError extends Error {}

// The palettes: the system's own, and the one the watch shows with Increase Contrast on.
const CONTRASTS = ['normal', 'increased'];

// views are the columns of each language: every size in each palette, named by the size (and
// "increased" for the second palette), the name the pictures' files take too.
function viewsOf(sizes, contrasts) {
  return contrasts.flatMap((contrast) => sizes.map((size) => ({
    name: contrast === 'normal' ? size.name : `${size.name} increased`,
    file: contrast === 'normal' ? size.name : `${size.name}-increased`,
    size: size.name,
    contrast,
  })));
}

function parseOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      options: {
        sim: { type: 'string' },
        out: { type: 'string', default: path.join(root, 'build/gallery') },
        languages: { type: 'string' },
        screens: { type: 'string' },
        sizes: { type: 'string' },
        contrast: { type: 'string', default: CONTRASTS.join(',') },
        data: { type: 'string' },
        'fail-on-overflow': { type: 'boolean', default: false },
        list: { type: 'boolean', default: false },
        help: { type: 'boolean', default: false },
      },
      strict: true,
      allowPositionals: false,
    });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const options = parsed.values;
  const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);
  options.screenList = options.screens ? list(options.screens) : ALL_SCREENS;
  for (const screen of options.screenList) {
    if (!ALL_SCREENS.includes(screen)) throw new UsageError(`--screens: no screen "${screen}" (--list names them)`);
  }
  if (options.sizes !== undefined) {
    options.sizeList = list(options.sizes);
    if (!options.sizeList.length) throw new UsageError('--sizes: name at least one');
  }
  options.contrastList = list(options.contrast);
  if (!options.contrastList.length) throw new UsageError('--contrast: name at least one');
  for (const contrast of options.contrastList) {
    if (!CONTRASTS.includes(contrast)) {
      throw new UsageError(`--contrast: no palette "${contrast}" (${CONTRASTS.join(', ')})`);
    }
  }
  options.contrastList = CONTRASTS.filter((c) => options.contrastList.includes(c));
  if (options.languages !== undefined) {
    options.languageList = list(options.languages);
    if (!options.languageList.length) throw new UsageError('--languages: name at least one');
  }
  if (!options.help && !options.list && !options.sim) throw new UsageError('--sim FILE is needed');
  return options;
}

function resourcesFolder() {
  return process.env.KESTRAVA_RESOURCES || path.join(root, 'resources');
}

async function availableLanguages() {
  const entries = await readdir(resourcesFolder());
  return entries.filter((e) => e.endsWith('.lproj')).map((e) => e.slice(0, -'.lproj'.length)).sort();
}

function localeOf(language) {
  return LOCALES[language] || `${language.replace('-', '_')}.UTF-8`;
}

// ---- The simulator ----

// startSimulator runs kestrava-sim for one language on a free port with a fresh settings folder,
// and gives its address and a stop function.
async function startSimulator(options, language, work) {
  const env = { ...process.env, LANG: localeOf(language), KESTRAVA_DATA_DIR: path.join(work, 'settings') };
  // The locale's other variables would override LANG.
  delete env.LC_ALL;
  delete env.LC_MESSAGES;
  delete env.LANGUAGE;
  const args = ['--port', '0', '--quiet'];
  if (options.data) args.push('--data', options.data);
  return spawnSimulator(options.sim, args, env);
}

// ---- One language ----

// picture takes the pictures of the face as it is now into DIR/<screen>/<name>.png, and finds
// the texts that do not fit and the contrast of each text.
async function picture(page, options, screen, name) {
  const file = path.join(options.out, screen, `${name}.png`);
  await mkdir(path.dirname(file), { recursive: true });
  // The page's focus ring is not the watch's; a screen is pictured from its top.
  await page.evaluate(() => {
    document.activeElement?.blur();
    document.getElementById('screen-body').scrollTop = 0;
    return document.fonts.ready;
  });
  const overflows = await page.evaluate(findOverflows);
  const contrast = (await page.evaluate(measureTexts)).map(judgeContrast);
  const face = page.locator('#watch-screen');
  await face.screenshot({ path: file, animations: 'disabled' });
  const result = { reached: true, file: path.relative(options.out, file), overflows, contrast };
  // A screen taller than the face is pictured once more scrolled to its end (the page's
  // scrolling, not the watch's), so that its last buttons are seen too.
  const scrolls = await page.evaluate(() => {
    const body = document.getElementById('screen-body');
    const open = (id) => !document.getElementById(id).hidden;
    if (open('alert') || open('dictation') || body.scrollHeight <= body.clientHeight + 1) return false;
    body.scrollTop = body.scrollHeight;
    return true;
  });
  if (scrolls) {
    const end = path.join(options.out, screen, `${name}.end.png`);
    await face.screenshot({ path: end, animations: 'disabled' });
    await page.evaluate(() => { document.getElementById('screen-body').scrollTop = 0; });
    result.endFile = path.relative(options.out, end);
  }
  return result;
}

async function runLanguage(options, language, sizes, browser, results) {
  const views = viewsOf(sizes, options.contrastList);
  const work = await mkdtemp(path.join(tmpdir(), 'kestrava-gallery-'));
  const wanted = new Set(options.screenList);
  // record keeps the first result of a screen in a view; without a view, in every view.
  const record = (screen, view, result) => {
    if (!wanted.has(screen)) return;
    for (const name of view ? [view] : views.map((v) => v.name)) {
      const key = resultKey(screen, language, name);
      if (!results.has(key)) results.set(key, result);
    }
  };
  let sim = null;
  let page = null;
  try {
    sim = await startSimulator(options, language, work);
    page = await browser.newPage();
    await page.goto(sim.url);
    await page.waitForSelector('#connection[data-state="live"]', { timeout: WAIT_MS });
    const watch = new Watch(sim.url, page);
    const phone = await watch.call('/api/phone');
    const records = (phone.segments || []).map((s, index) => ({
      ServiceOrderNo: s.serviceOrderNo, ServiceOrderSegmentNo: s.segmentNo, Action: s.action, index,
    }));
    await watch.screen('Kestrava');
    const context = {
      options,
      records,
      unreachable: (screen, why) => record(screen, null, { reached: false, offered: false, why }),
    };
    // shot pictures the screen in view in every palette and at every size asked for: the
    // palette set on the watch (POST /api/settings, its Increase Contrast) and the size sent to
    // the page through the API; only the colours and the face change, the watch stays where it is.
    const shot = async (screen) => {
      if (!wanted.has(screen)) return;
      for (const view of views) {
        await watch.call('/api/settings', { increaseContrast: view.contrast === 'increased' });
        await page.waitForSelector(`#watch-screen[data-contrast="${view.contrast}"]`, { timeout: WAIT_MS });
        await watch.call('/api/sizes', { size: view.size });
        await page.waitForSelector(`#watch-screen[data-size="${view.size}"]`, { timeout: WAIT_MS });
        record(screen, view.name, await picture(page, options, screen, `${language}-${view.file}`));
      }
    };
    for (const walk of WALKS) {
      if (!walk.screens.some((screen) => wanted.has(screen))) continue;
      try {
        await watch.toMenu();
        await walk.run(watch, shot, context);
      } catch (error) {
        for (const screen of walk.screens) {
          record(screen, null, { reached: false, why: `the ${walk.name} walk stopped: ${error.message}` });
        }
      }
    }
  } catch (error) {
    for (const screen of wanted) record(screen, null, { reached: false, why: error.message });
  } finally {
    if (page) await page.close();
    if (sim) await sim.stop();
    await rm(work, { recursive: true, force: true });
  }
}

// ---- Main ----

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    console.error(`gallery: ${error.message}\n${USAGE}`);
    return 2;
  }
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  if (options.list) {
    console.log(ALL_SCREENS.join('\n'));
    return 0;
  }
  try {
    await access(options.sim, constants.X_OK);
  } catch (error) {
    console.error(`gallery: --sim: no simulator to run at ${options.sim}\n${USAGE}`);
    return 2;
  }
  const available = await availableLanguages();
  const languages = options.languageList || available;
  for (const language of languages) {
    if (!available.includes(language)) {
      console.error(`gallery: --languages: no ${language}.lproj in ${resourcesFolder()}\n${USAGE}`);
      return 2;
    }
  }
  options.out = path.resolve(options.out);
  if (options.data) options.data = path.resolve(options.data);
  let sizes;
  try {
    sizes = await chooseSizes(options, languages[0]);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    console.error(`gallery: ${error.message}\n${USAGE}`);
    return 2;
  }

  // Only what an earlier gallery wrote is removed: DIR may hold other files.
  for (const name of [...ALL_SCREENS, 'index.html', 'report.json']) {
    await rm(path.join(options.out, name), { recursive: true, force: true });
  }
  await mkdir(options.out, { recursive: true });

  const results = new Map();
  const { browser, close } = await openChromium();
  try {
    for (const language of languages) {
      console.log(`gallery: ${language}`);
      await runLanguage(options, language, sizes, browser, results);
    }
  } finally {
    await close();
  }

  const views = viewsOf(sizes, options.contrastList);
  const { overflows, unreached } = await writeReport(options.out, options.screenList, languages, views, results);
  if (unreached) return 1;
  if (overflows && options['fail-on-overflow']) return 3;
  return 0;
}

// chooseSizes gives the watch sizes to picture: those --sizes names (in the simulator's order), or
// every size the simulator offers, which it asks a simulator of its own for.
async function chooseSizes(options, language) {
  const work = await mkdtemp(path.join(tmpdir(), 'kestrava-gallery-'));
  let offered;
  let sim = null;
  try {
    sim = await startSimulator(options, language, work);
    const response = await fetch(new URL('/api/sizes', sim.url));
    if (!response.ok) throw new Error(`the simulator's sizes: ${response.status}`);
    offered = (await response.json()).sizes;
  } finally {
    if (sim) await sim.stop();
    await rm(work, { recursive: true, force: true });
  }
  if (!options.sizeList) return offered;
  const names = offered.map((size) => size.name);
  for (const name of options.sizeList) {
    if (!names.includes(name)) {
      throw new UsageError(`--sizes: no watch size "${name}" (the simulator offers ${names.join(', ')})`);
    }
  }
  return offered.filter((size) => options.sizeList.includes(size.name));
}

main().then((status) => { process.exitCode = status; }, (error) => {
  console.error(`gallery: ${error.stack || error}`);
  process.exitCode = 1;
});
