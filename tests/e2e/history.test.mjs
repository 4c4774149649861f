// The History screen of the real executable on a history seeded through real
// save_recording calls: searches, "ล้าง", both evidence exports, the clip
// player over the local-file scheme, the layout at three widths, screenshots.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { TIME_ZONE, emulateWidth, endEmulation, localDate, seedStandardHistory } from './lib/history-seed.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

// "d/m/Buddhist-year" as th-TH writes the date of a "%Y-%m-%d" text.
const thaiDate = (ymd) => {
  const [y, m, d] = ymd.split('-').map(Number);
  return `${d}/${m}/${y + 543}`;
};

describe('History screen on a seeded history', () => {
  let stopWindowManager;
  let app;
  let page;
  let seeded;

  const orders = () => page.$$eval('.history-table tbody td.mono', (tds) => tds.map((td) => td.textContent));
  const countLine = () => page.textContent('.result-head');
  const fields = () => page.$$eval('.search-input, .date-field input', (els) => els.map((e) => e.value));
  // Waits until the table shows `expected` (orders, newest first).
  const tableShows = (expected) => waitFor(`the table to show ${expected.join(', ')}`,
    async () => JSON.stringify(await orders()) === JSON.stringify(expected));
  const toastWith = (prefix) => waitFor(`a toast "${prefix}…"`, () => page.$$eval('.toast-ok, .toast-error',
    (toasts, p) => toasts.map((t) => ({ ok: t.classList.contains('toast-ok'), text: t.textContent }))
      .find((t) => t.text.includes(p)), prefix));

  before(async () => {
    stopWindowManager = await startWindowManager();
    const dataHome = freshDataHome();
    seeded = await seedStandardHistory(dataHome);
    app = await startApp({ dataHome, env: { TZ: TIME_ZONE } });
    page = app.page;
    await page.waitForSelector('.gate-input');
    await page.fill('.gate-input', 'สมชาย');
    await page.press('.gate-input', 'Enter');
    await page.click('.nav-item[title="ประวัติ"]');
    await page.waitForSelector('.history .dashboard');
  });
  after(async () => {
    await app?.stop();
    stopWindowManager?.();
  });

  it('saved every clip as MP4 in its day folder', () => {
    for (const r of seeded.records) {
      assert.match(r.file_path, /\.mp4$/);
      assert.ok(existsSync(r.file_path), r.file_path);
    }
    assert.deepEqual(seeded.records.map((r) => r.started_at.slice(0, 10)),
      [localDate(9), localDate(3), localDate(3), localDate(1), localDate(0), localDate(0)]);
  });

  it('lists every recording, newest first, with the figures of the whole history above', async () => {
    await tableShows(['SO-24021', 'SO-24020', 'XY-77', 'SO-24013', 'SO-24002', 'SO-24001']);
    assert.equal(await countLine(), 'พบ 6 รายการ');
    assert.equal(await page.textContent('.dashboard-grid .stat-card:first-child .stat-value'), '6');
    const xy = await page.$$eval('.history-table tbody tr', (trs) => [...trs.find((tr) => tr.textContent.includes('XY-77'))
      .querySelectorAll('td')].map((td) => td.textContent));
    assert.equal(xy[0], 'XY-77');
    assert.ok(xy[1].startsWith(thaiDate(localDate(1))) && xy[1].includes('13:00:00'), `date-time cell: ${xy[1]}`);
    assert.deepEqual(xy.slice(2, 6), ['3s', `${seeded.records[3].file_size_mb} MB`, 'keyboard', '—']);
  });

  it('finds a part of an order number on Enter, folding ASCII case', async () => {
    await page.fill('.search-input', 'so-2400');
    await page.press('.search-input', 'Enter');
    await tableShows(['SO-24002', 'SO-24001']);
    assert.equal(await countLine(), 'พบ 2 รายการ');
    // The statistics still cover the whole history.
    assert.equal(await page.textContent('.dashboard-grid .stat-card:first-child .stat-value'), '6');
  });

  it('"ล้าง" empties the fields and lists everything again', async () => {
    await page.click('button:text-is("ล้าง")');
    await tableShows(['SO-24021', 'SO-24020', 'XY-77', 'SO-24013', 'SO-24002', 'SO-24001']);
    assert.deepEqual(await fields(), ['', '', '']);
  });

  it('filters by a date range only on "ค้นหา", both bounds inclusive', async () => {
    const [from, to] = await page.$$('.date-field input');
    await from.fill(localDate(3));
    await to.fill(localDate(1));
    assert.equal(await countLine(), 'พบ 6 รายการ'); // a date change alone does not search
    await page.click('button:text-is("ค้นหา")');
    await tableShows(['XY-77', 'SO-24013', 'SO-24002']);
    await page.fill('.search-input', 'XY');
    await page.press('.search-input', 'Enter');
    await tableShows(['XY-77']);
  });

  it('shows "— ไม่พบรายการ —" when nothing matches', async () => {
    await page.fill('.search-input', 'no-such-order');
    await page.press('.search-input', 'Enter');
    await waitFor('the empty table', async () => (await page.textContent('.result-head')) === 'พบ 0 รายการ');
    assert.equal(await page.textContent('.history-table td.empty'), '— ไม่พบรายการ —');
  });

  it('exports what the fields say as CSV and as ZIP; the files exist and the toasts name them', async () => {
    const [from, to] = await page.$$('.date-field input');
    await page.fill('.search-input', 'SO');
    await from.fill(localDate(3));
    await to.fill(localDate(1));
    // Not searched: the table still shows no rows, the exports follow the fields.
    await page.click('button:text-is("Export CSV")');
    const csvToast = await toastWith('Export หลักฐานแล้ว: ');
    const csvPath = csvToast.text.split('Export หลักฐานแล้ว: ')[1].trim();
    assert.ok(csvPath.startsWith(join(seeded.saveDir, 'Exports')), csvPath);
    const csvLines = readFileSync(csvPath, 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
    assert.equal(csvLines.length, 3);
    assert.deepEqual(csvLines.slice(1).map((l) => l.split(',')[0].replace(/"/g, '')), ['SO-24013', 'SO-24002']);

    await page.click('button:text-is("Export ZIP")');
    const zipToast = await toastWith('Export ZIP แล้ว: ');
    const zipPath = zipToast.text.split('Export ZIP แล้ว: ')[1].trim();
    assert.ok(existsSync(zipPath), zipPath);
    // Read back by an independent reader.
    const entries = execFileSync('unzip', ['-Z1', zipPath], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(entries.includes('evidence.csv'), entries.join(' '));
    assert.equal(entries.filter((e) => e.endsWith('.mp4')).length, 2, entries.join(' '));
    execFileSync('unzip', ['-tq', zipPath]);
  });

  it('plays a saved clip through the local-file scheme; it advances and seeks', async () => {
    await page.click('button:text-is("ล้าง")');
    await tableShows(['SO-24021', 'SO-24020', 'XY-77', 'SO-24013', 'SO-24002', 'SO-24001']);
    await page.click('.history-table tbody tr:has-text("SO-24013") button:text-is("▶ ดู")');
    await page.waitForSelector('.modal video.player');
    assert.equal(await page.textContent('.modal-head .mono'), 'SO-24013');
    const src = await page.$eval('video.player', (v) => v.currentSrc);
    assert.ok(src.startsWith('velkor-file:'), src);

    const started = await waitFor('playback', () => page.$eval('video.player', (v) =>
      (!v.paused && v.currentTime > 0.2 ? v.currentTime : 0)));
    await waitFor('currentTime to advance', () => page.$eval('video.player', (v, t) => v.currentTime > t + 0.3, started));
    await page.screenshot({ path: join(artifacts, 'history-player-1080.png') });
    const facts = await page.$eval('video.player', (v) => ({ w: v.videoWidth, h: v.videoHeight, d: v.duration }));
    assert.deepEqual([facts.w, facts.h], [320, 240]);
    assert.ok(facts.d > 5 && facts.d < 7, `duration ${facts.d}`);

    const seekedTo = await page.$eval('video.player', (v) => new Promise((resolve) => {
      v.addEventListener('seeked', () => resolve(v.currentTime), { once: true });
      v.currentTime = 1;
    }));
    assert.ok(Math.abs(seekedTo - 1) < 0.2, `seeked to ${seekedTo}`);
    await waitFor('playback after the seek', () => page.$eval('video.player', (v) => !v.paused && v.currentTime > 1.2));

    // A click inside the panel keeps it open; the backdrop closes it.
    await page.click('.modal-head .mono');
    assert.ok(await page.$('.modal'));
    await page.mouse.click(5, 5);
    await page.waitForSelector('.modal', { state: 'detached' });
    await page.click('.history-table tbody tr:has-text("SO-24001") button:text-is("▶ ดู")');
    await page.click('.modal-head button:text-is("✕")');
    await page.waitForSelector('.modal', { state: 'detached' });
  });

  it('keeps the layout rules at 1080, 860 and 560 px', async () => {
    const box = (sel) => page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
    const barChildren = () => page.$$eval('.search-bar > *', (els) => els.map((e) => {
      const r = e.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width) };
    }));
    const statTops = () => page.$$eval('.dashboard-grid .stat-card', (els) => els.map((e) => Math.round(e.getBoundingClientRect().y)));
    const noSideScroll = () => page.$eval('.content', (c) => c.scrollWidth <= c.clientWidth);

    // 1080: full sidebar, the search bar's first controls on one line, five figures in a row.
    assert.equal(Math.round((await box('.sidebar')).w), 220);
    let bar = await barChildren();
    assert.ok(bar[1].x > bar[0].x && bar[2].x > bar[1].x, 'search field and dates side by side');
    assert.equal(new Set(await statTops()).size, 1);
    assert.ok(await noSideScroll());
    await page.screenshot({ path: join(artifacts, 'history-1080.png') });

    await emulateWidth(page, 860);
    assert.equal(Math.round((await box('.sidebar')).w), 60);
    const tops = await statTops();
    assert.deepEqual([tops[0] === tops[1], tops[1] < tops[2], tops[2] === tops[3], tops[3] < tops[4]], [true, true, true, true]);
    assert.ok(await noSideScroll());

    await emulateWidth(page, 560);
    bar = await barChildren();
    assert.equal(bar.length, 7);
    assert.equal(new Set(bar.map((c) => c.x)).size, 1, 'stacked: one left edge');
    assert.ok(bar.every((c, i) => i === 0 || c.y > bar[i - 1].y), 'stacked: one control under the other');
    assert.equal(new Set(bar.map((c) => c.w)).size, 1, 'stacked: full width');
    // The table scrolls sideways inside its card; the page does not.
    assert.ok(await page.$eval('.table-wrap', (w) => w.scrollWidth > w.clientWidth));
    assert.ok(await noSideScroll());
    const wrap = await box('.table-wrap');
    assert.ok(await page.$eval('.history-table td', (td) => getComputedStyle(td).whiteSpace === 'nowrap'));
    await page.screenshot({ path: join(artifacts, 'history-560.png'), fullPage: false });
    await page.$eval('.content', (c) => c.scrollTo(0, c.scrollHeight));
    await page.screenshot({ path: join(artifacts, 'history-560-table.png') });
    assert.ok(wrap.w < 560);
    await endEmulation(page);
  });
});
