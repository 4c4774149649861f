// Starts the real velkor executable on the test's X display (xvfb-run) with a
// fresh data home, and connects to its web view over the Chrome DevTools
// Protocol that Qt WebEngine opens when QTWEBENGINE_REMOTE_DEBUGGING is set.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

export const WINDOW_TITLE = 'บันทึกวีดีโอแพ็กสินค้า';
export const IDENTIFIER = 'com.velkor.app';

export function executable() {
  const exe = process.env.VELKOR_EXE;
  if (!exe) throw new Error('VELKOR_EXE must name the velkor executable');
  return exe;
}

// Data homes made by this test process; removed when it ends (set
// VELKOR_E2E_KEEP=1 to look at them afterwards).
const dataHomes = [];
process.on('exit', () => {
  if (process.env.VELKOR_E2E_KEEP) return;
  for (const home of dataHomes) rmSync(home, { recursive: true, force: true });
});

export function freshDataHome() {
  const home = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-e2e-'));
  dataHomes.push(home);
  return home;
}

export async function xdotool(...args) {
  // Bounded: some xdotool waits (--sync) never end when the window manager
  // does not do what was asked.
  const { stdout } = await run('xdotool', args.map(String), { timeout: 20000 });
  return stdout.trim();
}

// A TCP port on the loopback address that nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until fn() returns a truthy value; fails with `what` after `limitMs`.
export async function waitFor(what, fn, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A window manager, so that size hints are enforced as on a desktop.
export async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await sleep(500);
  return () => wm.kill('SIGTERM');
}

// Visible windows of a process with their titles. (Titles are compared
// here: xdotool's own --name matching mishandles Thai text.)
export async function windowsOf(pid) {
  const ids = (await xdotool('search', '--onlyvisible', '--pid', pid, '--name', '.').catch(() => '')).split('\n').filter(Boolean);
  const windows = [];
  for (const id of ids) windows.push({ id, name: await xdotool('getwindowname', id).catch(() => '') });
  return windows;
}

// Waits for a visible window of the process with exactly this title.
export async function waitForWindow(pid, title) {
  return waitFor(`a window "${title}"`, async () => (await windowsOf(pid)).find((w) => w.name === title)?.id);
}

// Raises a window and waits until it has the input focus.
export async function activate(id) {
  await xdotool('windowactivate', id).catch(() => {});
  await waitFor(`window ${id} to be active`, async () => (await xdotool('getactivewindow').catch(() => '')) === String(id));
}

export class App {
  constructor(proc, dataHome, port) {
    this.proc = proc;
    this.dataHome = dataHome;
    this.dataDir = join(dataHome, IDENTIFIER);
    this.port = port;
    this.output = '';
    this.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
    proc.stdout.on('data', (d) => { this.output += d; });
    proc.stderr.on('data', (d) => { this.output += d; });
  }

  // Names of the commands the bridge received, with their argument texts,
  // from its trace (velkor.bridge) in order of execution.
  commandLog() {
    return [...this.output.matchAll(/^velkor\.bridge: command (\S+) (.*)$/gm)].map((m) => ({ name: m[1], args: m[2] }));
  }

  async waitForOutput(re, limitMs) {
    return waitFor(`output ${re}`, () => this.output.match(re), limitMs);
  }

  async connect() {
    await waitFor('the remote debugging endpoint', async () => {
      try {
        const res = await fetch(`http://127.0.0.1:${this.port}/json/version`);
        return res.ok;
      } catch {
        return false;
      }
    }).catch((e) => {
      // What the program said is the clue when it never got that far.
      const state = this.proc.exitCode !== null || this.proc.signalCode !== null
        ? `ended (${this.proc.exitCode ?? this.proc.signalCode})` : 'still running';
      throw new Error(`${e.message} on port ${this.port}; the program is ${state}; its last output:\n${this.output.slice(-3000)}`);
    });
    // noDefaults: Qt WebEngine has no browser-context management, which
    // the download defaults of Playwright would need.
    // The endpoint may answer before its browser target takes connections.
    for (let attempt = 1; ; ++attempt) {
      try {
        this.browser = await chromium.connectOverCDP(`http://127.0.0.1:${this.port}`, { noDefaults: true });
        break;
      } catch (err) {
        if (attempt === 5) throw err;
        await sleep(500);
      }
    }
    this.page = await waitFor('the page', () => {
      for (const context of this.browser.contexts()) {
        for (const page of context.pages()) if (page.url().startsWith('velkor://app/')) return page;
      }
      return null;
    });
    await this.page.waitForLoadState('load');
    return this.page;
  }

  // Waits until an element matches. (Playwright's own element waits need a
  // newer Chromium than the web view's Chrome 102.)
  async waitForElement(selector) {
    await this.page.waitForFunction((sel) => !!document.querySelector(sel), selector, { polling: 100, timeout: 30000 });
  }

  async windowId() {
    return waitForWindow(this.proc.pid, WINDOW_TITLE);
  }

  // Size of the window's inside (without the window manager's frame).
  async windowSize(id) {
    const out = await xdotool('getwindowgeometry', id);
    const m = out.match(/Geometry: (\d+)x(\d+)/);
    return { width: Number(m[1]), height: Number(m[2]) };
  }

  // Loads ui/src/host.js and shell.js a second time into the page, as
  // window.__e2eHost, so tests call the shell exactly as the page does.
  async installHostClient() {
    const source = pageModulesSource(['host.js', 'shell.js'], 1000000000);
    await this.page.evaluate(`(() => { ${source}
      window.__e2eHost = { invokeCommand, invokeCommandWithByteArray, getAppVersion, pickFolder, restartApp, fileUrl, isHosted, callHost };
    })()`);
  }

  // Runs a command from the page; resolves with { ok, value } or { ok: false, error }.
  async invoke(name, args) {
    return this.page.evaluate(
      ([n, a]) => window.__e2eHost.invokeCommand(n, JSON.stringify(a)).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
      [name, args]);
  }

  // Closes the window as a user does (the window manager's close), and
  // resolves with the exit status.
  async close() {
    if (this.browser) await this.browser.close().catch(() => {});
    this.browser = null;
    await activate(await this.windowId());
    await xdotool('key', 'alt+F4');
    return this.exited;
  }

  async stop() {
    // Closing the connection to a process that has gone can hang: bounded.
    if (this.browser) await Promise.race([this.browser.close().catch(() => {}), sleep(5000)]);
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGTERM');
    return this.exited;
  }
}

// options.settings: object written as settings.json before start;
// options.dataHome: reuse a data home (a second run); options.env: more env;
// options.command: the program and its arguments (default: VELKOR_EXE);
// options.cwd: the folder it starts in.
export async function startApp(options = {}) {
  const dataHome = options.dataHome || freshDataHome();
  if (options.settings) {
    mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
    writeFileSync(join(dataHome, IDENTIFIER, 'settings.json'), JSON.stringify(options.settings));
  }
  const port = await freePort();
  const [program, ...args] = options.command || [executable()];
  const proc = spawn(program, args, {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QT_LOGGING_RULES: 'velkor.*=true',
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd: options.cwd,
  });
  const app = new App(proc, dataHome, port);
  if (options.connect !== false) await app.connect();
  return app;
}

// The page's own modules (paths under ui/src/, host.js first), as one script
// to run in the page a second time: the imports between them dropped, the
// exports plain declarations, and call ids starting at `firstCallId`, far
// from the page's own.
export function pageModulesSource(files, firstCallId) {
  const idLine = 'let nextCallId = 1;';
  const source = files.map((file) => readFileSync(join(here, '../../../ui/src', file), 'utf8')).join('\n');
  if (!source.includes(idLine)) throw new Error(`host.js no longer has "${idLine}"`);
  return source.replace(idLine, `let nextCallId = ${firstCallId};`)
    .replace(/^import [^;]*;$/gm, '')
    .replace(/^export /gm, '');
}
