// The self-updater in the real executable. This machine reaches no update
// server, so every check of the release build fails: at start that shows
// nothing, and a check asked by the page is answered as a failure (never as
// "no update"). An install made from the Debian package is then updated from
// a release channel run by the test: the app is linked with the test's
// address and release key (and with the next version for the new package).

// test-needs: lock system-packages
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import {
  activate, pageModulesSource, startApp, startWindowManager, waitFor, waitForWindow, WINDOW_TITLE, xdotool,
} from './lib/app.mjs';
import { fixtureDir } from './lib/record.mjs';
import {
  aptInstall, aptRemove, buildPackage, desktopExec, installedVersion, packageTestRefusal, repackage, sh,
} from './lib/package.mjs';
import { startReleaseChannel, trustSystemWide } from './lib/release-channel.mjs';

// The page's own update functions from ui/src/update/updater.js, loaded a
// second time into the page as window.__e2eUpdate.
async function installUpdateClient(page) {
  const source = pageModulesSource(['host.js', 'shell.js', 'update/updater.js'], 2000000000);
  await page.evaluate(`(() => { ${source}
    window.__e2eUpdate = { checkForUpdate, installUpdate, getAppVersion };
  })()`);
}

async function passOperatorGate(page) {
  const present = (selector) => page.evaluate((s) => document.querySelector(s) !== null, selector);
  await waitFor('the operator prompt', () => present('.gate-input'));
  await page.evaluate(() => {
    // React's own value setter, so that its change handler sees the name.
    const input = document.querySelector('.gate-input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Somchai');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.form.requestSubmit();
  });
  await waitFor('the application view', () => present('.app'));
}

describe('update check without a reachable update server', () => {
  let app;
  before(async () => {
    app = await startApp({ settings: { saveDir: '/tmp' } });
    await passOperatorGate(app.page);
    await installUpdateClient(app.page);
  });
  after(() => app.stop());

  it('the check fails with the network\'s reason', async (t) => {
    const outcome = await app.page.evaluate(() => window.__e2eUpdate.checkForUpdate().then(
      (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));
    assert.equal(outcome.ok, false, `expected a failure, got ${JSON.stringify(outcome)}`);
    t.diagnostic(`check failed with: ${outcome.error}`);
    assert.match(outcome.error, /updates\.velkor\.app|network|host/i);
  });

  it('the start-up check has shown neither the bar nor a toast', async () => {
    // The page's own start-up check has had the time of the one above.
    const shown = await app.page.evaluate(() => ({
      bar: document.querySelectorAll('.update-bar').length,
      toasts: document.querySelectorAll('.toast').length,
    }));
    assert.deepEqual(shown, { bar: 0, toasts: 0 });
  });

  it('"ตรวจสอบอัปเดต" on the Settings screen shows the failure toast, not "ใช้เวอร์ชันล่าสุดอยู่แล้ว"', async (t) => {
    await app.page.evaluate(() => document.querySelector('.nav-item[title="ตั้งค่า"]').click());
    await waitFor('the update section', () => app.page.evaluate(
      () => document.querySelector('.update-card-version')?.textContent === '0.1.5'));
    await app.page.evaluate(() => [...document.querySelectorAll('.update-card button')]
      .find((b) => b.textContent === 'ตรวจสอบอัปเดต').click());
    const toast = await waitFor('a toast', () => app.page.evaluate(
      () => document.querySelector('.toast')?.textContent ?? null));
    t.diagnostic(`toast: ${toast}`);
    assert.match(toast, /ตรวจสอบอัปเดตไม่สำเร็จ: \S/);
    assert.doesNotMatch(toast, /ใช้เวอร์ชันล่าสุดอยู่แล้ว/);
    // The section is back at its button, with no time of a last check.
    const card = await app.page.evaluate(() => ({
      button: [...document.querySelectorAll('.update-card button')].map((b) => b.textContent),
      lastCheck: document.querySelector('.update-last-check'),
    }));
    assert.deepEqual(card, { button: ['ตรวจสอบอัปเดต'], lastCheck: null });
  });

  it('an install of a handle that no check produced fails and the application keeps running', async () => {
    const outcome = await app.page.evaluate(() => window.__e2eUpdate.installUpdate({ handle: 424242 }, () => {}).then(
      () => ({ ok: true }), (error) => ({ ok: false, error: String(error) })));
    assert.deepEqual(outcome, { ok: false, error: 'unknown update handle 424242' });
    assert.equal(app.proc.exitCode, null);
    await waitFor('the page to still answer', () => app.page.evaluate(() => document.querySelector('.app') !== null));
  });
});

const VERSION = JSON.parse(readFileSync(new URL('../../config/velkor.json', import.meta.url), 'utf8')).version;
const NEXT_VERSION = process.env.VELKOR_E2E_NEXT_VERSION;
const refusal = await packageTestRefusal();

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// Processes running `program` (their /proc/<pid>/exe), as pids.
function processesOf(program) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

describe('a packaged install updates itself to the next package', { skip: refusal ?? false }, () => {
  let fixtures;
  let channel;
  let untrust;
  let stopWindowManager;
  let next;
  let debUrlName;
  const apps = [];
  let env;

  before(async () => {
    fixtures = fixtureDir();
    stopWindowManager = await startWindowManager();
    channel = await startReleaseChannel(join(fixtures, 'channel'));
    const release = await buildPackage(join(fixtures, 'package'));
    const current = await repackage(release, process.env.VELKOR_E2E_CURRENT_EXE, VERSION, join(fixtures, 'current'));
    next = await repackage(release, process.env.VELKOR_E2E_NEXT_EXE, NEXT_VERSION, join(fixtures, 'next'));

    // The channel offers the next version as a bare program and as a package.
    debUrlName = `velkor_${NEXT_VERSION}_amd64.deb`;
    copyFileSync(next.program, join(channel.served, 'velkor-next'));
    const manifest = {
      version: NEXT_VERSION,
      notes: 'ติดตั้งจากแพ็กเกจ',
      pub_date: '2026-12-14T10:00:00Z',
      platforms: {
        'linux-x86_64': { url: channel.url('velkor-next'), signature: await channel.sign(next.program) },
        'linux-x86_64-deb': { url: channel.url(debUrlName), signature: await channel.sign(next.deb) },
      },
    };
    writeFileSync(join(channel.served, 'latest.json'), JSON.stringify(manifest));
    copyFileSync(next.deb, join(channel.served, debUrlName));
    env = {
      VELKOR_E2E_UPDATE_ADDRESS: channel.url('latest.json'),
      VELKOR_E2E_UPDATE_PUBLIC_KEY: channel.publicKeyBase64,
    };
    untrust = await trustSystemWide(channel.authorityFile);
    await aptInstall(current.deb);
  });
  after(async () => {
    for (const app of apps) await app.stop().catch(() => {});
    for (const pid of processesOf('/usr/bin/velkor')) process.kill(pid, 'SIGTERM');
    if (await installedVersion()) await aptRemove().catch(() => {});
    channel?.stop();
    untrust?.();
    stopWindowManager?.();
    rmSync(fixtures, { recursive: true, force: true });
  });

  it('a user who cannot give the administrator\'s password keeps the running version, is told why in Thai and is offered the update again', async (t) => {
    // The app runs as an ordinary user (nobody), so the install goes through
    // the real pkexec, which gets no authorisation here (no PolicyKit agent).
    const home = mkdtempSync(join(fixtures, 'user-'));
    mkdirSync(join(home, 'com.velkor.app'));
    writeFileSync(join(home, 'com.velkor.app', 'settings.json'), JSON.stringify({ saveDir: home }));
    if (process.env.XAUTHORITY) copyFileSync(process.env.XAUTHORITY, join(home, '.Xauthority'));
    await sh('chown', ['-R', 'nobody:nogroup', fixtures]);
    const command = ['runuser', '-u', 'nobody', '--', ...desktopExec('/usr/share/applications/com.velkor.app.desktop')];
    const app = await startApp({
      command,
      dataHome: home,
      env: {
        ...env, XAUTHORITY: join(home, '.Xauthority'), XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home,
      },
    });
    apps.push(app);
    try {
      await refusedThenOfferedAgain(app, t);
    } finally {
      await app.stop();
      for (const pid of processesOf('/usr/bin/velkor')) process.kill(pid, 'SIGTERM');
      await waitFor('the app to end', () => processesOf('/usr/bin/velkor').length === 0, 30000);
    }
  });

  async function refusedThenOfferedAgain(app, t) {
    await passOperatorGate(app.page);
    // The start-up check found the update: the bar offers it.
    const installButton = () => app.page.evaluate(() => [...document.querySelectorAll('.update-bar button')]
      .find((b) => b.textContent.includes('อัปเดตเลย')) !== undefined);
    await waitFor('the update bar', installButton);
    await app.page.evaluate(() => [...document.querySelectorAll('.update-bar button')]
      .find((b) => b.textContent.includes('อัปเดตเลย')).click());
    const toast = await waitFor('the failure toast', () => app.page.evaluate(
      () => [...document.querySelectorAll('.toast')].map((e) => e.textContent).find((x) => x.includes('อัปเดตไม่สำเร็จ'))), 60000);
    t.diagnostic(`toast: ${toast}`);
    assert.match(toast, /อัปเดตไม่สำเร็จ: ไม่ได้รับสิทธิ์ผู้ดูแลระบบ จึงยังไม่ได้ติดตั้งเวอร์ชันใหม่/);
    await app.page.screenshot({ path: join(process.env.VELKOR_E2E_ARTIFACTS || fixtures, 'update-refused.png') });
    assert.equal(await installButton(), true, 'the bar no longer offers the update');
    assert.equal(await installedVersion(), VERSION);
    assert.equal(app.proc.exitCode, null);
  }

  it(`${VERSION} refuses a package with a changed byte, installs the signed ${NEXT_VERSION} package and restarts into it`, async (t) => {
    assert.equal(await installedVersion(), VERSION);
    const command = desktopExec('/usr/share/applications/com.velkor.app.desktop');
    const app = await startApp({ command, env, settings: { saveDir: fixtures }, cwd: '/' });
    apps.push(app);
    await passOperatorGate(app.page);
    await installUpdateClient(app.page);

    const check = await app.page.evaluate(() => window.__e2eUpdate.checkForUpdate().then(
      (found) => ({ ok: true, found }), (error) => ({ ok: false, error: String(error) })));
    assert.equal(check.ok, true, check.error);
    assert.equal(check.found?.info.version, NEXT_VERSION);
    assert.equal(check.found.update.currentVersion, VERSION);

    const install = () => app.page.evaluate((update) => window.__e2eUpdate.installUpdate(update, () => {}).then(
      () => ({ ok: true }), (error) => ({ ok: false, error: String(error) })), check.found.update);

    // One byte changed after signing: refused, nothing installed, the app runs on.
    const changed = readFileSync(next.deb);
    changed[Math.floor(changed.length / 2)] ^= 0x01;
    writeFileSync(join(channel.served, debUrlName), changed);
    const refused = await install();
    t.diagnostic(`changed package: ${refused.error}`);
    assert.equal(refused.ok, false);
    assert.match(refused.error, /signature/i);
    assert.equal(await installedVersion(), VERSION);
    assert.equal(app.proc.exitCode, null);

    // The signed package: apt-get installs it and the app restarts into it.
    copyFileSync(next.deb, join(channel.served, debUrlName));
    const running = processesOf('/usr/bin/velkor');
    app.page.evaluate((update) => window.__e2eUpdate.installUpdate(update, () => {}), check.found.update).catch(() => {});
    let timer;
    const exited = await Promise.race([app.exited, new Promise((r) => { timer = setTimeout(() => r('still running'), 120000); })]);
    clearTimeout(timer);
    assert.deepEqual(exited, { code: 0, signal: null }, `the old version did not end: ${app.output.slice(-2000)}`);
    assert.equal(await installedVersion(), NEXT_VERSION);

    const newPid = await waitFor('the restarted app', () => processesOf('/usr/bin/velkor').find((p) => !running.includes(p)));
    await waitForWindow(newPid, WINDOW_TITLE);
    // The restarted process runs the new package's program, not a deleted old file.
    assert.equal(readlinkSync(`/proc/${newPid}/exe`), '/usr/bin/velkor');
    assert.equal(sha256(`/proc/${newPid}/exe`), sha256(next.program));
    const id = await waitForWindow(newPid, WINDOW_TITLE);
    await activate(id);
    await xdotool('key', 'alt+F4');
    await waitFor('the restarted app to close', () => !processesOf('/usr/bin/velkor').includes(newPid), 30000);

    // Started again: it is the next version, and the channel has nothing newer.
    const again = await startApp({ command, env, settings: { saveDir: fixtures } });
    apps.push(again);
    await passOperatorGate(again.page);
    await installUpdateClient(again.page);
    const seen = await again.page.evaluate(async () => ({
      version: await window.__e2eUpdate.getAppVersion(),
      check: await window.__e2eUpdate.checkForUpdate(),
    }));
    assert.deepEqual(seen, { version: NEXT_VERSION, check: null });
    t.diagnostic(`requests: ${channel.requestLog().split('\n').filter((l) => l.includes('GET')).length}`);
  });
});
