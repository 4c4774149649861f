// A recorded clip is time-stamped by the authority set in Settings and the
// History's check shows who stamped it and when (a local authority started
// by the test on 127.0.0.1).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, fixtureDir, makeCameraVideo, startRecordingApp, text, wedgeType,
} from './lib/record.mjs';
import { startLocalTsa, TSA_NAME } from './lib/tsa.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const work = fixtureDir();

let tsa;
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
  tsa = await startLocalTsa();
});
after(() => {
  tsa?.stop();
  stopWindowManager?.();
});

describe('time-stamped clips', () => {
  it('a recorded clip shows its time-stamp in the History check', async () => {
    const y4m = await makeCameraVideo(work, { width: 640, height: 360 });
    const app = await startRecordingApp({
      y4m,
      saveDir: join(work, 'clips'),
      settings: { videoWidth: 640, timestampAuthorities: tsa.url, timestampCaFile: tsa.caFile },
    });
    try {
      const { page } = app;
      const windowId = await app.windowId();
      await wedgeType(windowId, 'SO-3101');
      await allowCamera(app);
      await attached(page, '.stage.live', '', 60000).catch(async (err) => {
        await page.screenshot({ path: join(artifacts, 'timestamp-no-recording.png') });
        throw err;
      });
      await page.waitForTimeout(2500);
      await click(page, '.btn-stop');
      await waitFor('the clip to be stamped', async () =>
        (await app.invoke('timestamp_status', {})).value.stamped === 1, 60000);
      // The station's clock is right: no warning on the Record screen.
      assert.equal(await page.evaluate(() => document.querySelector('.clock-warning')), null);

      await click(page, '.nav-item[title="ประวัติ"]');
      await attached(page, '.history-table tbody tr .mono', 'SO-3101');
      await page.evaluate(() => {
        const row = [...document.querySelectorAll('.history-table tbody tr')].find((tr) => tr.textContent.includes('SO-3101'));
        row.querySelector('button[title^="ตรวจว่าไฟล์"]').click();
      });
      await attached(page, '.clip-timestamp-stamped');
      const shown = await text(page, '.clip-timestamp-stamped');
      assert.match(shown, new RegExp(`^ประทับเวลาโดย ${TSA_NAME} เมื่อ \\S+ \\S+$`));
      assert.equal(await text(page, '.clip-check'), '✓ ตรงกับตอนบันทึก');
      await page.screenshot({ path: join(artifacts, 'timestamp-history.png') });
    } finally {
      await app.stop();
    }
  });
});
