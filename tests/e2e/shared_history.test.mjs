// Two stations sharing one history on a real PostgreSQL server: the History
// tab of one lists the other's clips with their station, the Settings tab's
// "หลายสถานี" section shows the server's password masked, the Dashboard lists
// both stations, a wrong password
// gives a clear error there, the password never reaches the app's log, and
// with the server gone History shows this station's clips and says so. A
// server gone silent (behind a proxy that holds every byte and answers
// nothing) never makes the station wait: searches and the Dashboard answer
// within 2 s from its own clips, saves meanwhile are as quick as before,
// and the clips filed meanwhile reach the server once it answers again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { executable, freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { PG_PASSWORD, startPostgres } from './lib/postgres.mjs';
import { startSilentProxy } from './lib/silent-proxy.mjs';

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

  it('a silent server never makes the station wait, and what was filed meanwhile arrives once', async () => {
    const NOTICE = '⚠️ เซิร์ฟเวอร์ประวัติกลางไม่ตอบ — ตอนนี้ยังไม่แสดงรายการของสถานีอื่น แสดงเฉพาะสถานีนี้ (โต๊ะ C)';
    // A server of its own: the test above stops the shared one.
    const own = await startPostgres();
    const proxy = await startSilentProxy(Number(new URL(own.uri()).port));
    const b = station('โต๊ะ B', own.uri());
    await file(b, 'SO-B1');
    const c = station('โต๊ะ C', proxy.uriFor(own.uri()));
    await file(c, 'SO-C1');
    const app = await startApp({ dataHome: c });
    const clip = (orderNo) => ({ orderNo, bytes: [0, 0, 0, 24, 1, 2], ext: 'mp4', durationSec: 3, scanMethod: 'scanner', operator: 'สมชาย' });
    const timed = async (name, args) => {
      const start = Date.now();
      const answer = await app.invoke(name, args);
      assert.ok(answer.ok, `${name}: ${answer.error}`);
      return { value: answer.value, ms: Date.now() - start };
    };
    const everything = { query: '', dateFrom: '', dateTo: '' };
    const orders = (rows) => rows.map((r) => r.order_no).sort();
    try {
      const { page } = app;
      await enter(page);
      await app.installHostClient();
      await waitFor('the other stations\' clips', async () =>
        orders((await timed('search_history', everything)).value).includes('SO-B1'));
      const saveUp = await timed('save_recording', clip('SO-C2'));

      proxy.goSilent();
      // A search and a save sent together: the save does not queue behind it.
      const [search, save] = await Promise.all([
        timed('search_history', everything),
        new Promise((r) => setTimeout(r, 100)).then(() => timed('save_recording', clip('SO-C3'))),
      ]);
      assert.ok(search.ms < 2000, `the search answered in ${search.ms} ms`);
      assert.ok(!orders(search.value).some((o) => o.startsWith('SO-B')), 'this station\'s own clips only');
      assert.ok(orders(search.value).includes('SO-C2'));
      assert.ok(save.ms < saveUp.ms + 700, `saved in ${save.ms} ms beside the search (${saveUp.ms} ms with the server up)`);
      const stats = await timed('dashboard_stats', {});
      assert.ok(stats.ms < 2000, `the Dashboard answered in ${stats.ms} ms`);
      assert.equal(stats.value.by_station, undefined);
      const saveAfter = await timed('save_recording', clip('SO-C4'));
      assert.ok(saveAfter.ms < saveUp.ms + 700, `saved in ${saveAfter.ms} ms after the search timed out`);

      // The screens answer at once and say that other stations' rows are not shown.
      for (const [tab, shot] of [['Dashboard', 'shared-history-silent-dashboard.png'], ['ประวัติ', 'shared-history-silent-history.png']]) {
        const clicked = Date.now();
        await clickCss(page, `.nav-item[title="${tab}"]`);
        await until(page, (text) => document.querySelector('.shared-scope.is-local')?.textContent === text, NOTICE);
        assert.ok(Date.now() - clicked < 2500, `${tab} said so after ${Date.now() - clicked} ms`);
        await page.screenshot({ path: join(artifacts, shot) });
      }

      proxy.answerAgain();
      let fromServer = [];
      await waitFor('the clips filed meanwhile on the server', async () => {
        fromServer = orders((await timed('search_history', everything)).value);
        return fromServer.includes('SO-B1') && fromServer.includes('SO-C4');
      }, 60000);
      assert.deepEqual(fromServer.filter((o) => o.startsWith('SO-C')), ['SO-C1', 'SO-C2', 'SO-C3', 'SO-C4']);
      await clickCss(page, '.nav-item[title="Dashboard"]');
      await until(page, () => document.querySelector('.shared-scope')?.textContent === '🌐 ประวัติรวมทุกสถานี');
    } finally {
      await app.stop();
      await proxy.stop();
      own.stop();
    }
  });
});
