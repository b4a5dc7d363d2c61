import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { after, test } from 'node:test';
import { environmentBinDir, resolveExecutable, SearchInputs } from '../src/executable';

// A small tree: executables and look-alikes in several directories.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-vscode-exe-'));
after(() => fs.rmSync(root, { recursive: true, force: true }));

function place(relative: string, mode: number | 'dir'): string {
  const file = path.join(root, relative);
  fs.mkdirSync(mode === 'dir' ? file : path.dirname(file), { recursive: true });
  if (mode !== 'dir') fs.writeFileSync(file, '#!/bin/sh\n', { mode });
  return file;
}

const plainFile = place('plain/tarnwick', 0o644);       // not executable
const directoryBin = place('dirbin/tarnwick', 'dir');   // a directory named tarnwick
const usrBin = place('usr/bin/tarnwick', 0o755);
const venvBin = place('venv/bin/tarnwick', 0o755);
place('empty', 'dir');
const projectTool = place('project/tools/tarnwick', 0o755);
const homeTool = place('home/.local/bin/tarnwick', 0o755);
const dir = (name: string) => path.join(root, name);

function inputs(overrides: Partial<SearchInputs>): SearchInputs {
  return {
    configured: '',
    baseDir: dir('project'),
    pathVariable: '',
    pythonBinDir: undefined,
    homeDir: dir('home'),
    platform: 'linux',
    ...overrides,
  };
}

test('without tarnwick.path: PATH first, then the Python environment, skipping what cannot run', () => {
  const cases: [string, Partial<SearchInputs>, ReturnType<typeof resolveExecutable>][] = [
    [
      'a non-executable file and a directory on PATH are passed over',
      { pathVariable: [dir('plain'), dir('dirbin'), dir('usr/bin')].join(':') },
      { kind: 'found', path: usrBin },
    ],
    [
      'PATH wins over the Python environment',
      { pathVariable: dir('usr/bin'), pythonBinDir: dir('venv/bin') },
      { kind: 'found', path: usrBin },
    ],
    [
      'the Python environment when PATH has none',
      { pathVariable: dir('empty'), pythonBinDir: dir('venv/bin') },
      { kind: 'found', path: venvBin },
    ],
    [
      // An empty PATH entry means the working directory: never searched.
      'relative and empty PATH entries are not searched',
      { pathVariable: `:tools:${dir('empty')}`, baseDir: dir('project') },
      { kind: 'notFound', searched: [path.join(dir('empty'), 'tarnwick')] },
    ],
    [
      'nothing found lists every place searched, in order, once each',
      { pathVariable: [dir('empty'), dir('plain'), dir('empty')].join(':'), pythonBinDir: dir('empty') },
      { kind: 'notFound', searched: [path.join(dir('empty'), 'tarnwick'), plainFile] },
    ],
  ];
  for (const [name, overrides, expected] of cases)
    assert.deepEqual(resolveExecutable(inputs(overrides)), expected, name);
});

test('tarnwick.path: used as given, or a named reason why not', () => {
  const path1 = dir('usr/bin');
  const cases: [string, Partial<SearchInputs>, ReturnType<typeof resolveExecutable>][] = [
    ['an absolute path', { configured: usrBin }, { kind: 'found', path: usrBin }],
    ['wins over PATH', { configured: venvBin, pathVariable: path1 }, { kind: 'found', path: venvBin }],
    ['surrounding blanks are ignored', { configured: `  ${usrBin} ` }, { kind: 'found', path: usrBin }],
    ['relative to the first workspace folder', { configured: 'tools/tarnwick' }, { kind: 'found', path: projectTool }],
    ['~/ is the home directory', { configured: '~/.local/bin/tarnwick' }, { kind: 'found', path: homeTool }],
    ['a bare name is looked up on PATH', { configured: 'tarnwick', pathVariable: path1 }, { kind: 'found', path: usrBin }],
    [
      'a missing file',
      { configured: dir('nowhere/tarnwick') },
      { kind: 'configuredMissing', configured: dir('nowhere/tarnwick'), searched: [dir('nowhere/tarnwick')] },
    ],
    [
      'a missing relative file names where it was looked for',
      { configured: 'bin/tarnwick' },
      { kind: 'configuredMissing', configured: 'bin/tarnwick', searched: [path.join(dir('project'), 'bin/tarnwick')] },
    ],
    [
      'a bare name on no PATH directory; the Python environment is not searched for it',
      { configured: 'tarnwick-dev', pathVariable: path1, pythonBinDir: dir('venv/bin') },
      { kind: 'configuredMissing', configured: 'tarnwick-dev', searched: [path.join(path1, 'tarnwick-dev')] },
    ],
    [
      'a file without the execute bit',
      { configured: plainFile },
      { kind: 'configuredNotExecutable', configured: plainFile, path: plainFile },
    ],
    [
      'a directory',
      { configured: directoryBin },
      { kind: 'configuredNotExecutable', configured: directoryBin, path: directoryBin },
    ],
  ];
  for (const [name, overrides, expected] of cases)
    assert.deepEqual(resolveExecutable(inputs(overrides)), expected, name);
});

test('the scripts directory of a reported Python environment', () => {
  const isDirectory = (p: string) => !p.includes('python');
  assert.equal(environmentBinDir('/p/.venv/bin/python3', 'linux', isDirectory), '/p/.venv/bin');
  assert.equal(environmentBinDir('/p/.venv', 'linux', isDirectory), '/p/.venv/bin');
  assert.equal(environmentBinDir('/p/.venv', 'win32', isDirectory), path.join('/p/.venv', 'Scripts'));
});
