// Finds the tarnwick executable. Kept free of the editor API so that the
// search can be tested with plain files.
import * as fs from 'node:fs';
import * as path from 'node:path';

export interface SearchInputs {
  /** `tarnwick.path`; empty when unset. */
  configured: string;
  /** Where a relative `tarnwick.path` is taken from: the first workspace folder. */
  baseDir: string | undefined;
  /** The `PATH` the editor's process has. */
  pathVariable: string;
  /** The `bin/` directory of the Python environment the Python extension selected. */
  pythonBinDir: string | undefined;
  homeDir: string;
  platform: NodeJS.Platform;
}

export type Resolution =
  | { kind: 'found'; path: string }
  // `tarnwick.path` names a file that is not there (or a command on no PATH directory).
  | { kind: 'configuredMissing'; configured: string; searched: string[] }
  | { kind: 'configuredNotExecutable'; configured: string; path: string }
  | { kind: 'notFound'; searched: string[] };

export function isExecutableFile(file: string): boolean {
  try {
    if (!fs.statSync(file).isFile()) return false;
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function commandName(name: string, platform: NodeJS.Platform): string {
  return platform === 'win32' && !name.toLowerCase().endsWith('.exe') ? `${name}.exe` : name;
}

// Only absolute entries: an empty or relative one would run whatever file
// of that name the workspace holds.
function pathDirectories(pathVariable: string, platform: NodeJS.Platform): string[] {
  const separator = platform === 'win32' ? ';' : ':';
  const seen = new Set<string>();
  const directories: string[] = [];
  for (const entry of pathVariable.split(separator)) {
    if (!path.isAbsolute(entry) || seen.has(entry)) continue;
    seen.add(entry);
    directories.push(entry);
  }
  return directories;
}

function searchDirectories(name: string, directories: string[]): { found?: string; searched: string[] } {
  const searched: string[] = [];
  for (const directory of directories) {
    const candidate = path.join(directory, name);
    searched.push(candidate);
    if (isExecutableFile(candidate)) return { found: candidate, searched };
  }
  return { searched };
}

function configuredFile(configured: string, inputs: SearchInputs): string {
  if (configured === '~' || configured.startsWith('~/')) return path.join(inputs.homeDir, configured.slice(1));
  if (path.isAbsolute(configured)) return configured;
  return path.resolve(inputs.baseDir ?? inputs.homeDir, configured);
}

export function resolveExecutable(inputs: SearchInputs): Resolution {
  const configured = inputs.configured.trim();
  if (configured !== '') {
    const isBareName = !configured.includes('/') && !(inputs.platform === 'win32' && configured.includes('\\'));
    if (isBareName && configured !== '~') {
      const { found, searched } = searchDirectories(
        commandName(configured, inputs.platform),
        pathDirectories(inputs.pathVariable, inputs.platform),
      );
      return found ? { kind: 'found', path: found } : { kind: 'configuredMissing', configured, searched };
    }
    const file = configuredFile(configured, inputs);
    if (!fs.existsSync(file)) return { kind: 'configuredMissing', configured, searched: [file] };
    if (!isExecutableFile(file)) return { kind: 'configuredNotExecutable', configured, path: file };
    return { kind: 'found', path: file };
  }
  const directories = pathDirectories(inputs.pathVariable, inputs.platform);
  if (inputs.pythonBinDir && !directories.includes(inputs.pythonBinDir)) directories.push(inputs.pythonBinDir);
  const { found, searched } = searchDirectories(commandName('tarnwick', inputs.platform), directories);
  return found ? { kind: 'found', path: found } : { kind: 'notFound', searched };
}

/**
 * The directory that holds an environment's scripts, from what the Python
 * extension reports: the interpreter's own directory, or `bin/` (`Scripts\`
 * on Windows) of an environment's folder.
 */
export function environmentBinDir(
  reported: string,
  platform: NodeJS.Platform,
  isDirectory: (p: string) => boolean,
): string {
  if (!isDirectory(reported)) return path.dirname(reported);
  return path.join(reported, platform === 'win32' ? 'Scripts' : 'bin');
}
