// A camera chosen in Settings still records after a restart with the same
// data directory: the web view gives the camera a new id at every start, the
// page maps the stored id to it and writes the new id back, and the kept
// camera permission opens it without a question.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, startApp, startWindowManager, waitFor, windowsOf } from './lib/app.mjs';
import { clickElement, enterTab } from './lib/page-dom.mjs';
import {
  allowCamera, attached, click, clipsIn, fakeCameraEnv, fill, fixtureDir, localDate, makeCameraVideo,
} from './lib/record.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent));
const settingsOf = (app) => JSON.parse(readFileSync(join(app.dataDir, 'settings.json'), 'utf8'));
// The file as it stands once written (a read may meet it half written).
const writtenSettings = (app) => { try { return settingsOf(app); } catch { return {}; } };
const cameraIds = (page) => page.evaluate(async () =>
  (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'videoinput').map((d) => d.deviceId));

describe('chosen camera across a restart', () => {
  it('records with the camera chosen before the restart, with no question and no error', async (t) => {
    const fixtures = fixtureDir();
    t.after(() => rmSync(fixtures, { recursive: true, force: true }));
    const y4m = await makeCameraVideo(fixtures, { width: 640, height: 360 });
    const saveDir = join(fixtures, 'clips');
    const dataHome = freshDataHome();
    const env = fakeCameraEnv(y4m);

    // First run: allow the camera and choose it for recording and scanning.
    let app = await startApp({ dataHome, env, settings: { saveDir, retentionDays: 0, videoWidth: 640 } });
    let chosenId;
    try {
      await enterTab(app.page, 'ทดสอบ', 'ตั้งค่า');
      await allowCamera(app);
      await waitFor('the camera list', () => app.page.evaluate(() => document.querySelector('.settings select')?.options.length > 1));
      chosenId = await app.page.evaluate(() => {
        const lists = document.querySelectorAll('.settings select');
        const id = lists[0].options[1].value;
        for (const list of [lists[0], lists[1]]) {
          list.value = id;
          list.dispatchEvent(new Event('change', { bubbles: true }));
        }
        return id;
      });
      await clickElement(app.page, '.settings-save-row button');
      await waitFor('the saved settings', () => writtenSettings(app).cameraDeviceId === chosenId);
      assert.equal(settingsOf(app).scanCameraDeviceId, chosenId);
      assert.equal((await app.close()).code, 0);
    } finally {
      await app.stop();
    }

    // Second run: a new id for the same camera, mapped and written back.
    app = await startApp({ dataHome, env });
    try {
      const newId = await waitFor('the chosen camera under its new id', async () => {
        const { cameraDeviceId } = writtenSettings(app);
        return cameraDeviceId !== chosenId && cameraDeviceId;
      });
      assert.deepEqual(await cameraIds(app.page), [newId]);
      assert.equal(settingsOf(app).scanCameraDeviceId, newId);

      await fill(app.page, '.gate-input', 'ทดสอบ');
      await app.page.evaluate(() => document.querySelector('.gate-input').form.requestSubmit());
      await attached(app.page, '.record-screen');
      await click(app.page, '.seg', 'คีย์บอร์ด');
      await fill(app.page, '.manual input', 'SO-CAM-1');
      await click(app.page, 'button', '▶ เริ่มบันทึก');
      await attached(app.page, '.stage.live');
      await app.page.waitForTimeout(2000);
      await click(app.page, '.btn-stop');
      await waitFor('the saved toast', async () => (await toastTexts(app.page)).some((t) => t.includes('บันทึกแล้ว: SO-CAM-1')));
      assert.ok(!(await toastTexts(app.page)).some((t) => t.includes('เปิดกล้องไม่สำเร็จ')));
      assert.ok(existsSync(join(saveDir, localDate(), 'SO-CAM-1.mp4')), `day folder has ${clipsIn(join(saveDir, localDate()))}`);
      // The camera opened with the kept answer: no question in this run.
      assert.ok(!(await windowsOf(app.proc.pid)).some((w) => w.name.startsWith('ขออนุญาตใช้')));
      assert.doesNotMatch(app.output, /velkor\.media: user answered/);
      // One write-back in this run. (The trace shortens long argument texts.)
      const saves = app.commandLog().filter((c) => c.name === 'save_settings');
      assert.equal(saves.length, 1);
      assert.match(saves[0].args, new RegExp(`"cameraDeviceId":"${newId}"`));
    } finally {
      await app.stop();
    }
  });
});
