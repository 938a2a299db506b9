// The gallery's report: index.html (one row a screen, one column a language and size, the
// pictures with the texts that do not fit and the contrast of each text), report.json (every
// result), and one line a finding on the console.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describeContrast } from './watch_contrast.mjs';
import { describeOverflow, describeOverflowAtSizes } from './watch_overflow.mjs';

// resultKey names the result of one screen in one language at one size.
export function resultKey(screen, language, size) {
  return `${screen}\n${language}\n${size}`;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function imageHtml(file, alt) {
  return `<img src="${escapeHtml(file.split(path.sep).map(encodeURIComponent).join('/'))}" ` +
    `alt="${escapeHtml(alt)}" loading="lazy">`;
}

// contrastHtml lists the texts below their minimum, then every text's contrast (folded), each
// with a sample of its colours.
function contrastHtml(contrast) {
  const item = (entry) => {
    const sample = entry.passes === null ? ''
      : `<span class="sample" style="color: ${escapeHtml(entry.color)}; background: ${escapeHtml(entry.background)}">Aa</span> `;
    const kind = entry.passes === null ? 'unmeasured' : entry.passes ? 'passes' : 'below';
    return `<li class="${kind}">${sample}${escapeHtml(describeContrast(entry))}</li>`;
  };
  const low = contrast.filter((entry) => entry.passes !== true);
  const lowList = low.length ? `<ul class="low-contrast">${low.map(item).join('')}</ul>` : '';
  const below = contrast.filter((entry) => entry.passes === false).length;
  return `${lowList}<details class="contrast"><summary>Contrast: ${contrast.length} texts, ${below} below ` +
    `their minimum</summary><ul>${contrast.map(item).join('')}</ul></details>`;
}

function cellHtml(screen, language, size, result, span) {
  const colspan = span > 1 ? ` colspan="${span}"` : '';
  if (result && !result.reached && result.offered === false) {
    return `<td class="absent"${colspan}><p>not offered: ${escapeHtml(result.why)}</p></td>`;
  }
  if (!result || !result.reached) {
    return `<td class="missing"${colspan}><p>not reached: ${escapeHtml(result ? result.why : 'not walked')}</p></td>`;
  }
  const what = `${screen} in ${language} at ${size}`;
  const pictures = imageHtml(result.file, what) +
    (result.endFile ? imageHtml(result.endFile, `${what}, scrolled to its end`) : '');
  const items = result.overflows.map((o) => `<li>${escapeHtml(describeOverflow(o))}</li>`).join('');
  const notes = items ? `<ul class="overflows">${items}</ul>` : '';
  return `<td${items ? ' class="overflow"' : ''}><div class="pictures">${pictures}</div>${notes}` +
    `${contrastHtml(result.contrast)}</td>`;
}

function indexHtml(screens, languages, sizes, results) {
  const head = languages.map((l) => `<th scope="colgroup" colspan="${sizes.length}">${escapeHtml(l)}</th>`).join('');
  const sizeHead = languages.map(() => sizes.map((s) => `<th scope="col">${escapeHtml(s.name)}</th>`).join('')).join('');
  const rows = screens.map((screen) => {
    const cells = languages.map((language) => {
      const atSizes = sizes.map((size) => results.get(resultKey(screen, language, size.name)));
      // A screen missing at every size for one reason is said once for the language.
      if (atSizes.every((r) => r === atSizes[0]) && (!atSizes[0] || !atSizes[0].reached)) {
        return cellHtml(screen, language, null, atSizes[0], sizes.length);
      }
      return sizes.map((size, index) => cellHtml(screen, language, size.name, atSizes[index], 1)).join('');
    }).join('');
    return `<tr><th scope="row">${escapeHtml(screen)}</th>${cells}</tr>`;
  }).join('\n');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Kestrava Watch screens</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1rem; background: #f5f5f7; }
table { border-collapse: collapse; }
th, td { border: 1px solid #d2d2d7; padding: 6px; vertical-align: top; background: #fff; }
th[scope="row"] { text-align: left; font-weight: 600; white-space: nowrap; }
.pictures { display: flex; gap: 6px; }
.pictures img { display: block; }
td { max-width: 600px; }
td.overflow { background: #fff4e5; }
td.absent { color: #6e6e73; font-size: 0.85rem; }
td.missing { background: #fdecea; color: #8a1c12; font-size: 0.85rem; }
ul { font-size: 0.8rem; padding-left: 1.1rem; margin: 0.4rem 0 0; overflow-wrap: anywhere; }
.overflows { color: #8a4b00; }
.low-contrast { color: #8a1c12; }
.contrast summary { font-size: 0.8rem; cursor: pointer; margin-top: 0.4rem; }
.contrast li.below { color: #8a1c12; }
.sample { display: inline-block; padding: 0 0.3em; border: 1px solid #d2d2d7; font-weight: 600; }
</style>
</head>
<body>
<h1>Kestrava Watch screens</h1>
<p>One row a screen, one column a language and watch size in a palette (the system's, and
"increased": the watch's Increase Contrast setting); a screen taller than the watch face is
shown a second time scrolled to its end. Under the pictures: the texts that do not fit their
control, the texts whose contrast is below the minimum (4.5:1, or 3:1 for text of 18 points, or
14 points bold; WCAG 2, from the colours the page draws), and the contrast of every text.</p>
<table>
<thead><tr><th scope="col" rowspan="2">Screen</th>${head}</tr><tr>${sizeHead}</tr></thead>
<tbody>
${rows}
</tbody>
</table>
</body>
</html>
`;
}

// groupBy gathers items by their key, in the order each key first came.
function groupBy(items) {
  const groups = new Map();
  for (const item of items) groups.set(item.key, [...(groups.get(item.key) || []), item]);
  return [...groups.values()];
}


// writeReport writes index.html and report.json into out and says on the console what was not
// pictured, each text that does not fit and how many texts are below their contrast minimum; it
// gives the counts of texts that do not fit and of pictures not reached.
// The sizes are the views of each language: a watch size in a palette ({name, size, contrast}).
export async function writeReport(out, screens, languages, sizes, results) {
  await writeFile(path.join(out, 'index.html'), indexHtml(screens, languages, sizes, results));
  const report = [];
  let overflows = 0;
  const lowContrast = new Map(sizes.map((view) => [view.contrast, 0]));
  let unreached = 0;
  for (const screen of screens) {
    for (const language of languages) {
      const atSizes = sizes.map(({ name, contrast }) => ({
        size: name, contrast, result: results.get(resultKey(screen, language, name)) || { reached: false, why: 'not walked' },
      }));
      atSizes.forEach(({ result }, index) => {
        report.push({ screen, language, size: sizes[index].size, palette: sizes[index].contrast, ...result });
      });
      // One line a screen not pictured, naming the sizes unless it is all of them.
      const missing = new Map();
      for (const { size, result } of atSizes.filter((a) => !a.result.reached)) {
        const why = `${result.offered === false ? 'not offered' : 'not reached'}: ${result.why}`;
        missing.set(why, [...(missing.get(why) || []), size]);
        if (result.offered !== false) unreached += 1;
      }
      for (const [why, missedSizes] of missing) {
        const where = missedSizes.length === sizes.length ? '' : ` at ${missedSizes.join(', ')}`;
        if (why.startsWith('not offered')) console.log(`${language} ${screen}${where}: ${why}`);
        else console.error(`${language} ${screen}${where}: ${why}`);
      }
      const pictured = atSizes.filter((a) => a.result.reached);
      // One line a text that does not fit, with the sizes where it does not (in one palette: the
      // colours change no text's place).
      const notFitting = groupBy(pictured.filter((a) => a.contrast === sizes[0].contrast)
        .flatMap(({ size, result }) => result.overflows.map((finding) => ({
        key: JSON.stringify([finding.name, finding.text, finding.problem, finding.axis]), size, finding,
      }))));
      for (const group of notFitting) {
        overflows += 1;
        console.log(`${language} ${screen}: ${describeOverflowAtSizes(group)}`);
      }
      // The texts below their contrast minimum are many and alike (a row's colours on every row):
      // one line a screen counts them, index.html and report.json list them.
      for (const contrast of lowContrast.keys()) {
        const texts = groupBy(pictured.filter((a) => a.contrast === contrast).flatMap(({ size, result }) => result.contrast
          .map((entry) => ({ key: describeContrast(entry), size, entry }))));
        const below = texts.filter((group) => group[0].entry.passes === false).length;
        const unmeasured = texts.filter((group) => group[0].entry.passes === null).length;
        lowContrast.set(contrast, lowContrast.get(contrast) + below);
        if (below || unmeasured) {
          console.log(`${language} ${screen}: ${below} of ${texts.length} texts below their contrast minimum` +
            ` in the ${contrast} palette${unmeasured ? `, ${unmeasured} not measured` : ''} (index.html lists them)`);
        }
      }
    }
  }
  await writeFile(path.join(out, 'report.json'), `${JSON.stringify(report, null, 2)}\n`);
  const pictures = report.filter((r) => r.reached).length;
  const belowByPalette = [...lowContrast].map(([contrast, count]) => `${count} in the ${contrast} palette`);
  console.log(`gallery: ${pictures} pictures, ${overflows} texts that do not fit, ` +
    `texts below their contrast minimum: ${belowByPalette.join(', ')}; ${unreached} not reached; ` +
    `${path.join(out, 'index.html')}`);
  return { overflows, unreached };
}
