// The command bridge between the page and the core, through ui/src/host.js
// in the real window: answers and errors, the facilities, and the threading
// (commands run on their own thread, one at a time, in order of arrival;
// the filing of a clip on a thread of its own, beside them).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { activate, freshDataHome, startApp, startWindowManager, windowsOf, xdotool, waitFor } from './lib/app.mjs';
import { webmClip } from './lib/media.mjs';

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

describe('answers of the bridge', () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.installHostClient();
  });
  after(() => app.stop());

  const cases = [
    { name: 'load_settings', args: {}, ok: true, check: (v) => assert.equal(v.retentionDays, 90) },
    { name: 'order_exists', args: { orderNo: 'SO-1' }, ok: true, check: (v) => assert.equal(v, false) },
    { name: 'search_history', args: { query: '', dateFrom: '', dateTo: '' }, ok: true, check: (v) => assert.deepEqual(v, []) },
    { name: 'nope', args: {}, ok: false, error: 'Command nope not found' },
    { name: 'Load_Settings', args: {}, ok: false, error: 'Command Load_Settings not found' },
    { name: 'order_exists', args: {}, ok: false,
      error: 'invalid args `orderNo` for command `order_exists`: command order_exists missing required key orderNo' },
  ];
  for (const c of cases) {
    it(`${c.name} ${JSON.stringify(c.args)} ${c.ok ? 'resolves' : 'rejects with the error text'}`, async () => {
      const answer = await app.invoke(c.name, c.args);
      assert.equal(answer.ok, c.ok, JSON.stringify(answer));
      if (c.ok) c.check(answer.value);
      else assert.equal(answer.error, c.error);
    });
  }

  it('reports the version and that the page is hosted', async () => {
    const facts = await app.page.evaluate(async () => ({
      version: await window.__e2eHost.getAppVersion(),
      hosted: window.__e2eHost.isHosted(),
    }));
    assert.deepEqual(facts, { version: '0.1.5', hosted: true });
  });
});

describe('the folder picker', () => {
  let app;
  let folder;
  before(async () => {
    app = await startApp();
    await app.installHostClient();
    folder = join(app.dataHome, 'Packing clips');
    mkdirSync(folder);
  });
  after(() => app.stop());

  // Opens the picker from the page and returns its promise's answer after
  // `answer(dialogWindowId)` has worked the dialog.
  async function pickWith(answer) {
    const mainWindow = await app.windowId();
    const picked = app.page.evaluate(() => window.__e2eHost.pickFolder());
    const dialog = await waitFor('the folder dialog', async () =>
      (await windowsOf(app.proc.pid)).find((w) => w.id !== mainWindow)?.id);
    await activate(dialog);
    await answer();
    return picked;
  }

  it('answers null when cancelled', async () => {
    assert.equal(await pickWith(() => xdotool('key', 'Escape')), null);
  });

  it('answers the chosen folder', async () => {
    const chosen = await pickWith(async () => {
      await xdotool('key', 'ctrl+a');
      await xdotool('type', '--delay', 20, folder);
      await xdotool('key', 'Return');
    });
    assert.equal(chosen, folder);
  });
});

describe('a long command', () => {
  let app;
  let saveDir;
  let clip;
  let gate;
  before(async () => {
    const dataHome = freshDataHome();
    saveDir = join(dataHome, 'clips');
    mkdirSync(saveDir);
    clip = await webmClip({ seconds: 10 });
    // An ffmpeg first on the PATH that holds the transcoding until the test
    // lets it go, then runs the real one: the command is certainly still
    // running while the window is asked.
    gate = join(dataHome, 'gate');
    mkdirSync(join(gate, 'bin'), { recursive: true });
    const realFfmpeg = execFileSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).trim();
    writeFileSync(join(gate, 'bin', 'ffmpeg'), [
      '#!/bin/sh',
      `touch '${gate}/started'`,
      `while [ ! -e '${gate}/release' ]; do sleep 0.05; done`,
      `exec '${realFfmpeg}' "$@"`, ''].join('\n'));
    chmodSync(join(gate, 'bin', 'ffmpeg'), 0o755);
    app = await startApp({
      dataHome,
      settings: { saveDir, retentionDays: 0 },
      env: { PATH: `${join(gate, 'bin')}:${process.env.PATH}` },
    });
    await app.installHostClient();
  });
  after(() => app.stop());

  it('leaves the window and the other commands answering while it runs', async () => {
    const base64 = readFileSync(clip).toString('base64');
    let saveSettled = false;
    // save_recording transcodes the WebM clip to MP4 with ffmpeg; order_exists,
    // sent right after it, answers at once (the clip has no row yet), and
    // again after the save has answered, with its row.
    const both = app.page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const args = JSON.stringify({ orderNo: 'LONG-1', bytes: Array.from(bytes), ext: 'webm',
        durationSec: 10, scanMethod: 'manual', operator: 'e2e' });
      const order = [];
      const exists = () => window.__e2eHost.invokeCommand('order_exists', JSON.stringify({ orderNo: 'LONG-1' }))
        .then((v) => { order.push(`exists:${v}`); });
      const save = window.__e2eHost.invokeCommand('save_recording', args).then((r) => { order.push('save'); return r; });
      await exists();
      const record = await save;
      await exists();
      return { record, order };
    }, base64).finally(() => { saveSettled = true; });

    await waitFor('ffmpeg to start', () => existsSync(join(gate, 'started')));
    // While the command runs: the page's script thread answers, the window's
    // thread answers a facility call, and so does the command thread.
    assert.equal(await app.page.evaluate(() => 6 * 7), 42);
    assert.equal(await app.page.evaluate(() => window.__e2eHost.getAppVersion()), '0.1.5');
    assert.deepEqual(await app.invoke('order_exists', { orderNo: 'LONG-1' }), { ok: true, value: false });
    assert.equal(saveSettled, false);
    writeFileSync(join(gate, 'release'), '');

    const { record, order } = await both;
    assert.deepEqual(order, ['exists:false', 'save', 'exists:true']);
    assert.equal(record.order_no, 'LONG-1');
    assert.match(record.file_path, /\.mp4$/);
    assert.ok(statSync(record.file_path).size > 0);
  });
});

// A long clip crosses as pieces of its JSON array text, fetched from the
// page by the application and decoded as they arrive, so no clip is too
// long to save.
describe('a clip sent piece by piece', () => {
  let app;
  let saveDir;
  const size = 48 * 1024 * 1024;
  const pattern = (i) => (i * 31 + (i >> 9)) & 255;
  before(async () => {
    const dataHome = freshDataHome();
    saveDir = join(dataHome, 'clips');
    app = await startApp({ dataHome, settings: { saveDir } });
    await app.installHostClient();
  });
  after(() => app.stop());

  it('is filed byte for byte', async () => {
    const answer = await app.page.evaluate(async ([n]) => {
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = (i * 31 + (i >> 9)) & 255;
      function* pieces() {
        const step = 1 << 20;
        for (let s = 0; s < n; s += step) yield Array.prototype.join.call(bytes.subarray(s, Math.min(n, s + step)), ',');
      }
      const rest = JSON.stringify({ orderNo: 'LONG/1', ext: 'mp4', durationSec: 600, scanMethod: 'scanner', operator: '' });
      return window.__e2eHost.invokeCommandWithByteArray('save_recording', rest, 'bytes', pieces())
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    }, [size]);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(answer.value.order_no, 'LONG/1');
    const file = answer.value.file_path;
    assert.ok(file.endsWith('LONG_1.mp4'), file);
    const saved = readFileSync(file);
    assert.equal(saved.length, size);
    for (let i = 0; i < size; i += 4099) assert.equal(saved[i], pattern(i), `byte ${i}`);
    assert.equal(saved[size - 1], pattern(size - 1));
  });

  it('answers a fetch for a transfer the page has no pieces for with an error', async () => {
    const answer = await app.page.evaluate(() => window.__e2eHost.callHost('pullByteArray', 987654)
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })));
    assert.deepEqual(answer, { ok: false, error: 'the page has no pieces for byte transfer 987654' });
  });

  it('refuses a second fetch of a transfer that is being fetched', async () => {
    const answers = await app.page.evaluate(async () => {
      const host = window.__e2eHost;
      const transfer = await host.callHost('openByteArray');
      let left = 40;
      (window.__velkorByteSources ??= new Map()).set(transfer, () => (left-- > 0 ? '1,2,3' : ''));
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      const both = await Promise.all([settle(host.callHost('pullByteArray', transfer)), settle(host.callHost('pullByteArray', transfer))]);
      window.__velkorByteSources.delete(transfer);
      return { transfer, both };
    });
    assert.deepEqual(answers.both, [
      { ok: true, value: null },
      { ok: false, error: `byte transfer ${answers.transfer} is already being fetched` },
    ]);
  });

  it('refuses a piece that is not a list of bytes, and saves nothing', async () => {
    const answer = await app.page.evaluate(async () => {
      const rest = JSON.stringify({ orderNo: 'BAD-1', ext: 'mp4', durationSec: 1, scanMethod: 'scanner', operator: '' });
      return window.__e2eHost.invokeCommandWithByteArray('save_recording', rest, 'bytes', ['1,2,3', '4,256'])
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /invalid byte array/);
    const found = await app.invoke('search_history', { query: 'BAD-1', dateFrom: '', dateTo: '' });
    assert.deepEqual(found.value, []);
  });
});
