// A station shut down from outside (a logout, a shutdown, a closed terminal)
// ends the app as closing its window does, in the real executable with the
// fake camera: exit code 0, the open recording filed before the process
// ends, and the settings and the web view's storage kept, so the camera
// chosen a second before is still chosen at the next start.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { IDENTIFIER, freshDataHome, startApp, startWindowManager, waitFor } from './lib/app.mjs';
import { clickElement, enterTab } from './lib/page-dom.mjs';
import {
  allowCamera, attached, click, fakeCameraEnv, fill, fixtureDir, localDate, makeCameraVideo, text, historyRows,
} from './lib/record.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let stopWindowManager;
let fixtures;
let y4m;
before(async () => {
  stopWindowManager = await startWindowManager();
  fixtures = fixtureDir();
  y4m = await makeCameraVideo(fixtures, { width: 640, height: 360 });
});
after(() => {
  stopWindowManager();
  rmSync(fixtures, { recursive: true, force: true });
});

const settingsOf = (dataHome) => {
  try {
    return JSON.parse(readFileSync(join(dataHome, IDENTIFIER, 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
};
const cameraIds = (page) => page.evaluate(async () =>
  (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'videoinput').map((d) => d.deviceId));
const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent)).catch(() => []);

// Passes the operator prompt as `operator`, chooses the fake camera for
// recording and scanning in Settings and saves; answers its id.
async function chooseCamera(app, operator) {
  await enterTab(app.page, operator, 'ตั้งค่า');
  await allowCamera(app);
  await waitFor('the camera list', () => app.page.evaluate(() => document.querySelector('.settings select')?.options.length > 1));
  const id = await app.page.evaluate(() => {
    const lists = document.querySelectorAll('.settings select');
    const chosen = lists[0].options[1].value;
    for (const list of [lists[0], lists[1]]) {
      list.value = chosen;
      list.dispatchEvent(new Event('change', { bubbles: true }));
    }
    return chosen;
  });
  await clickElement(app.page, '.settings-save-row button');
  await waitFor('the saved settings', () => settingsOf(app.dataHome).cameraDeviceId === id);
  return id;
}

// Sends `signal` to the host process only and waits for its end.
async function endWith(app, signal) {
  await Promise.race([app.browser?.close().catch(() => {}), sleep(3000)]);
  app.browser = null;
  app.proc.kill(signal);
  return app.exited;
}

// The next start on the same data: the chosen camera under its new id, and
// the operator's name from the web view's storage.
async function assertKeptAtNextStart(dataHome, env, chosenId, operator) {
  const app = await startApp({ dataHome, env });
  try {
    const newId = await waitFor('the chosen camera under its new id', () => {
      const { cameraDeviceId } = settingsOf(dataHome);
      return cameraDeviceId !== chosenId && cameraDeviceId;
    });
    assert.deepEqual(await cameraIds(app.page), [newId]);
    assert.equal(settingsOf(dataHome).scanCameraDeviceId, newId);
    await attached(app.page, '.gate-input');
    assert.equal(await app.page.evaluate(() => document.querySelector('.gate-input').value), operator);
  } finally {
    await app.stop();
  }
}

describe('SIGTERM', () => {
  it('a second after a camera was chosen: exit 0, and the camera and the name are kept', async () => {
    const dataHome = freshDataHome();
    const env = fakeCameraEnv(y4m);
    const app = await startApp({ dataHome, env, settings: { saveDir: join(fixtures, 'clips-a'), retentionDays: 0 } });
    let chosenId;
    try {
      chosenId = await chooseCamera(app, 'สมชาย');
      await sleep(1000);
      const status = await endWith(app, 'SIGTERM');
      assert.deepEqual(status, { code: 0, signal: null });
      assert.match(app.output, /signal 15 - closing the window/);
      assert.equal(settingsOf(dataHome).cameraLabel.length > 0, true);
    } finally {
      await app.stop();
    }
    await assertKeptAtNextStart(dataHome, env, chosenId, 'สมชาย');
  });

  it('during a recording: the clip is filed before the process ends, exit 0, the camera still chosen', async () => {
    const dataHome = freshDataHome();
    const env = fakeCameraEnv(y4m);
    const saveDir = join(fixtures, 'clips-b');
    const app = await startApp({ dataHome, env, settings: { saveDir, retentionDays: 0, videoWidth: 640 } });
    let chosenId;
    try {
      chosenId = await chooseCamera(app, 'Tester');
      await clickElement(app.page, '.nav-item[title="บันทึก"]');
      await click(app.page, '.seg', 'คีย์บอร์ด');
      await fill(app.page, '.manual input', 'SO-TERM');
      await click(app.page, 'button', '▶ เริ่มบันทึก');
      await attached(app.page, '.stage.live');
      await waitFor('the timer at 00:03', async () => (await text(app.page, '.timer')) >= '00:03', 60000);
      assert.ok(!(await toastTexts(app.page)).some((t) => t.includes('เปิดกล้องไม่สำเร็จ')));

      const status = await endWith(app, 'SIGTERM');
      assert.deepEqual(status, { code: 0, signal: null });
      // Filed before the end: the row is there before any next start.
      const [row] = await historyRows(dataHome);
      assert.equal(row?.order_no, 'SO-TERM');
      assert.equal(row.file_path, join(saveDir, localDate(), 'SO-TERM.mp4'));
      assert.ok(existsSync(row.file_path));
      assert.ok(row.duration_sec >= 2, `duration ${row.duration_sec}`);
    } finally {
      await app.stop();
    }
    await assertKeptAtNextStart(dataHome, env, chosenId, 'Tester');
  });
});

describe('SIGINT and SIGHUP', () => {
  for (const signal of ['SIGINT', 'SIGHUP']) {
    it(`${signal} closes the window: exit 0`, async () => {
      const app = await startApp({});
      try {
        await attached(app.page, '.gate-input');
        assert.deepEqual(await endWith(app, signal), { code: 0, signal: null });
        assert.match(app.output, /signal \d+ - closing the window/);
      } finally {
        await app.stop();
      }
    });
  }
});
