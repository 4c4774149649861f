// Screenshots of the Settings screen in Debian's Chromium at 1080, 860 and
// 560 px, with the confirmation dialog open at 1080 and 560 px.
// Usage (from ui/): node tests/screenshot/settings-shots.mjs [outDir]   (default /tmp/velkor-settings-shots)
// The page is built into a temporary folder with the shell bridge replaced by
// fake-host.js; Chromium's fake camera fills the camera lists.
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const uiDir = fileURLToPath(new URL('../..', import.meta.url));
const shotDir = resolve(process.argv[2] ?? join(tmpdir(), 'velkor-settings-shots'));
mkdirSync(shotDir, { recursive: true });

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

function serve(root) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function buildWithFakeHost() {
  const outDir = mkdtempSync(join(tmpdir(), 'velkor-settings-shot-'));
  const fakeHost = fileURLToPath(new URL('./fake-host.js', import.meta.url));
  await build({
    root: uiDir,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
    plugins: [{
      name: 'screenshot-fake-host',
      enforce: 'pre',
      async resolveId(source, importer, options) {
        if (!source.endsWith('/host.js')) return null;
        const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
        return resolved?.id === join(uiDir, 'src/host.js') ? fakeHost : null;
      },
    }],
  });
  return outDir;
}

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
const dir = await buildWithFakeHost();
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
