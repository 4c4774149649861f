// Screenshots of the Settings screen in Debian's Chromium at 1080, 860 and
// 560 px, with the confirmation dialog open at 1080 and 560 px.
// Usage (from ui/): node tests/screenshot/settings-shots.mjs [outDir]   (default /tmp/velkor-settings-shots)
// The page is built into a temporary folder with the shell bridge replaced by
// fake-host.js; Chromium's fake camera fills the camera lists.
import { mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { buildWithFakeHost, serve } from './staticPage.mjs';

const shotDir = resolve(process.argv[2] ?? join(tmpdir(), 'velkor-settings-shots'));
mkdirSync(shotDir, { recursive: true });


const SETTINGS = {
  saveDir: '/home/packer/วีดีโอแพ็กสินค้า', cameraDeviceId: '', scanCameraDeviceId: '', recordAudio: true,
  videoWidth: 1280, videoBitrateKbps: 0, autoStopSec: 180, orderPattern: '^SO-\\d+$', retentionDays: 0,
  stampStoreName: 'ร้านสมใจ', stampNote: 'Packing proof',
};

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
});
const dir = await buildWithFakeHost('velkor-settings-shot-');
const server = await serve(dir);
const origin = `http://127.0.0.1:${server.address().port}/`;
const problems = [];
const report = [];

try {
  for (const width of [1080, 860, 560]) {
    const page = await browser.newPage({ viewport: { width, height: 760 } });
    page.on('pageerror', (e) => problems.push(`${width}px page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(`${width}px console: ${m.text()}`); });
    await page.addInitScript((s) => { window.__velkorShotSettings = s; }, SETTINGS);
    await page.goto(origin);
    await page.fill('.gate-input', 'สมชาย');
    await page.keyboard.press('Enter');
    await page.click('.nav-item[title="ตั้งค่า"]');
    await page.waitForSelector('.settings');
    await page.waitForFunction(() => document.querySelectorAll('.settings select')[0].options.length > 1);
    await page.fill('.settings input[type="number"]', '7'); // retention: makes the screen dirty
    const height = await page.$eval('.content', (el) => el.scrollHeight);
    await page.setViewportSize({ width, height: Math.max(760, height + 44) });
    await page.screenshot({ path: join(shotDir, `settings-${width}.png`) });
    const facts = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.settings-grid')).gridTemplateColumns.split(' ').length,
      dangerStacked: getComputedStyle(document.querySelector('.danger-row')).flexDirection,
      overflow: document.querySelector('.content').scrollWidth > document.querySelector('.content').clientWidth,
      cameras: [...document.querySelectorAll('.settings select')[0].options].map((o) => o.text),
    }));
    report.push(`${width}px: ${JSON.stringify(facts)}`);
    if (width !== 860) {
      await page.setViewportSize({ width, height: 760 });
      await page.click('text=ลบทั้งหมด');
      await page.fill('.danger-confirm-modal input', ' ยืนยันการลบข้อมูล ');
      await page.screenshot({ path: join(shotDir, `settings-confirm-${width}.png`) });
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
console.log(report.join('\n'));
console.log(problems.length ? `problems:\n${problems.join('\n')}` : 'no console errors or page errors');
console.log(`screenshots in ${shotDir}`);
