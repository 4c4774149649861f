// Two stations, one PostgreSQL server and one archive folder: station A
// records clips with the fake camera and copies them into the archive, which
// goes away part-way (the clip recorded meanwhile waits, then arrives once);
// station B, which cannot reach A's disk, plays A's clip in its History from
// the archive folder, says so under the player, and checks its SHA-256.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { startPostgres } from './lib/postgres.mjs';
import {
  allowCamera, attached, click, fill, fixtureDir, localDate, makeCameraVideo, submit, text, wedgeType, fakeCameraEnv,
} from './lib/record.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const work = fixtureDir();
const archive = join(work, 'nas');
const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const filesIn = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

let pg;
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
  pg = await startPostgres();
  mkdirSync(archive, { recursive: true });
});
after(() => {
  pg?.stop();
  stopWindowManager?.();
});

// A station's data home: its own save folder, its name, the server and the archive.
function station(name) {
  const home = freshDataHome();
  const dir = join(home, 'com.velkor.app');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ saveDir: join(work, `clips-${name}`), retentionDays: 0, videoWidth: 640 }));
  writeFileSync(join(dir, 'station.json'), JSON.stringify({ stationName: name, historyServer: pg.uri() }));
  writeFileSync(join(dir, 'archive.json'), JSON.stringify({ archiveDir: archive, archiveRetentionDays: 0 }));
  return home;
}

async function openApp(home, env = {}) {
  const app = await startApp({ dataHome: home, env });
  await fill(app.page, '.gate-input', 'ทดสอบ');
  await submit(app.page, '.gate-input');
  await attached(app.page, '.app');
  await app.installHostClient();
  return app;
}

async function record(app, windowId, orderNo, firstTime) {
  await wedgeType(windowId, orderNo);
  if (firstTime) await allowCamera(app);
  await attached(app.page, '.stage.live');
  await app.page.waitForTimeout(2500);
  await click(app.page, '.btn-stop');
}

const status = async (app) => (await app.invoke('archive_status', {})).value;

describe('one archive folder for every station', () => {
  it('B plays A\'s clip from the archive; the archive away and back loses and doubles nothing', async () => {
    const y4m = await makeCameraVideo(work, { width: 640, height: 360 });
    const a = station('A');
    const b = station('B');
    const day = localDate();
    const archivedDay = join(archive, 'A', day);
    const localDay = join(work, 'clips-A', day);

    const appA = await openApp(a, fakeCameraEnv(y4m));
    try {
      await attached(appA.page, '.record-screen');
      const windowId = await appA.windowId();
      await record(appA, windowId, 'SO-1001', true);
      await waitFor('SO-1001 in the archive', () => filesIn(archivedDay).includes('SO-1001.mp4'), 60000);
      assert.equal(sha256(join(archivedDay, 'SO-1001.mp4')), sha256(join(localDay, 'SO-1001.mp4')));

      // The share goes away; the next clip records and files as ever, and waits.
      renameSync(archive, `${archive}-away`);
      await record(appA, windowId, 'SO-1002', false);
      await waitFor('SO-1002 filed locally', () => filesIn(localDay).includes('SO-1002.mp4'), 60000);
      await waitFor('the copy to wait', async () => {
        const s = await status(appA);
        return s.waiting === 1 && !s.reachable && s.error !== '';
      }, 30000);
      await click(appA.page, '.nav-item[title="ตั้งค่า"]');
      await waitFor('the archive status in Settings', async () => /รอคัดลอก 1 คลิป/.test(await text(appA.page, '.archive-status')));
      await appA.page.evaluate(() => document.querySelector('.archive-fields').scrollIntoView({ block: 'center' }));
      await appA.page.screenshot({ path: join(artifacts, 'archive-away.png') });

      // Back: the waiting clip arrives once; nothing is left half-written.
      renameSync(`${archive}-away`, archive);
      await waitFor('the archive to catch up', async () => (await status(appA)).waiting === 0, 90000);
      assert.deepEqual(filesIn(archivedDay), ['SO-1001.mp4', 'SO-1002.mp4']);
      assert.deepEqual(filesIn(join(archive, 'A')), [day]);
      assert.equal(sha256(join(archivedDay, 'SO-1002.mp4')), sha256(join(localDay, 'SO-1002.mp4')));
      assert.deepEqual(filesIn(localDay), ['SO-1001.mp4', 'SO-1002.mp4']); // nothing deleted locally
      assert.equal((await status(appA)).archived, 2);
      // The archived paths reach the server like every other change.
      await waitFor('the server to hold the archived paths', async () =>
        (await appA.invoke('shared_history_status', {})).value.queued === 0, 30000);
    } finally {
      await appA.stop();
    }

    // B is another machine: A's save folder is out of its reach.
    renameSync(join(work, 'clips-A'), join(work, 'clips-A-elsewhere'));
    const appB = await openApp(b);
    try {
      const { page } = appB;
      await click(page, '.nav-item[title="ประวัติ"]');
      await waitFor('A\'s rows in B\'s History, with their archived paths on the server', async () => {
        const stations = await page.$$eval('.history-table tbody tr', (trs) => trs.map((tr) => tr.children[6]?.textContent));
        return stations.length === 2 && stations.every((s) => s === 'A');
      }, 30000);
      await page.evaluate(() => {
        const row = [...document.querySelectorAll('.history-table tbody tr')].find((tr) => tr.textContent.includes('SO-1001'));
        [...row.querySelectorAll('button')].find((bt) => bt.textContent.includes('ดู')).click();
      });
      await waitFor('the archived copy to play', () => page.evaluate(() => {
        const v = document.querySelector('.modal video.player');
        return !!v && v.readyState >= 2 && v.duration > 1 && decodeURIComponent(v.src).includes('/nas/A/');
      }), 30000);
      assert.equal(await text(page, '.player-source'), 'เล่นจากสำเนาในโฟลเดอร์เก็บถาวร (ตรวจ SHA-256 แล้ว)');
      await page.evaluate(() => document.querySelector('.modal video.player').pause());
      await page.screenshot({ path: join(artifacts, 'archive-played-at-B.png') });
      await page.evaluate(() => document.querySelector('.modal-close').click());

      // The check of A's row works at B, through the archive.
      await page.evaluate(() => {
        const row = [...document.querySelectorAll('.history-table tbody tr')].find((tr) => tr.textContent.includes('SO-1002'));
        [...row.querySelectorAll('button')].find((bt) => bt.textContent === '🔍').click();
      });
      let shown = '';
      await waitFor('the check', async () => {
        shown = await text(page, '.clip-check');
        return shown === '✓ ตรงกับตอนบันทึก (สำเนาในโฟลเดอร์เก็บถาวร)';
      }).catch((err) => { throw new Error(`${err.message}; the row shows "${shown}"`); });
      await page.screenshot({ path: join(artifacts, 'archive-checked-at-B.png') });
    } finally {
      await appB.stop();
    }
  });
});
