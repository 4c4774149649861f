// velkor-web for the tests: sets its password, starts it on a free loopback
// port with a data directory, and opens Debian's headless Chromium through
// playwright-core at a desktop or a phone size.
import { spawn, execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { executable, waitFor } from './app.mjs';

const run = promisify(execFile);

export function webTool() {
  return process.env.VELKOR_WEB || join(dirname(executable()), 'velkor-web');
}

export async function setWebPassword(dataDir, password) {
  const child = spawn(webTool(), ['--set-password', '--data-dir', dataDir], { stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  child.stdin.end(`${password}\n`);
  const code = await new Promise((resolve) => child.on('exit', resolve));
  if (code !== 0) throw new Error(`velkor-web --set-password failed: ${err}`);
}

// Starts the server; resolves with { url, fingerprint, stop() } once it
// prints the address it serves.
export async function startWeb(dataDir, extraArgs = [], env = {}) {
  const child = spawn(webTool(), ['--data-dir', dataDir, '--listen', '127.0.0.1', '--port', '0', ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  let exited = null;
  child.on('exit', (code) => { exited = code; });
  await waitFor('velkor-web to listen', () => {
    if (exited !== null) throw new Error(`velkor-web ended (${exited}): ${err}`);
    return /serving .* at (https?:\/\/\S+)/.test(out);
  }, 60000);
  const url = out.match(/serving .* at (https?:\/\/\S+)/)[1];
  const fingerprint = out.match(/fingerprint: ([0-9A-F:]+)/)?.[1] ?? '';
  return {
    url,
    fingerprint,
    pid: child.pid,
    output: () => out + err,
    async stop() {
      if (exited !== null) return exited;
      child.kill('SIGTERM');
      return new Promise((resolve) => child.on('exit', resolve));
    },
  };
}

export async function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
}

export const VIEWPORTS = {
  desktop: { viewport: { width: 1280, height: 800 } },
  phone: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
};

// A browser context of the size that trusts the test's self-signed
// certificate (the fingerprint is compared separately) and takes downloads.
export function openContext(browser, size) {
  return browser.newContext({ ...VIEWPORTS[size], ignoreHTTPSErrors: true, acceptDownloads: true, locale: 'th-TH',
    timezoneId: 'Asia/Bangkok' });
}

export async function sha256sumCheck(dir) {
  const { stdout } = await run('sha256sum', ['-c', 'manifest-sha256.txt'], { cwd: dir });
  return stdout;
}
