// Builds the file page: the simulator's page (index.html, style.css and its ES modules bundled in
// dependency order by esbuild) and the watch compiled to WebAssembly (one .js, the wasm inside)
// in one HTML file that needs no server and no network: it opens from file:// or any static host.
//
// Usage: node build.mjs --module kestrava_watch.js --out kestrava-watch.html [--static DIR]
import { readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { build } from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));

const { values: options } = parseArgs({
  options: {
    module: { type: 'string' },
    out: { type: 'string' },
    static: { type: 'string', default: path.join(here, '..', 'static') },
  },
});
if (!options.module || !options.out) {
  console.error('usage: node build.mjs --module kestrava_watch.js --out kestrava-watch.html [--static DIR]');
  process.exit(2);
}

// Inside a <script> or <style> element the HTML parser ends the element at the first "</script"
// or "</style" and changes state at "<!--", whatever the JavaScript around them; escaped they
// mean the same to JavaScript (in strings, templates, regular expressions and comments, the only
// places they can appear) and nothing to the parser.
function inlineScript(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '\\x3C!--');
}
function inlineStyle(text) {
  return text.replace(/<\/(style)/gi, '<\\/$1');
}

// replaceOnce puts replacement where the page has exactly one of target.
function replaceOnce(page, target, replacement) {
  const at = page.indexOf(target);
  if (at < 0 || page.indexOf(target, at + 1) >= 0) {
    throw new Error(`index.html should hold ${target} once`);
  }
  return page.slice(0, at) + replacement + page.slice(at + target.length);
}

async function main() {
  const bundled = await build({
    entryPoints: [path.join(options.static, 'app.js')],
    bundle: true,
    format: 'esm',
    target: 'chrome100',
    minify: true,
    legalComments: 'none',
    write: false,
    logLevel: 'warning',
  });
  const pageScript = bundled.outputFiles[0].text;
  const [html, style, watch] = await Promise.all([
    readFile(path.join(options.static, 'index.html'), 'utf8'),
    readFile(path.join(options.static, 'style.css'), 'utf8'),
    readFile(options.module, 'utf8'),
  ]);

  let page = replaceOnce(html, '<link rel="stylesheet" href="/style.css">',
    `<style>\n${inlineStyle(style)}</style>`);
  // The watch's script runs first and defines window.kestrava; the page's module runs once the
  // document is parsed (module scripts are deferred) and starts on it.
  page = replaceOnce(page, '<script type="module" src="/app.js"></script>',
    `<script>\n${inlineScript(watch)}\n</script>\n  <script type="module">\n${inlineScript(pageScript)}</script>`);

  const temporary = `${options.out}.tmp`;
  await writeFile(temporary, page);
  await rename(temporary, options.out);
  console.log(options.out);
}

main().catch((error) => {
  console.error(`file page: ${error.message}`);
  process.exit(1);
});
