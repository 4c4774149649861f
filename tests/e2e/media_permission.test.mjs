// The host's own camera and microphone prompt: asked once per run, the
// answer kept for the run; Enter (as a barcode scanner sends it) refuses. An
// "allow" is kept in the data directory across restarts until Settings
// forgets it; a refusal is not kept.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { activate, freshDataHome, startApp, startWindowManager, waitFor, waitForWindow, windowsOf, xdotool } from './lib/app.mjs';
import { clickElement, enterTab, waitForElement } from './lib/page-dom.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const FAKE_DEVICES = { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' };
const CAMERA_PROMPT = 'ขออนุญาตใช้กล้อง';

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

function askCamera(app) {
  return app.page.evaluate(() => navigator.mediaDevices.getUserMedia({ video: true }).then(
    (stream) => { const n = stream.getVideoTracks().length; stream.getTracks().forEach((t) => t.stop()); return `granted:${n}`; },
    (err) => err.name));
}

async function answerPrompt(app, keys) {
  const dialog = await waitForWindow(app.proc.pid, CAMERA_PROMPT);
  await activate(dialog);
  await xdotool('key', keys);
}

describe('camera prompt', () => {
  // A grant is answered again from the kept answer, a refusal from the run's.
  const cases = [
    { answer: 'alt+a (อนุญาต (Allow))', keys: 'alt+a', first: 'granted:1', again: /answered from the kept answer/ },
    { answer: 'Escape', keys: 'Escape', first: 'NotAllowedError', again: /answered from this run's choice/ },
    { answer: 'Return', keys: 'Return', first: 'NotAllowedError', again: /answered from this run's choice/ },
  ];
  for (const c of cases) {
    it(`answered with ${c.answer} gives ${c.first}, and the same again without asking`, async () => {
      const app = await startApp({ env: FAKE_DEVICES });
      try {
        const first = askCamera(app);
        await answerPrompt(app, c.keys);
        assert.equal(await first, c.first);
        assert.equal(await askCamera(app), c.first);
        assert.match(app.output, new RegExp(`velkor\\.media: ${c.again.source}`));
        assert.equal(app.output.match(/velkor\.media: user answered/g).length, 1);
      } finally {
        await app.stop();
      }
    });
  }
});

describe('the kept answer', () => {
  const keptFile = (app) => join(app.dataDir, 'media-permissions.json');
  const promptShown = async (app) => (await windowsOf(app.proc.pid)).some((w) => w.name === CAMERA_PROMPT);
  const userAnswers = (app) => (app.output.match(/velkor\.media: user answered/g) || []).length;

  it('an allow holds after a restart without a question; forgotten in Settings, the question comes back', async () => {
    const dataHome = freshDataHome();
    let app = await startApp({ dataHome, env: FAKE_DEVICES });
    try {
      const first = askCamera(app);
      await answerPrompt(app, 'alt+a');
      assert.equal(await first, 'granted:1');
      assert.deepEqual(JSON.parse(readFileSync(keptFile(app), 'utf8')), { granted: { 'velkor://app': ['camera'] } });
    } finally {
      // Killed, not closed: the answer is on disk from the moment it was given.
      await app.stop();
    }

    app = await startApp({ dataHome, env: FAKE_DEVICES });
    try {
      assert.equal(await askCamera(app), 'granted:1');
      assert.equal(await promptShown(app), false);
      assert.match(app.output, /velkor\.media: answered from the kept answer/);
      assert.equal(userAnswers(app), 0);

      // Settings lists the cameras (no question either), then forgets.
      await enterTab(app.page, 'ทดสอบ', 'ตั้งค่า');
      await waitFor('the camera list', () => app.page.evaluate(() => document.querySelector('.settings select')?.options.length > 1));
      await clickElement(app.page, '.settings-permission-row button', 'ล้างสิทธิ์ที่จำไว้');
      await waitFor('the forgotten toast', () => app.page.evaluate(() => [...document.querySelectorAll('.toast')]
        .some((t) => t.textContent.includes('ล้างสิทธิ์กล้องแล้ว'))));
      assert.equal(existsSync(keptFile(app)), false);
      assert.equal(userAnswers(app), 0);
      await app.page.evaluate(() => document.querySelector('.settings-permission-row').scrollIntoView({ block: 'center' }));
      await app.page.screenshot({ path: join(artifacts, 'settings-camera-permission.png') });

      // Asked again in this run too; refused, and the refusal is not kept.
      const again = askCamera(app);
      await answerPrompt(app, 'Escape');
      assert.equal(await again, 'NotAllowedError');
      assert.equal(existsSync(keptFile(app)), false);
    } finally {
      await app.stop();
    }

    app = await startApp({ dataHome, env: FAKE_DEVICES });
    try {
      const third = askCamera(app);
      await answerPrompt(app, 'alt+a');
      assert.equal(await third, 'granted:1');
      assert.equal(userAnswers(app), 1);
    } finally {
      await app.stop();
    }
  });
});
