// The host's own camera and microphone prompt: asked once per run, the
// answer kept for the run; Enter (as a barcode scanner sends it) refuses.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { activate, startApp, startWindowManager, waitForWindow, xdotool } from './lib/app.mjs';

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
  const cases = [
    { answer: 'alt+a (อนุญาต (Allow))', keys: 'alt+a', first: 'granted:1' },
    { answer: 'Escape', keys: 'Escape', first: 'NotAllowedError' },
    { answer: 'Return', keys: 'Return', first: 'NotAllowedError' },
  ];
  for (const c of cases) {
    it(`answered with ${c.answer} gives ${c.first}, and the same again without asking`, async () => {
      const app = await startApp({ env: FAKE_DEVICES });
      try {
        const first = askCamera(app);
        await answerPrompt(app, c.keys);
        assert.equal(await first, c.first);
        assert.equal(await askCamera(app), c.first);
        assert.match(app.output, /velkor\.media: answered from this run's choice/);
        assert.equal(app.output.match(/velkor\.media: user answered/g).length, 1);
      } finally {
        await app.stop();
      }
    });
  }
});
