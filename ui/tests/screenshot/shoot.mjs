// Screenshots of the built page in Debian's Chromium, at 1080 and 560 px width.
// Usage (from ui/): npm run build && npm run screenshots [-- outDir]   (default outDir: /tmp/velkor-ui-shots)
//
// Shots of ui/dist itself show what a plain browser gets (no shell: the loading
// text with the bridge's error). For the application view, a second copy of
// the page is built in a temporary folder with the shell bridge replaced by
// fake-host.js; ui/dist and the product's sources are left as they are.
import { mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { buildWithFakeHost, serve, uiDir } from './staticPage.mjs';

const shotDir = resolve(process.argv[2] ?? join(tmpdir(), 'velkor-ui-shots'));
mkdirSync(shotDir, { recursive: true });


const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const problems = [];
const report = [];

async function openPage(origin, width, settings) {
  const page = await browser.newPage({ viewport: { width, height: 760 } });
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(`${width}px console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${width}px page error: ${e.message}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${width}px ${r.status()} for ${r.url()}`); });
  await page.addInitScript((s) => {
    window.__velkorShotSettings = s;
    document.addEventListener('securitypolicyviolation', (e) => console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`));
  }, settings);
  await page.goto(origin);
  return page;
}

async function fontsOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  return fonts.map((f) => `${f.familyName} (${f.glyphCount})`).join(', ');
}

const sidebarWidth = (page) => page.$eval('.sidebar', (el) => el.getBoundingClientRect().width);

const distDir = join(uiDir, 'dist');
const fakeDir = await buildWithFakeHost('velkor-ui-shot-');
const [distServer, fakeServer] = await Promise.all([serve(distDir), serve(fakeDir)]);
const distOrigin = `http://127.0.0.1:${distServer.address().port}/`;
const fakeOrigin = `http://127.0.0.1:${fakeServer.address().port}/`;

try {
  // ui/dist as built: no shell, so load_settings is refused and the page stays on the loading text.
  {
    const page = await openPage(distOrigin, 1080, {});
    await page.waitForSelector('.loading-error');
    report.push(`dist, no host: "${(await page.textContent('.loading')).trim()}"`);
    await page.screenshot({ path: join(shotDir, 'dist-no-host-1080.png') });
    await page.close();
  }

  for (const width of [1080, 560]) {
    const noFolder = { saveDir: '', retentionDays: 0 };
    const page = await openPage(fakeOrigin, width, noFolder);
    await page.waitForSelector('.gate-input');
    await page.screenshot({ path: join(shotDir, `gate-empty-${width}.png`) });
    report.push(`${width}px gate fonts (heading): ${await fontsOf(page, '.gate-card h2')}`);

    await page.fill('.gate-input', '  สมชาย ใจดี  ');
    await page.keyboard.press('Enter'); // Enter submits the prompt
    await page.waitForSelector('.app');
    report.push(`${width}px operator after Enter: "${await page.textContent('.operator-name')}", sidebar ${await sidebarWidth(page)} px, `
      + `labels visible: ${await page.isVisible('.nav-label')}, brand text visible: ${await page.isVisible('.brand-text')}`);
    for (const [message, type] of [['บันทึกแล้ว: SO-1001.mp4', 'ok'], ['เลขออเดอร์ซ้ำ — บันทึกไฟล์ใหม่ต่อท้าย', 'warn'],
      ['บันทึกไม่สำเร็จ: no space left on device (os error 28)', 'error'], ['พบเวอร์ชันใหม่ 0.1.6', 'info']]) {
      await page.evaluate(([m, t]) => window.dispatchEvent(new CustomEvent('app-toast', { detail: { id: Math.random(), message: m, type: t } })), [message, type]);
    }
    await page.screenshot({ path: join(shotDir, `record-setup-notice-${width}.png`) });
    report.push(`${width}px set-up notice fonts: ${await fontsOf(page, '.setup-warn b')}`);

    await page.click('.nav-item[title="คู่มือ"]');
    await page.waitForSelector('.guide');
    await page.waitForTimeout(6100); // let the toasts expire so the guide is unobstructed
    // The content column scrolls by itself; grow the window to show the whole guide at once.
    const guideHeight = await page.$eval('.content', (el) => el.scrollHeight);
    await page.setViewportSize({ width, height: Math.max(760, guideHeight) });
    await page.screenshot({ path: join(shotDir, `guide-${width}.png`) });
    await page.setViewportSize({ width, height: 760 });
    report.push(`${width}px guide cards: ${await page.$$eval('.guide > .card', (c) => c.length)}, fonts of the body text: ${await fontsOf(page, '.guide-faq-row span')}`);

    await page.click('.operator-chip');
    await page.waitForSelector('.gate-input');
    report.push(`${width}px gate from the chip: input "${await page.inputValue('.gate-input')}", cancel shown: ${await page.isVisible('text=ยกเลิก')}`);
    await page.screenshot({ path: join(shotDir, `gate-change-${width}.png`) });
    await page.close();
  }

  {
    const page = await openPage(fakeOrigin, 1080, { saveDir: '/srv/clips', retentionDays: 30 });
    await page.fill('.gate-input', 'มานี');
    await page.click('text=▶ เริ่มงาน');
    await page.waitForSelector('.app');
    report.push(`1080px with a save folder: dot shown: ${await page.isVisible('.badge-dot')}, version "${await page.textContent('.sidebar-version')}"`);
    await page.screenshot({ path: join(shotDir, 'record-with-folder-1080.png') });
    await page.close();
  }
} finally {
  await browser.close();
  distServer.close();
  fakeServer.close();
  rmSync(fakeDir, { recursive: true, force: true });
}

console.log(report.join('\n'));
console.log(problems.length ? `problems:\n${problems.join('\n')}` : 'no console errors, page errors or CSP violations');
console.log(`screenshots in ${shotDir}`);
