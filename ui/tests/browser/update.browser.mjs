// The update bar and the update section in Debian's Chromium: the page as
// built for the application, with the shell's bridge object replaced by a
// stand-in that speaks the same call-id protocol (replied / updateEvent).
// Run from ui/: node --test tests/browser/
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { serve } from '../screenshot/staticPage.mjs';

const uiDir = fileURLToPath(new URL('../..', import.meta.url));
const artifacts = process.env.VELKOR_BROWSER_ARTIFACTS || join(tmpdir(), 'velkor-update-browser');
mkdirSync(artifacts, { recursive: true });

const NOTES_120 = 'แก้ปัญหากล้องหลุดระหว่างบันทึก '.repeat(4).slice(0, 100) + 'abcdefghijklmnopqrst';
const CUT_NOTES = `${Array.from(NOTES_120).slice(0, 90).join('')}…`;
const NO_NETWORK = 'Host updates.velkor.app not found';

// Installed into every page before its scripts run. `scenario` decides what
// the shell answers: check = [ok, payload]; events and installError for the
// install. Calls are recorded in window.__shellCalls.
function fakeShell(scenario) {
  const signal = () => {
    const slots = [];
    return { connect: (f) => slots.push(f), emit: (...a) => slots.forEach((f) => f(...a)) };
  };
  const calls = [];
  window.__shellCalls = calls;
  const later = (f) => setTimeout(f, 20);
  const bridge = {
    replied: signal(),
    updateEvent: signal(),
    invoke(id, name) {
      calls.push(name);
      const answers = { load_settings: { saveDir: '/srv/clips', retentionDays: 0 }, cleanup_old: 0 };
      later(() => bridge.replied.emit(id, true, JSON.stringify(answers[name] ?? null)));
    },
    appVersion(id) { later(() => bridge.replied.emit(id, true, '"0.1.5"')); },
    checkUpdate(id) {
      calls.push('checkUpdate');
      later(() => {
        bridge.replied.emit(id, scenario.check[0], scenario.check[1]);
        calls.push('checkUpdate answered');
      });
    },
    downloadAndInstallUpdate(id, handle) {
      calls.push(`downloadAndInstallUpdate ${handle}`);
      let at = 0;
      const next = () => {
        if (at < scenario.events.length) {
          bridge.updateEvent.emit(id, JSON.stringify(scenario.events[at++]));
          setTimeout(next, 30);
        } else if (scenario.installError) {
          bridge.replied.emit(id, false, scenario.installError);
        } else {
          bridge.replied.emit(id, true, 'null');
        }
      };
      later(next);
    },
    restartApp(id) {
      calls.push('restartApp');
      later(() => bridge.replied.emit(id, true, 'null'));
    },
  };
  window.__velkorHost = Promise.resolve({ velkorHost: bridge });
}

const offer = (raw) => [true, JSON.stringify({
  handle: 5, currentVersion: '0.1.5', version: '0.1.6', date: '2026-12-01T10:00:00Z', notes: NOTES_120,
  rawJson: { version: '0.1.6', notes: NOTES_120, ...raw },
})];

let outDir;
let server;
let origin;
let browser;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'velkor-update-page-'));
  await build({
    root: uiDir,
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: [join(uiDir, 'index.html'), join(uiDir, 'tests/browser/update-card.html')] },
    },
  });
  server = await serve(outDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function openPage(path, scenario) {
  const page = await browser.newPage({ viewport: { width: 1080, height: 760 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.addInitScript(fakeShell, scenario);
  await page.goto(origin + path);
  page.problems = problems;
  return page;
}

// Through the operator prompt into the application view.
async function enterApp(scenario) {
  const page = await openPage('/', scenario);
  await page.fill('.gate-input', 'สมชาย');
  await page.press('.gate-input', 'Enter');
  await page.waitForSelector('.app');
  return page;
}

const toasts = (page) => page.$$eval('.toast', (list) => list.map((t) => t.textContent));

describe('UpdateBar', () => {
  it('a mandatory update: no "ภายหลัง", 120-character notes cut to 90 and "…"', async () => {
    const page = await enterApp({ check: offer({ mandatory: true }), events: [] });
    await page.waitForSelector('.main-col > .update-bar');
    await page.screenshot({ path: join(artifacts, 'update-bar-mandatory.png') });
    const buttons = await page.$$eval('.update-bar button', (list) => list.map((b) => b.textContent));
    assert.deepEqual(buttons, ['⬇️ อัปเดตเลย']);
    assert.equal(await page.textContent('.update-text'), `มีเวอร์ชันใหม่ v0.1.6 พร้อมให้อัปเดต — ${CUT_NOTES}`);
    // The strip spans the main column above the content.
    const [bar, column] = await Promise.all([
      page.$eval('.update-bar', (e) => e.getBoundingClientRect().width),
      page.$eval('.main-col', (e) => e.getBoundingClientRect().width),
    ]);
    assert.equal(bar, column);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('mandatory as the text "true" still offers "ภายหลัง", which hides the bar for this run', async () => {
    const page = await enterApp({ check: offer({ mandatory: 'true' }), events: [] });
    await page.waitForSelector('.update-bar');
    await page.click('.update-btn.ghost');
    assert.equal(await page.$('.update-bar'), null);
    await page.click('.nav-item[title="คู่มือ"]');
    await page.click('.nav-item[title="บันทึก"]');
    assert.equal(await page.$('.update-bar'), null);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('installs with the progress bar, shows the installing text and restarts', async () => {
    const events = [{ event: 'Started', data: { contentLength: 4000 } },
      ...Array.from({ length: 4 }, () => ({ event: 'Progress', data: { chunkLength: 1000 } })),
      { event: 'Finished' }];
    const page = await enterApp({ check: offer({}), events });
    await page.click('.update-btn.primary');
    await page.waitForSelector('.update-track');
    await page.waitForFunction(() => window.__shellCalls.includes('restartApp'));
    assert.equal(await page.textContent('.update-progress-text'), 'กำลังติดตั้ง — โปรแกรมจะปิดและเปิดใหม่อัตโนมัติ');
    assert.equal(await page.$eval('.update-fill', (e) => e.style.width), '100%');
    assert.equal(await page.$eval('.update-track', (e) => getComputedStyle(e).height), '8px');
    await page.screenshot({ path: join(artifacts, 'update-bar-installing.png') });
    const calls = await page.evaluate(() => window.__shellCalls);
    assert.deepEqual(calls.filter((c) => !/^(load_settings|cleanup_old|recover_recordings|disk_space_for_recording|timestamp_status|checkUpdate answered)$/.test(c)),
      ['checkUpdate', 'downloadAndInstallUpdate 5', 'restartApp']);
    await page.close();
  });

  it('a failed install shows the error on the bar and a toast, and can be tried again', async () => {
    const page = await enterApp({
      check: offer({}), events: [{ event: 'Started', data: { contentLength: null } }],
      installError: 'the update\'s signature does not match its content',
    });
    await page.click('.update-btn.primary');
    await page.waitForSelector('.update-error');
    assert.equal(await page.textContent('.update-error'), ' · the update\'s signature does not match its content');
    const shown = await toasts(page);
    assert.equal(shown.length, 1);
    assert.ok(shown[0].includes('อัปเดตไม่สำเร็จ: the update\'s signature does not match its content'), shown[0]);
    assert.ok(await page.$('.update-btn.primary'));
    const calls = await page.evaluate(() => window.__shellCalls);
    assert.equal(calls.includes('restartApp'), false);
    await page.close();
  });

  it('no network at start: neither the bar nor a toast', async () => {
    const page = await enterApp({ check: [false, NO_NETWORK], events: [] });
    await page.waitForFunction(() => window.__shellCalls.includes('checkUpdate answered'));
    assert.equal(await page.$('.update-bar'), null);
    assert.deepEqual(await toasts(page), []);
    await page.close();
  });
});

describe('UpdateCard', () => {
  it('no network: the failure toast, not "ใช้เวอร์ชันล่าสุดอยู่แล้ว"', async () => {
    const page = await openPage('/tests/browser/update-card.html', { check: [false, NO_NETWORK], events: [] });
    await page.waitForSelector('.update-card-version:text("0.1.5")');
    await page.click('text=ตรวจสอบอัปเดต');
    await page.waitForSelector('.toast');
    const shown = await toasts(page);
    assert.equal(shown.length, 1);
    assert.ok(shown[0].includes(`ตรวจสอบอัปเดตไม่สำเร็จ: ${NO_NETWORK}`), shown[0]);
    assert.ok(!shown[0].includes('ใช้เวอร์ชันล่าสุดอยู่แล้ว'));
    assert.ok(await page.$('button:text("ตรวจสอบอัปเดต")'));
    assert.equal(await page.$('.update-last-check'), null);
    await page.close();
  });

  it('an update shows its whole notes and the time of the check', async () => {
    const page = await openPage('/tests/browser/update-card.html', { check: offer({}), events: [] });
    await page.click('text=ตรวจสอบอัปเดต');
    await page.waitForSelector('.update-card-found');
    assert.equal(await page.textContent('.update-card-found'), `🎉 มีเวอร์ชันใหม่ 0.1.6 — ${NOTES_120}`);
    assert.match(await page.textContent('.update-last-check'), /^ตรวจล่าสุด \d/);
    await page.screenshot({ path: join(artifacts, 'update-card-available.png') });
    await page.close();
  });
});
