// Two stations sharing one history on a real PostgreSQL server: the History
// tab of one lists the other's clips with their station, the Settings tab's
// "หลายสถานี" section shows the server's password masked, the Dashboard lists
// both stations, a wrong password
// gives a clear error there, the password never reaches the app's log, and
// with the server gone History shows this station's clips and says so.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { executable, freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { PG_PASSWORD, startPostgres } from './lib/postgres.mjs';

const run = promisify(execFile);
const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const work = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-shared-'));

let pg;
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
  pg = await startPostgres();
});
after(() => {
  pg?.stop();
  stopWindowManager?.();
});

// A station's data home: its save folder, its name and the server.
function station(name, server) {
  const home = freshDataHome();
  const dir = join(home, 'com.velkor.app');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ saveDir: join(work, name), retentionDays: 0 }));
  writeFileSync(join(dir, 'station.json'), JSON.stringify({ stationName: name, historyServer: server }));
  return home;
}

// Files one clip at the station with the command-line tool, which pushes it
// to the server before it exits.
async function file(home, orderNo) {
  const args = join(work, `${orderNo}.json`);
  writeFileSync(args, JSON.stringify({ orderNo, bytes: [0, 0, 0, 24], ext: 'mp4', durationSec: 3, scanMethod: 'scanner', operator: 'สมชาย' }));
  const { stdout } = await run(join(dirname(executable()), 'velkor-invoke'), ['save_recording', `@${args}`],
    { env: { ...process.env, XDG_DATA_HOME: home } });
  return JSON.parse(stdout);
}

const until = (page, fn, arg) => page.waitForFunction(fn, arg, { polling: 100, timeout: 30000 });
async function clickText(page, selector, text) {
  await until(page, ([s, t]) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t && !e.disabled), [selector, text]);
  const { x, y } = await page.evaluate(([s, t]) => {
    const el = [...document.querySelectorAll(s)].find((e) => e.textContent.trim() === t);
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, [selector, text]);
  await page.mouse.click(x, y);
}
// Playwright's own clicks need a newer Chromium than the web view's: real
// mouse clicks at the element's centre instead.
async function clickCss(page, selector) {
  await until(page, (s) => !!document.querySelector(s), selector);
  const { x, y } = await page.evaluate((s) => {
    const el = document.querySelector(s);
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector);
  await page.mouse.click(x, y);
}
async function enter(page) {
  await until(page, () => !!document.querySelector('.gate-input'));
  await page.focus('.gate-input');
  await page.keyboard.type('ทดสอบ');
  await page.keyboard.press('Enter');
  await until(page, () => !!document.querySelector('.app'));
}

describe('two stations, one history', () => {
  it('lists both stations\' clips, masks the password and reports a wrong one', async () => {
    const a = station('โต๊ะ A', pg.uri());
    const b = station('โต๊ะ B', pg.uri());
    await file(a, 'SO-A1');
    await file(b, 'SO-B1');
    await file(b, 'SO-B2');

    const app = await startApp({ dataHome: a });
    try {
      const { page } = app;
      await enter(page);
      await clickCss(page, '.nav-item[title="ประวัติ"]');
      await until(page, () => document.querySelectorAll('.history-table tbody tr').length === 3);
      const rows = await page.$$eval('.history-table tbody tr', (trs) => trs.map((tr) => [tr.children[0].textContent, tr.children[6].textContent]));
      assert.deepEqual(rows.sort(), [['SO-A1', 'โต๊ะ A'], ['SO-B1', 'โต๊ะ B'], ['SO-B2', 'โต๊ะ B']]);
      await until(page, () => document.querySelector('.shared-scope')?.textContent === '🌐 ประวัติรวมทุกสถานี');
      await page.screenshot({ path: join(artifacts, 'shared-history.png') });

      // The Dashboard counts both stations and lists each with its clips.
      await clickCss(page, '.nav-item[title="Dashboard"]');
      await until(page, () => document.querySelectorAll('.station-table tbody tr').length === 2);
      assert.equal(await page.$eval('.stat-card .stat-value', (v) => v.textContent), '3');
      const stations = await page.$$eval('.station-table tbody tr', (trs) => trs.map((tr) => [...tr.children].slice(0, 3).map((td) => td.textContent)));
      assert.deepEqual(stations, [['โต๊ะ A', '1', '1'], ['โต๊ะ B', '2', '2']]);
      await page.screenshot({ path: join(artifacts, 'shared-history-dashboard.png') });

      await clickCss(page, '.nav-item[title="ตั้งค่า"]');
      await until(page, () => !!document.querySelector('.station-card input.mono')?.value);
      const shown = await page.$eval('.station-card input.mono', (i) => i.value);
      assert.equal(shown, pg.uri('********'));
      // Both stations log in as one role: their rows are not protected from one another.
      await until(page, () => document.querySelector('.station-unprotected')?.textContent.startsWith('⚠️ แถวของแต่ละสถานีบนเซิร์ฟเวอร์ยังไม่ได้ป้องกันจากกัน'));
      await page.screenshot({ path: join(artifacts, 'shared-history-unprotected.png') });
      // A wrong password typed in: the test says what the server said.
      await clickCss(page, '.station-card input.mono');
      await page.keyboard.press('Control+A');
      await page.keyboard.type(pg.uri('not-the-password'));
      await clickText(page, '.station-card button', '🔌 ทดสอบการเชื่อมต่อ');
      await until(page, () => /password authentication failed/.test(document.querySelector('.station-card')?.textContent ?? ''));
      await page.screenshot({ path: join(artifacts, 'shared-history-wrong-password.png') });
      await waitFor('the bridge trace of the test', () => app.commandLog().some((c) => c.name === 'test_history_server'));
      assert.equal(app.output.includes(PG_PASSWORD), false);
      assert.equal(app.output.includes('not-the-password'), false);
      assert.equal(JSON.parse(readFileSync(join(app.dataDir, 'station.json'), 'utf8')).historyServer, pg.uri());

      // The server gone: History shows this station's own clips and says so.
      pg.halt();
      await clickCss(page, '.nav-item[title="ประวัติ"]');
      await until(page, () => document.querySelector('.shared-scope.is-local')?.textContent ===
        '⚠️ เซิร์ฟเวอร์ประวัติกลางไม่ตอบ — ตอนนี้ยังไม่แสดงรายการของสถานีอื่น แสดงเฉพาะสถานีนี้ (โต๊ะ A)');
      const local = await page.$$eval('.history-table tbody tr', (trs) => trs.map((tr) => tr.children[0].textContent));
      assert.deepEqual(local, ['SO-A1']);
      await page.screenshot({ path: join(artifacts, 'shared-history-server-away.png') });
    } finally {
      await app.stop();
    }
  });
});
