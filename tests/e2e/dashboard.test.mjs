// The Dashboard screen of the real executable on a history seeded through real
// save_recording calls: the figures and both lists match the seeded clips, the
// way to the History tab, the layout at three widths, screenshots.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, startApp, startWindowManager } from './lib/app.mjs';
import { TIME_ZONE, emulateWidth, endEmulation, localDate, seedStandardHistory } from './lib/history-seed.mjs';
import { clickElement, enterTab, waitForElement } from './lib/page-dom.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

describe('Dashboard screen on a seeded history', () => {
  let stopWindowManager;
  let app;
  let page;
  let records;

  const figures = () => page.evaluate(() => [...document.querySelectorAll('.dashboard-grid .stat-card')].map((c) => [
    c.querySelector('.stat-label').textContent, c.querySelector('.stat-value').textContent]));
  const report = (title) => page.evaluate((t) => {
    const card = [...document.querySelectorAll('.report-card')].find((c) => c.querySelector('h3').textContent === t);
    return [...card.querySelectorAll('.report-row')].map((r) => [
      r.querySelector('.report-label').textContent, r.querySelector('.report-count').textContent]);
  }, title);
  const rects = (sel) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => {
    const r = e.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), right: Math.round(r.right), bottom: Math.round(r.bottom) };
  }), sel);
  const noSideScroll = () => page.evaluate(() => { const c = document.querySelector('.content'); return c.scrollWidth <= c.clientWidth; });

  before(async () => {
    stopWindowManager = await startWindowManager();
    const dataHome = freshDataHome();
    ({ records } = await seedStandardHistory(dataHome));
    app = await startApp({ dataHome, env: { TZ: TIME_ZONE } });
    page = app.page;
    await enterTab(page, 'มานี', 'Dashboard');
    await waitForElement(page, '.dashboard-page .dashboard');
  });
  after(async () => {
    await app?.stop();
    stopWindowManager?.();
  });

  it('shows the five figures of the seeded clips', async () => {
    const totalMb = records.reduce((sum, r) => sum + r.file_size_mb, 0);
    assert.deepEqual(await figures(), [
      ['คลิปทั้งหมด', '6'],
      ['วันนี้', '2'],
      ['ผู้แพ็ก', '2'], // the empty name is no packer
      ['พื้นที่ไฟล์', `${(Math.round(totalMb * 10) / 10).toFixed(1)} MB`],
      ['เวลาเฉลี่ย', '4s'], // 27 s over 6 clips, whole seconds
    ]);
  });

  it('lists the packers busiest first and the days with clips oldest first', async () => {
    assert.deepEqual(await report('รายงานผู้แพ็ก'), [['สมชาย', '3 คลิป'], ['มานี', '2 คลิป'], ['ไม่ระบุ', '1 คลิป']]);
    assert.deepEqual(await report('ย้อนหลัง 7 วัน'), [
      [localDate(9), '1 คลิป'], [localDate(3), '2 คลิป'], [localDate(1), '1 คลิป'], [localDate(0), '2 คลิป']]);
  });

  it('draws the seeded clips per day, per hour of today and per packer, with the number of a picked bar', async () => {
    const chart = (title) => page.evaluate((t) => {
      const card = [...document.querySelectorAll('.chart-card')].find((c) => c.querySelector('h3').textContent === t);
      return {
        readout: card.querySelector('.chart-readout')?.textContent,
        bars: [...card.querySelectorAll('.bar, .row-bar')].map((b) => b.getAttribute('aria-label')),
      };
    }, title);
    const days = await chart('คลิปต่อวัน');
    assert.equal(days.bars.length, 7);
    assert.match(days.bars[6], /^วันนี้ .*: 2 คลิป$/);
    assert.deepEqual(days.bars.map((b) => Number(b.match(/(\d+) คลิป$/)[1])), [0, 0, 0, 2, 0, 1, 2]);
    assert.equal(days.readout, 'รวม 7 วัน 5 คลิป · แตะแท่งเพื่อดูจำนวน');
    await clickElement(page, '.chart-range', '30 วัน');
    assert.equal((await chart('คลิปต่อวัน')).readout, 'รวม 30 วัน 6 คลิป · แตะแท่งเพื่อดูจำนวน');
    const hours = await chart('คลิปต่อชั่วโมง (วันนี้)');
    assert.deepEqual(hours.bars.filter((b) => !b.endsWith(': 0 คลิป')), ['12:00–12:59 น.: 2 คลิป']);
    await page.evaluate(() => document.querySelectorAll('.chart-card')[1].querySelectorAll('.bar')[12]
      .dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    assert.equal((await chart('คลิปต่อชั่วโมง (วันนี้)')).readout, '12:00–12:59 น. 2 คลิป');
    assert.deepEqual((await chart('คลิปต่อผู้แพ็ก')).bars, ['มานี: 1 คลิป', 'สมชาย: 1 คลิป']);
    await clickElement(page, '.chart-grid > .chart-card:nth-child(3) .chart-range', '7 วัน');
    const week = await page.evaluate(() => [...document.querySelectorAll('.chart-card')[2].querySelectorAll('.row-bar')]
      .map((b) => b.getAttribute('aria-label')));
    assert.deepEqual(week, ['มานี: 2 คลิป', 'สมชาย: 2 คลิป', 'ไม่ระบุ: 1 คลิป']);
    await page.screenshot({ path: join(artifacts, 'dashboard-charts.png') });
  });

  it('keeps the layout rules at 1080, 860 and 560 px', async () => {
    // 1080: five equal figures in one row, two lists side by side, the button right of the text.
    let stats = await rects('.dashboard-grid .stat-card');
    assert.equal(new Set(stats.map((s) => s.y)).size, 1);
    assert.ok(Math.max(...stats.map((s) => s.w)) - Math.min(...stats.map((s) => s.w)) <= 1);
    assert.ok(stats[0].w >= 120);
    let reports = await rects('.report-card');
    assert.equal(reports[0].y, reports[1].y);
    let [text] = await rects('.dashboard-head > div');
    let [button] = await rects('.dashboard-head > button');
    assert.ok(button.x >= text.right, 'button right of the text');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.dashboard-kicker')).textTransform), 'uppercase');
    assert.ok(await noSideScroll());
    await page.screenshot({ path: join(artifacts, 'dashboard-1080.png') });

    for (const width of [860, 560]) {
      await emulateWidth(page, width);
      stats = await rects('.dashboard-grid .stat-card');
      assert.deepEqual(stats.map((s) => s.x), [stats[0].x, stats[1].x, stats[0].x, stats[1].x, stats[0].x], `${width}: two columns`);
      assert.ok(stats[1].x > stats[0].x && stats[2].y > stats[0].y && stats[4].y > stats[2].y);
      reports = await rects('.report-card');
      assert.ok(reports[1].y > reports[0].y && reports[0].x === reports[1].x, `${width}: one column of lists`);
      [text] = await rects('.dashboard-head > div');
      [button] = await rects('.dashboard-head > button');
      assert.ok(button.y >= text.bottom, `${width}: button below the text`);
      assert.ok(await noSideScroll(), `${width}: no sideways scrolling`);
      await page.screenshot({ path: join(artifacts, `dashboard-${width}.png`) });
    }

    // A long packer name is cut with an ellipsis while its count stays whole.
    const cut = await page.evaluate(() => {
      const row = document.querySelector('.report-row');
      const label = row.querySelector('.report-label');
      const count = row.querySelector('.report-count');
      label.textContent = 'ชื่อผู้แพ็กที่ยาวมาก '.repeat(8);
      return { overflowing: label.scrollWidth > label.clientWidth, ellipsis: getComputedStyle(label).textOverflow,
        countInside: count.getBoundingClientRect().right <= row.getBoundingClientRect().right + 0.5,
        countWhole: count.scrollWidth <= count.clientWidth };
    });
    assert.deepEqual(cut, { overflowing: true, ellipsis: 'ellipsis', countInside: true, countWhole: true });
    await page.screenshot({ path: join(artifacts, 'dashboard-560-long-name.png') });
    await endEmulation(page);
  });

  it('"เปิดประวัติ / Export CSV" opens the History tab', async () => {
    await clickElement(page, '.dashboard-head button', 'เปิดประวัติ / Export CSV');
    await waitForElement(page, '.history .search-bar');
    assert.equal(await page.evaluate(() => document.querySelector('.nav-item.active').title), 'ประวัติ');
  });
});
