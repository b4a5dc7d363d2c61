// How the HTML report of a whole library is made and how it opens and
// scrolls in a browser, in one run:
//   1. `check --output-format html` against `--output-format json` over
//      the library: the median wall time of five runs each, their ratio,
//      and both sizes;
//   2. the report opened from its file in headless Chromium: the time to
//      its load event, its elements and script heap; then scrolled from top
//      to bottom a frame at a time (frame times: median, 95th percentile and
//      longest); then the largest file opened (the time until its source is
//      laid out); then every file opened and the scroll measured again.
//
// Usage: node bench/html_report.mjs TARNWICK TOOLS_DIR [LIBRARY]
//   TOOLS_DIR holds playwright-core (scripts/html_report_tools.sh BUILD_DIR
//   installs it in BUILD_DIR/html-report/tools); LIBRARY defaults to the
//   CPython 3.13 standard library.
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import { createRequire } from 'node:module';
import * as os from 'node:os';
import * as path from 'node:path';
import { pathToFileURL } from 'node:url';

const [binaryArg, toolsArg, libraryArg] = process.argv.slice(2);
if (!binaryArg || !toolsArg) {
  console.error('usage: node bench/html_report.mjs TARNWICK TOOLS_DIR [LIBRARY]');
  process.exit(2);
}
const binary = fs.realpathSync(binaryArg);
const library = libraryArg ?? path.join(os.homedir(), '.pyenv/versions/3.13.0/lib/python3.13');
const { chromium } = createRequire(path.join(path.resolve(toolsArg), 'package.json'))('playwright-core');
// A few of the library's test data files are undecodable on purpose.
const exclude = ['--exclude', 'test/tokenizedata/bad*'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-html-bench-'));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

function timed(format, out) {
  const times = [];
  for (let round = 0; round < 5; ++round) {
    const began = process.hrtime.bigint();
    const run = spawnSync(binary, ['check', '--exit-zero', ...exclude, '--output-format', format, '--output-file', out, '.'],
                          { cwd: library, encoding: 'utf8', env: { ...process.env, SOURCE_DATE_EPOCH: '' } });
    times.push(Number(process.hrtime.bigint() - began) / 1e6);
    if (run.status !== 0) throw new Error(`check --output-format ${format} failed: ${run.stderr}`);
  }
  return median(times);
}

const report = path.join(work, 'report.html');
const json = path.join(work, 'report.json');
const htmlMs = timed('html', report);
const jsonMs = timed('json', json);
const htmlBytes = fs.statSync(report).size;
const jsonBytes = fs.statSync(json).size;
const findings = JSON.parse(fs.readFileSync(json, 'utf8')).diagnostics.length;
console.log(`library: ${library}, ${findings} findings`);
console.log(`render: html ${htmlMs.toFixed(0)} ms, json ${jsonMs.toFixed(0)} ms, ratio ${(htmlMs / jsonMs).toFixed(2)}`);
console.log(`size: html ${(htmlBytes / 1048576).toFixed(2)} MiB, json ${(jsonBytes / 1048576).toFixed(2)} MiB, ` +
            `ratio ${(htmlBytes / jsonBytes).toFixed(1)}`);

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  const began = performance.now();
  await page.goto(pathToFileURL(report).href, { waitUntil: 'load' });
  const openMs = performance.now() - began;
  const elements = () => page.evaluate(() => document.getElementsByTagName('*').length);
  const heap = () => page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1048576);
  console.log(`open: ${openMs.toFixed(0)} ms to the load event, ${await elements()} elements, ` +
              `${(await heap()).toFixed(1)} MiB script heap`);

  // Top to bottom, 600 pixels a frame: the gaps between frames.
  const scroll = () => page.evaluate(() => new Promise((resolve) => {
    window.scrollTo(0, 0);
    const gaps = [];
    let last = performance.now();
    const step = (now) => {
      gaps.push(now - last);
      last = now;
      if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1 || gaps.length > 20000) {
        resolve({ gaps: gaps.slice(1), height: document.documentElement.scrollHeight });
      } else {
        window.scrollBy(0, 600);
        requestAnimationFrame(step);
      }
    };
    requestAnimationFrame(step);
  }));
  const describe = ({ gaps, height }) =>
    `${gaps.length} frames over ${height} px, frame median ${median(gaps).toFixed(1)} ms, ` +
    `95th percentile ${percentile(gaps, 0.95).toFixed(1)} ms, longest ${Math.max(...gaps).toFixed(1)} ms`;
  console.log(`scroll, files closed: ${describe(await scroll())}`);

  // The largest file: from the click to its source laid out.
  const largest = await page.evaluate(() => {
    let best = null;
    let most = -1;
    for (const file of document.querySelectorAll('details.file')) {
      const template = file.querySelector(':scope > template');
      const lines = template ? template.content.querySelectorAll('.l').length : 0;
      if (lines > most) most = lines, best = file.id;
    }
    return { id: best, lines: most };
  });
  const openFileMs = await page.evaluate((id) => new Promise((resolve) => {
    const file = document.getElementById(id);
    const began = performance.now();
    file.querySelector('summary').click();
    const wait = () => (file.querySelector('pre.src')
      ? requestAnimationFrame(() => resolve(performance.now() - began))
      : requestAnimationFrame(wait));
    wait();
  }), largest.id);
  console.log(`open the largest file (${largest.lines} lines): ${openFileMs.toFixed(0)} ms until laid out`);

  const openAllMs = await page.evaluate(() => new Promise((resolve) => {
    const began = performance.now();
    for (const file of document.querySelectorAll('details.file')) file.open = true;
    const wait = () => (document.querySelector('details.file > template')
      ? requestAnimationFrame(wait)
      : requestAnimationFrame(() => resolve(performance.now() - began)));
    wait();
  }));
  console.log(`open every file: ${openAllMs.toFixed(0)} ms, ${await elements()} elements, ` +
              `${(await heap()).toFixed(1)} MiB script heap`);
  console.log(`scroll, files open: ${describe(await scroll())}`);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
