// Runs `tarnwick server` for the Python files of the window and keeps it
// running: started again when it exits on its own, within a bound, and when
// the settings that choose it change.
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as vscode from 'vscode';
import {
  CloseAction,
  ErrorAction,
  LanguageClient,
  LanguageClientOptions,
  RevealOutputChannelOn,
  ServerOptions,
} from 'vscode-languageclient/node';
import { environmentBinDir, Resolution, resolveExecutable } from './executable';
import { newRestartBudget, RESTART_LIMIT, RESTART_WINDOW_MS, RestartBudget, takeRestart } from './restarts';

const PYTHON_EXTENSION = 'ms-python.python';

// The part of the Python extension's API that tells the selected environment.
interface PythonEnvironments {
  getActiveEnvironmentPath(resource?: vscode.Uri): { id: string; path: string };
  resolveEnvironment(environment: { id: string; path: string }): Promise<{ executable: { uri?: vscode.Uri } } | undefined>;
  onDidChangeActiveEnvironmentPath: vscode.Event<unknown>;
}

interface Session {
  output: vscode.LogOutputChannel;
  traceChannel: vscode.LogOutputChannel;
  client: LanguageClient | undefined;
  /** Whether the running executable came from the Python environment rather than the settings or PATH. */
  fromPythonEnvironment: boolean;
  budget: RestartBudget;
  /** Clients whose end has been dealt with, so that a close and a failed start count once. */
  ended: WeakSet<LanguageClient>;
  /** Starts and stops run one after the other. */
  queue: Promise<void>;
  pythonListener: vscode.Disposable | undefined;
}

let session: Session | undefined;

export function activate(context: vscode.ExtensionContext): void {
  const output = vscode.window.createOutputChannel('tarnwick', { log: true });
  const current: Session = {
    output,
    traceChannel: traceChannel(output, context),
    client: undefined,
    fromPythonEnvironment: false,
    budget: newRestartBudget(),
    ended: new WeakSet(),
    queue: Promise.resolve(),
    pythonListener: undefined,
  };
  session = current;
  context.subscriptions.push(
    output,
    vscode.commands.registerCommand('tarnwick.restart', () => enqueue(current, () => restart(current, 'on request'))),
    vscode.commands.registerCommand('tarnwick.showOutput', () => output.show(true)),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('tarnwick.path') || event.affectsConfiguration('tarnwick.enable'))
        void enqueue(current, () => restart(current, 'the settings changed'));
    }),
    { dispose: () => current.pythonListener?.dispose() },
  );
  void enqueue(current, () => start(current));
}

export async function deactivate(): Promise<void> {
  if (!session) return;
  const current = session;
  session = undefined;
  await enqueue(current, () => stop(current));
}

// The client traces the messages only into a channel whose log level is
// Trace, a level the user sets somewhere else. This view of the output is
// at that level exactly while tarnwick.trace.server asks for a trace, and
// writes the trace as plain lines.
function traceChannel(output: vscode.LogOutputChannel, context: vscode.ExtensionContext): vscode.LogOutputChannel {
  const level = () =>
    vscode.workspace.getConfiguration('tarnwick').get<string>('trace.server', 'off') === 'off'
      ? vscode.LogLevel.Info
      : vscode.LogLevel.Trace;
  const changed = new vscode.EventEmitter<vscode.LogLevel>();
  context.subscriptions.push(
    changed,
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('tarnwick.trace.server')) changed.fire(level());
    }),
  );
  return new Proxy(output, {
    get(target, property) {
      if (property === 'logLevel') return level();
      if (property === 'onDidChangeLogLevel') return changed.event;
      if (property === 'trace') return (message: string) => target.appendLine(message);
      const value: unknown = Reflect.get(target, property);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

function enqueue(current: Session, step: () => Promise<void>): Promise<void> {
  current.queue = current.queue.then(step).catch((error: unknown) => {
    current.output.error(`tarnwick: ${describe(error)}`);
  });
  return current.queue;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function restart(current: Session, reason: string): Promise<void> {
  current.output.info(`Restarting the server: ${reason}.`);
  current.budget = newRestartBudget();
  await stop(current);
  await start(current);
}

async function stop(current: Session): Promise<void> {
  const client = current.client;
  current.client = undefined;
  if (!client) return;
  current.ended.add(client);
  try {
    await client.stop();
  } catch (error) {
    current.output.warn(`Stopping the server: ${describe(error)}`);
  }
  await client.dispose().catch(() => undefined);
}

function firstFolder(): vscode.WorkspaceFolder | undefined {
  return vscode.workspace.workspaceFolders?.[0];
}

async function start(current: Session): Promise<void> {
  const settings = vscode.workspace.getConfiguration('tarnwick');
  if (!settings.get<boolean>('enable', true)) {
    current.output.info('tarnwick.enable is off: the server is not started.');
    return;
  }
  const inputs = {
    configured: settings.get<string>('path', ''),
    baseDir: firstFolder()?.uri.fsPath,
    pathVariable: process.env.PATH ?? '',
    pythonBinDir: undefined as string | undefined,
    homeDir: os.homedir(),
    platform: process.platform,
  };
  let resolution = resolveExecutable(inputs);
  current.fromPythonEnvironment = false;
  if (resolution.kind === 'notFound') {
    inputs.pythonBinDir = await pythonBinDir(current);
    if (inputs.pythonBinDir) {
      resolution = resolveExecutable(inputs);
      current.fromPythonEnvironment = resolution.kind === 'found';
    }
  }
  if (resolution.kind !== 'found') {
    reportUnusable(current, resolution);
    return;
  }
  launch(current, resolution.path);
}

function launch(current: Session, executable: string): void {
  current.output.info(`Starting ${executable} server`);
  const folder = firstFolder();
  const serverOptions: ServerOptions = {
    command: executable,
    args: ['server'],
    options: folder ? { cwd: folder.uri.fsPath } : {},
  };
  let client!: LanguageClient;
  const clientOptions: LanguageClientOptions = {
    documentSelector: [{ scheme: 'file', language: 'python' }],
    outputChannel: current.output,
    traceOutputChannel: current.traceChannel,
    // The extension itself tells of the failures that matter, once.
    revealOutputChannelOn: RevealOutputChannelOn.Never,
    initializationFailedHandler: () => false,
    errorHandler: {
      error: () => ({ action: ErrorAction.Continue, handled: true }),
      closed: () => {
        void ended(current, client, executable, 'the server exited');
        return { action: CloseAction.DoNotRestart, handled: true };
      },
    },
  };
  client = new LanguageClient('tarnwick', 'tarnwick', serverOptions, clientOptions);
  current.client = client;
  // Not awaited: a server that never answers must not hold up a restart
  // or a change of settings queued behind this start.
  client.start().catch((error: unknown) => {
    void ended(current, client, executable, `the server did not start: ${describe(error)}`);
  });
}

// A client's server is gone without being asked to stop: start another
// within the budget, else say so once and wait for the user.
function ended(current: Session, client: LanguageClient, executable: string, what: string): Promise<void> {
  if (current.ended.has(client)) return Promise.resolve();
  current.ended.add(client);
  current.output.warn(`${executable}: ${what}.`);
  return enqueue(current, async () => {
    if (current.client !== client) return;  // already replaced by a restart
    current.client = undefined;
    await client.dispose().catch(() => undefined);
    if (takeRestart(current.budget, Date.now())) {
      current.output.info(
        `Starting the server again (${current.budget.restarts.length} of ${RESTART_LIMIT} restarts in ${RESTART_WINDOW_MS / 60000} minutes).`,
      );
      launch(current, executable);
      return;
    }
    const message =
      `tarnwick: the server stopped ${RESTART_LIMIT + 1} times within ${RESTART_WINDOW_MS / 60000} minutes ` +
      `and is not started again. Its output may say why; "tarnwick: Restart Server" tries again.`;
    current.output.error(message);
    void offer(current, vscode.window.showErrorMessage(message, 'Show Output', 'Restart Server'));
  });
}

async function offer(current: Session, choice: Thenable<string | undefined>): Promise<void> {
  switch (await choice) {
    case 'Show Output':
      current.output.show(true);
      break;
    case 'Restart Server':
      await vscode.commands.executeCommand('tarnwick.restart');
      break;
    case 'Open Settings':
      await vscode.commands.executeCommand('workbench.action.openSettings', 'tarnwick.path');
      break;
  }
}

function reportUnusable(current: Session, resolution: Exclude<Resolution, { kind: 'found' }>): void {
  let message: string;
  switch (resolution.kind) {
    case 'configuredMissing':
      message =
        resolution.searched.length === 1 && resolution.searched[0] !== resolution.configured
          ? `tarnwick: tarnwick.path is "${resolution.configured}", but ${resolution.searched[0]} does not exist.`
          : resolution.searched.length === 1
            ? `tarnwick: tarnwick.path is "${resolution.configured}", which does not exist.`
            : `tarnwick: tarnwick.path is "${resolution.configured}", which is in no directory of PATH. Searched: ${resolution.searched.join(', ')}.`;
      break;
    case 'configuredNotExecutable':
      message = `tarnwick: tarnwick.path is "${resolution.configured}", but ${resolution.path} is not an executable file.`;
      break;
    case 'notFound':
      message =
        `tarnwick: no tarnwick executable found. Searched: ${resolution.searched.join(', ') || 'nothing (PATH is empty)'}. ` +
        'Install tarnwick or set tarnwick.path.';
      break;
  }
  current.output.error(message);
  void offer(current, vscode.window.showErrorMessage(message, 'Open Settings', 'Show Output'));
}

// The `bin/` of the environment the Python extension selected, if that
// extension is installed; also starts the server again when the selection
// changes while no executable was found elsewhere.
async function pythonBinDir(current: Session): Promise<string | undefined> {
  const extension = vscode.extensions.getExtension<{ environments?: PythonEnvironments }>(PYTHON_EXTENSION);
  if (!extension) return undefined;
  try {
    const api = extension.isActive ? extension.exports : await extension.activate();
    const environments = api?.environments;
    if (!environments) return undefined;
    if (!current.pythonListener)
      current.pythonListener = environments.onDidChangeActiveEnvironmentPath(() => {
        if (current.fromPythonEnvironment || current.client === undefined)
          void enqueue(current, () => restart(current, 'the selected Python environment changed'));
      });
    const active = environments.getActiveEnvironmentPath(firstFolder()?.uri);
    const resolved = await environments.resolveEnvironment(active);
    const interpreter = resolved?.executable.uri?.fsPath ?? active.path;
    return environmentBinDir(interpreter, process.platform, (p) => {
      try {
        return fs.statSync(p).isDirectory();
      } catch {
        return false;
      }
    });
  } catch (error) {
    current.output.warn(`The Python extension did not tell the selected environment: ${describe(error)}`);
    return undefined;
  }
}
