// End-to-end test of the HTML report in a real browser: the report of a
// small fixture tree, opened from its file in Debian's Chromium (headless,
// driven by playwright-core) as a person would open it. It checks the
// totals and the rule table against the JSON report of the same tree, the
// directory tree, a file's highlighted finding and its note once the file
// is opened, a link to a line, that hostile file names and source text
// stayed text, and that the page makes no request and runs nothing but its
// own script. Screenshots are saved as artefacts.
//
// Usage: node report_browser_test.mjs TARNWICK OUT_DIR
//   OUT_DIR is where scripts/html_report_tools.sh installed tools/;
//   the report and the screenshots are written to OUT_DIR/artifacts.
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import { createRequire } from 'node:module';
import * as os from 'node:os';
import * as path from 'node:path';
import { pathToFileURL } from 'node:url';

const [binaryArg, outArg] = process.argv.slice(2);
if (!binaryArg || !outArg) {
  console.error('usage: node report_browser_test.mjs TARNWICK OUT_DIR');
  process.exit(2);
}
const binary = fs.realpathSync(binaryArg);
const outDir = path.resolve(outArg);
const { chromium } = createRequire(path.join(outDir, 'tools', 'package.json'))('playwright-core');
const artifacts = path.join(outDir, 'artifacts');
fs.rmSync(artifacts, { recursive: true, force: true });
fs.mkdirSync(artifacts, { recursive: true });

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  console.log(`${condition ? 'ok' : 'FAIL'} ${what}`);
}

// ---------------------------------------------------------- the fixture

const project = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-html-'));
function write(relative, text) {
  const file = path.join(project, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}
write('pyproject.toml', '[tool.tarnwick]\n');
write('pkg/core.py', [
  'from typing import Any, cast',
  '',
  '',
  'def scale(value: object, factor: int) -> int:',
  '    return cast(int, value) * factor',
  '',
  '',
  'SETTINGS: dict[str, Any] = {"retries": 3}',
  '',
].join('\n'));
// A name and a text that would be markup and script if they were not escaped.
const hostileName = '<img src=x onerror="window.pwned=1">.py';
const hostileSource = [
  '# </pre></template><script>window.pwned = 2</script><img src=x onerror="window.pwned=3">',
  'def handle(event: object) -> None:  # & "quotes" \u202e reversed',
  '    pass',
  '',
].join('\n');
write(`pkg/hostile/${hostileName}`, hostileSource);
// Long enough that its lines come in several chunks.
write('pkg/long.py', Array.from({ length: 450 }, (_, i) => (i === 419 ? 'def late(v: object): ...' : `x${i + 1} = 1`))
  .join('\n') + '\n');
write('clean/ok.py', 'def add(a: int, b: int) -> int:\n    return a + b\n');
for (let i = 0; i < 3; ++i) write(`clean/more${i}.py`, 'X = 1\n'.repeat(50));

const report = path.join(artifacts, 'report.html');
function tarnwick(args) {
  return spawnSync(binary, ['check', ...args], { cwd: project, encoding: 'utf8' });
}
const made = tarnwick(['--output-format', 'html', '--output-file', report, '.']);
check(made.status === 1 && made.stdout === '' && made.stderr === '', `the report is written (status ${made.status})`);
const json = JSON.parse(tarnwick(['--output-format', 'json', '.']).stdout);
const expected = new Map();
for (const d of json.diagnostics) expected.set(d.code, (expected.get(d.code) ?? 0) + 1);

// ---------------------------------------------------------- the browser

function which(command) {
  for (const directory of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(directory, command);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return undefined;
}

const executablePath = which('chromium');
if (!executablePath) throw new Error("chromium is not on PATH; scripts/setup.sh installs Debian's chromium package");
// playwright gives it a fresh profile directory. Chromium's sandbox cannot
// run as root; anyone else keeps it.
const browser = await chromium.launch({
  executablePath,
  headless: true,
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const reportUrl = pathToFileURL(report).href;
  // Every request the page makes is recorded; any but the report itself
  // is a leak and is stopped.
  const requests = [];
  const problems = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === reportUrl) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('request', (request) => { if (request.url() !== reportUrl) requests.push(request.url()); });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });

  const began = performance.now();
  await page.goto(reportUrl, { waitUntil: 'load' });
  console.log(`opened in ${(performance.now() - began).toFixed(0)} ms`);

  const total = async (key) => (await page.locator(`[data-total="${key}"] .value`).innerText()).trim();
  check(await total('findings') === String(json.diagnostics.length), `the findings total is ${json.diagnostics.length}`);
  check(await total('files') === '7', 'seven files were checked');
  check(await total('files-with-findings') === '3', 'three files have findings');
  check(await total('lines') === '613', 'the lines checked are counted');
  for (const [code, count] of expected) {
    const cells = await page.locator(`table.by-rule tr[data-code="${code}"] td`).allInnerTexts();
    check(cells[2] === String(count), `the rule table counts ${count} ${code}`);
    check(await page.locator(`svg.chart g[data-code="${code}"] rect`).count() === 1, `the chart has a bar for ${code}`);
  }

  // Where: the directory with findings comes first, the clean one last.
  const rows = await page.locator('#where ul.tree > li > details > summary .name, #where ul.tree > li > .row .name')
    .allInnerTexts();
  check(rows[0] === 'pkg/' && rows.at(-1) === 'clean/', `the tree lists pkg/ first and clean/ last (${rows})`);
  const hostileDir = page.locator('#where summary', { hasText: 'hostile/' }).locator('..');
  check(!(await hostileDir.evaluate((d) => d.open)), 'a nested directory starts collapsed');
  await hostileDir.locator('summary').click();
  check(await hostileDir.locator('li.leaf a').innerText() === hostileName, 'the opened directory lists the hostile file by its name');

  // Each file: its source appears once opened, with the range highlighted
  // and the finding beside its line.
  const core = page.locator('details.file', { has: page.locator('summary .path', { hasText: /^pkg\/core\.py$/ }) });
  check(await core.locator('pre.src').count() === 0, 'a closed file has no source in the page yet');
  await core.locator('summary').click();
  await core.locator('pre.src').waitFor();
  // Source lines are laid out once in view (they sit in chunks with
  // content-visibility: auto), so their text is read from the DOM.
  const marks = await core.locator('pre.src mark').allTextContents();
  check(marks.includes('object') && marks.includes('cast(int, value)') && marks.includes('dict[str, Any]'),
        `the flagged ranges are highlighted (${marks})`);
  const flagged = core.locator('pre.src .l', { has: page.locator('mark', { hasText: /^object$/ }) });
  check((await flagged.textContent()).includes('def scale(value: object, factor: int) -> int:'), 'the highlighted line is the source line');
  const note = flagged.locator('xpath=following-sibling::*[1]');
  check((await note.getAttribute('class')) === 'note' && (await note.textContent()).startsWith('TWK001 Avoid object parameter value'),
        'the finding is written beside its line');
  check((await core.locator('ul.findings li').first().locator('.noqa code').innerText())
          .endsWith('def scale(value: object, factor: int) -> int:  # noqa: TWK001'),
        'the noqa text that silences it is shown');
  await core.screenshot({ path: path.join(artifacts, 'file.png') });
  await page.screenshot({ path: path.join(artifacts, 'report.png'), fullPage: true });

  // A finding's place links to its line, and its code to the rule's page.
  await core.locator('ul.findings a.loc').nth(1).click();
  await page.waitForFunction(() => location.hash === '#f1-L5');
  check(await page.locator('#f1-L5').isVisible(), 'the link to a finding shows its line');
  await core.locator('ul.findings a.code').first().click();
  await page.locator('#rule-TWK001[open]').waitFor();
  check(await page.locator('#rule-TWK001 h3').first().innerText() === 'TWK001 broad-object-parameter',
        'the rule link opens the rule page in the report');

  // A line in a later chunk of a long file: the link fills the file and
  // scrolls the line into view.
  const long = page.locator('details.file', { has: page.locator('summary .path', { hasText: /^pkg\/long\.py$/ }) });
  const longId = await long.getAttribute('id');
  await page.evaluate((id) => { location.hash = `#${id}-L420`; }, longId);
  const late = page.locator(`#${longId}-L420`);
  await late.waitFor();
  const box = await late.boundingBox();
  check(box !== null && box.y >= 0 && box.y + box.height <= 900 && (await late.innerText()).startsWith('def late('),
        'a link to line 420 shows it');
  await page.screenshot({ path: path.join(artifacts, 'line.png') });

  // The hostile file: its name and source are text, nothing of it ran.
  const hostile = page.locator('details.file', { has: page.locator('summary .path', { hasText: 'hostile' }) });
  check(await hostile.locator('summary .path').innerText() === `pkg/hostile/${hostileName}`, 'the hostile name is shown as text');
  await hostile.locator('summary').click();
  await hostile.locator('pre.src').waitFor();
  const lines = await hostile.locator('pre.src .l').allTextContents();
  check(lines[0].includes('</pre></template><script>window.pwned = 2</script>'), 'the hostile source is shown as text');
  check(lines[1].includes('& "quotes" \\u202e reversed'), 'the bidirectional control is shown as an escape');
  check(await page.evaluate(() => window.pwned) === undefined, 'no script or handler from the checked tree ran');
  check(await page.locator('main img, main iframe, main script').count() === 0, 'no element came from the checked tree');
  check(await page.locator('script').count() === 1, 'the page has its own script only');

  check(requests.length === 0, `the page requested nothing (${requests.join(', ')})`);
  check(problems.length === 0, `no errors or refused scripts (${problems.join('; ')})`);
} finally {
  await browser.close();
  fs.rmSync(project, { recursive: true, force: true });
}

console.log(`screenshots: ${['report.png', 'file.png', 'line.png'].map((name) => path.join(artifacts, name)).join(', ')}`);
if (failures.length > 0) {
  console.log(`${failures.length} failed`);
  process.exit(1);
}
console.log('all passed');
