// The History screen of the real executable on a history seeded through real
// save_recording calls: searches, "ล้าง", both evidence exports, the clip
// player over the local-file scheme, the layout at three widths, screenshots.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { TIME_ZONE, emulateWidth, endEmulation, localDate, seedStandardHistory } from './lib/history-seed.mjs';
import { clickElement, enterTab, fillElement, pressKey, textOf, waitForElement } from './lib/page-dom.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const ALL = ['SO-24021', 'SO-24020', 'XY-77', 'SO-24013', 'SO-24002', 'SO-24001'];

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

  const orders = () => page.evaluate(() => [...document.querySelectorAll('.history-table tbody td.mono')].map((td) => td.textContent));
  const countLine = () => textOf(page, '.result-head');
  const totalFigure = () => textOf(page, '.dashboard-grid .stat-card .stat-value');
  const fields = () => page.evaluate(() => [...document.querySelectorAll('.search-input, .date-field input')].map((e) => e.value));
  // Waits until the table shows `expected` (orders, newest first).
  const tableShows = (expected) => waitFor(`the table to show ${expected.join(', ')}`,
    async () => JSON.stringify(await orders()) === JSON.stringify(expected));
  const search = async (query) => {
    await fillElement(page, '.search-input', query);
    await pressKey(page, '.search-input', 'Enter');
  };
  const setDates = async (from, to) => {
    await fillElement(page, '.date-field input', from, 0);
    await fillElement(page, '.date-field input', to, 1);
  };
  // The path named by the first toast whose text holds `prefix` (and
  // `also`, when given), up to the " · " of any line after it.
  const toastPath = async (prefix, { also = '', kind = 'ok' } = {}) => {
    const toast = await waitFor(`a toast "${prefix}…${also}"`, () => page.evaluate(([p, a]) => [...document.querySelectorAll('.toast')]
      .map((t) => ({ cls: t.className, text: t.textContent })).find((t) => t.text.includes(p) && t.text.includes(a)), [prefix, also]));
    assert.ok(toast.cls.includes(`toast-${kind}`), `${toast.cls}: ${toast.text}`);
    return toast.text.slice(toast.text.indexOf(prefix) + prefix.length).split(' · ')[0].trim();
  };
  // Unzips with Debian's unzip and runs the two checks a third party would.
  const checkArchive = (zipPath) => {
    const dir = mkdtempSync(join(tmpdir(), 'velkor-unzipped-'));
    execFileSync('unzip', ['-q', zipPath, '-d', dir]);
    const run = (cmd, args) => {
      try {
        return { ok: true, out: execFileSync(cmd, args, { cwd: dir, encoding: 'utf8', stdio: 'pipe' }) };
      } catch (e) {
        return { ok: false, out: `${e.stdout}${e.stderr}` };
      }
    };
    return { sums: run('sha256sum', ['-c', 'manifest-sha256.txt']), signature: run('minisign', ['-Vm', 'manifest-sha256.txt', '-p', 'station.pub']) };
  };
  const rowOf = (order) => page.evaluate((o) => [...document.querySelectorAll('.history-table tbody tr')]
    .findIndex((tr) => tr.querySelector('td.mono').textContent === o), order);
  const checkRow = async (order) => {
    const i = await rowOf(order);
    await clickElement(page, `.history-table tbody tr:nth-child(${i + 1}) .row-actions button`, '🔍');
    return waitFor(`the check of ${order}`, () => page.evaluate((n) => {
      const shown = document.querySelector(`.history-table tbody tr:nth-child(${n}) .clip-check`)?.textContent;
      return shown && shown !== 'กำลังตรวจ…' ? shown : null;
    }, i + 1));
  };

  before(async () => {
    stopWindowManager = await startWindowManager();
    const dataHome = freshDataHome();
    seeded = await seedStandardHistory(dataHome);
    app = await startApp({ dataHome, env: { TZ: TIME_ZONE } });
    page = app.page;
    await enterTab(page, 'สมชาย', 'ประวัติ');
    await waitForElement(page, '.history .dashboard');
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
    await tableShows(ALL);
    assert.equal(await countLine(), 'พบ 6 รายการ');
    assert.equal(await totalFigure(), '6');
    const xy = await page.evaluate(() => [...[...document.querySelectorAll('.history-table tbody tr')]
      .find((tr) => tr.textContent.includes('XY-77')).querySelectorAll('td')].map((td) => td.textContent));
    assert.equal(xy[0], 'XY-77');
    // (saved under faketime from 13:00:00: a busy machine may reach the save a second or two later)
    assert.ok(xy[1].startsWith(thaiDate(localDate(1))) && /13:00:0\d/.test(xy[1]), `date-time cell: ${xy[1]}`);
    assert.deepEqual(xy.slice(2, 6), ['3s', `${seeded.records[3].file_size_mb} MB`, 'keyboard', '—']);
  });

  it('finds a part of an order number on Enter, folding ASCII case', async () => {
    await search('so-2400');
    await tableShows(['SO-24002', 'SO-24001']);
    assert.equal(await countLine(), 'พบ 2 รายการ');
    assert.equal(await totalFigure(), '6'); // the statistics still cover the whole history
  });

  it('"ล้าง" empties the fields and lists everything again', async () => {
    await clickElement(page, '.search-bar button', 'ล้าง');
    await tableShows(ALL);
    assert.deepEqual(await fields(), ['', '', '']);
  });

  it('filters by a date range only on "ค้นหา", both bounds inclusive', async () => {
    await setDates(localDate(3), localDate(1));
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await orders(), ALL); // a date change alone does not search
    await clickElement(page, '.search-bar button', 'ค้นหา');
    await tableShows(['XY-77', 'SO-24013', 'SO-24002']);
    await search('XY');
    await tableShows(['XY-77']);
  });

  it('shows "— ไม่พบรายการ —" when nothing matches', async () => {
    await search('no-such-order');
    await waitFor('the empty table', async () => (await countLine()) === 'พบ 0 รายการ');
    assert.equal(await textOf(page, '.history-table td.empty'), '— ไม่พบรายการ —');
  });

  it('exports what the fields say as CSV and as ZIP; the files exist and the toasts name them', async () => {
    // Edited but not searched: the table still shows no rows, the exports follow the fields.
    await fillElement(page, '.search-input', 'SO');
    await setDates(localDate(3), localDate(1));
    await clickElement(page, '.search-bar button', 'Export CSV');
    const csvPath = await toastPath('Export หลักฐานแล้ว: ');
    assert.ok(csvPath.startsWith(join(seeded.saveDir, 'Exports')), csvPath);
    const csvLines = readFileSync(csvPath, 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
    assert.equal(csvLines.length, 3, csvLines.join('\n'));
    assert.deepEqual(csvLines.slice(1).map((l) => l.split(',')[0].replace(/"/g, '')), ['SO-24013', 'SO-24002']);

    await clickElement(page, '.search-bar button', 'Export ZIP');
    const zipPath = await toastPath('Export ZIP แล้ว: ');
    assert.ok(existsSync(zipPath), zipPath);
    // Read back by an independent reader.
    const entries = execFileSync('unzip', ['-Z1', zipPath], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(entries.includes('evidence.csv'), entries.join(' '));
    assert.equal(entries.filter((e) => e.endsWith('.mp4')).length, 2, entries.join(' '));
    execFileSync('unzip', ['-tq', zipPath]);
    assert.ok(entries.includes('manifest-sha256.txt') && entries.includes('manifest-sha256.txt.minisig') && entries.includes('station.pub'));
    const checked = checkArchive(zipPath);
    assert.ok(checked.sums.ok, checked.sums.out);
    assert.ok(checked.signature.ok, checked.signature.out);
    assert.match(checked.signature.out, /clips: 2/);
    assert.equal(await countLine(), 'พบ 0 รายการ');
  });

  it('plays a saved clip through the local-file scheme; it advances and seeks', async () => {
    await clickElement(page, '.search-bar button', 'ล้าง');
    await tableShows(ALL);
    await page.evaluate(() => [...document.querySelectorAll('.history-table tbody tr')]
      .find((tr) => tr.textContent.includes('SO-24013')).querySelector('button').click());
    await waitForElement(page, '.modal video.player');
    assert.equal(await textOf(page, '.modal-head .mono'), 'SO-24013');
    const src = await page.evaluate(() => document.querySelector('video.player').currentSrc);
    assert.ok(src.startsWith('velkor-file:'), src);

    const started = await waitFor('playback', () => page.evaluate(() => {
      const v = document.querySelector('video.player');
      return !v.paused && v.currentTime > 0.2 ? v.currentTime : 0;
    }));
    await waitFor('currentTime to advance',
      () => page.evaluate((t) => document.querySelector('video.player').currentTime > t + 0.3, started));
    await page.screenshot({ path: join(artifacts, 'history-player-1080.png') });
    const facts = await page.evaluate(() => {
      const v = document.querySelector('video.player');
      return { w: v.videoWidth, h: v.videoHeight, d: v.duration };
    });
    assert.deepEqual([facts.w, facts.h], [320, 240]);
    assert.ok(facts.d > 5 && facts.d < 7, `duration ${facts.d}`);

    const seekedTo = await page.evaluate(() => new Promise((resolve) => {
      const v = document.querySelector('video.player');
      v.addEventListener('seeked', () => resolve(v.currentTime), { once: true });
      v.currentTime = 1;
    }));
    assert.ok(Math.abs(seekedTo - 1) < 0.2, `seeked to ${seekedTo}`);
    await waitFor('playback after the seek', () => page.evaluate(() => {
      const v = document.querySelector('video.player');
      return !v.paused && v.currentTime > 1.2;
    }));

    // A click inside the panel keeps it open; the backdrop closes it (real mouse events).
    const head = await page.evaluate(() => { const r = document.querySelector('.modal-head .mono').getBoundingClientRect(); return { x: r.x + 5, y: r.y + 5 }; });
    await page.mouse.click(head.x, head.y);
    assert.ok(await page.evaluate(() => !!document.querySelector('.modal')));
    await page.mouse.click(5, 5);
    await waitForElement(page, '.modal', { gone: true });
    await page.evaluate(() => document.querySelector('.history-table tbody tr button').click());
    await waitForElement(page, '.modal');
    await clickElement(page, '.modal-head button', '✕');
    await waitForElement(page, '.modal', { gone: true });
  });

  it('keeps the layout rules at 1080, 860 and 560 px', async () => {
    const rects = (sel) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => {
      const r = e.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width) };
    }), sel);
    const statTops = async () => (await rects('.dashboard-grid .stat-card')).map((r) => r.y);
    const noSideScroll = () => page.evaluate(() => { const c = document.querySelector('.content'); return c.scrollWidth <= c.clientWidth; });

    // 1080: full sidebar, search field and dates side by side, five figures in a row.
    assert.equal((await rects('.sidebar'))[0].w, 220);
    let bar = await rects('.search-bar > *');
    assert.ok(bar[1].x > bar[0].x && bar[2].x > bar[1].x, 'search field and dates side by side');
    assert.equal(new Set(await statTops()).size, 1);
    assert.ok(await noSideScroll());
    await page.screenshot({ path: join(artifacts, 'history-1080.png') });

    await emulateWidth(page, 860);
    assert.equal((await rects('.sidebar'))[0].w, 60);
    const tops = await statTops();
    assert.deepEqual([tops[0] === tops[1], tops[1] < tops[2], tops[2] === tops[3], tops[3] < tops[4]], [true, true, true, true]);
    assert.ok(await noSideScroll());

    await emulateWidth(page, 560);
    bar = await rects('.search-bar > *');
    assert.equal(bar.length, 7);
    assert.equal(new Set(bar.map((c) => c.x)).size, 1, 'stacked: one left edge');
    assert.ok(bar.every((c, i) => i === 0 || c.y > bar[i - 1].y), 'stacked: one control under the other');
    assert.equal(new Set(bar.map((c) => c.w)).size, 1, 'stacked: full width');
    // The table scrolls sideways inside its card; the page does not; cells do not wrap.
    assert.ok(await page.evaluate(() => { const w = document.querySelector('.table-wrap'); return w.scrollWidth > w.clientWidth; }));
    assert.ok(await page.evaluate(() => getComputedStyle(document.querySelector('.history-table td')).whiteSpace === 'nowrap'));
    assert.ok(await noSideScroll());
    await page.screenshot({ path: join(artifacts, 'history-560.png') });
    await page.evaluate(() => { const c = document.querySelector('.content'); c.scrollTo(0, c.scrollHeight); });
    await page.screenshot({ path: join(artifacts, 'history-560-table.png') });
    await endEmulation(page);
  });

  it('checks a row\'s clip against its fingerprint; a changed clip shows in its row, in the ZIP toast and in sha256sum', async () => {
    await clickElement(page, '.search-bar button', 'ล้าง');
    await tableShows(ALL);
    const changed = seeded.records.find((r) => r.order_no === 'XY-77');
    const bytes = readFileSync(changed.file_path);
    bytes[bytes.length - 1] ^= 0x01; // one byte, after filing
    writeFileSync(changed.file_path, bytes);

    assert.equal(await checkRow('SO-24021'), '✓ ตรงกับตอนบันทึก');
    assert.equal(await checkRow('XY-77'), '✗ ไฟล์ถูกแก้ไขหลังบันทึก');
    await page.screenshot({ path: join(artifacts, 'history-clip-check.png') });

    await clickElement(page, '.search-bar button', 'Export ZIP');
    const zipPath = await toastPath('Export ZIP แล้ว: ', { also: 'คลิปที่ไม่ตรงกับตอนบันทึก 1 ไฟล์', kind: 'warn' });
    const checked = checkArchive(zipPath);
    assert.equal(checked.sums.ok, false);
    const failed = checked.sums.out.split('\n').filter((l) => l.includes('FAILED') && !l.startsWith('sha256sum:'));
    assert.deepEqual(failed, [`videos/${changed.started_at.slice(0, 10)}_XY-77.mp4: FAILED`], checked.sums.out);
    assert.ok(checked.signature.ok, checked.signature.out);
  });
});
