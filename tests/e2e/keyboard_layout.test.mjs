// A wedge scanner under the station's keyboard layouts, in the real
// executable: the scanner presses the keys of a US keyboard (physical key
// codes through XTest) while the X server's layout is Thai (Kedmanee), or US
// with CapsLock on, or both. Every label, letters of both cases, digits and
// punctuation, is filed exactly as it holds, under a file named from it; a
// Thai name typed into a field stays Thai; Tab and the keypad's Enter end a
// code as Enter does; the packer hears each start and each clip filed. The
// layout and CapsLock are put back at the end.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { startApp, startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, exists, fakeCameraEnv, fixtureDir, historyRows, localDate, makeCameraVideo, text,
} from './lib/record.mjs';
import {
  KEYCODE, assertOwnXvfb, keyboardState, keysFor, pressKeys, restoreKeyboard, setCapsLock, setLayout, wedgeScan,
} from './lib/keyboard.mjs';
import { CUES } from '../../ui/src/sound/cues.js';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const W = 640;
const H = 360;
let fixtures;
let stopWindowManager;
let keyboardBefore;
before(async () => {
  assertOwnXvfb();
  keyboardBefore = await keyboardState();
  stopWindowManager = await startWindowManager();
  fixtures = fixtureDir();
});
after(async () => {
  if (keyboardBefore) await restoreKeyboard(keyboardBefore);
  stopWindowManager?.();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

// The file name the core makes from an order number (characters a file name
// cannot hold become "_").
const fileStem = (orderNo) => orderNo.replace(/[\\/:*?"<>|]/g, '_').trim();

// [label, how the scan ends] under each keyboard condition, scanned one after
// the other: each scan hands the running recording over to the next order.
const CONDITIONS = [
  {
    name: 'Thai layout', layout: 'th', capsLock: false,
    // (2332 types "/--/" under Kedmanee: read by its keys once SO-10002 has shown the layout)
    scans: [['SO-10002', 'enter'], ['2332', 'enter'], ['240612AbCd77', 'tab'], ['LZ#8_9/1.2', 'keypadEnter']],
  },
  {
    name: 'US layout with CapsLock on', layout: 'us', capsLock: true,
    scans: [['SO-10003', 'enter'], ['flash-th0123456789a', 'tab'], ["Q!@#$%^&*()_+{}|:\"<>?~ q-=[]\\;',./`", 'enter']],
  },
  {
    name: 'Thai layout with CapsLock on', layout: 'th', capsLock: true,
    scans: [['Ab-12/cD.34', 'enter'], ['TH 2024 #77 (x)', 'keypadEnter']],
  },
];
const LABELS = CONDITIONS.flatMap((c) => c.scans.map(([label]) => label));
const OPERATOR = 'สมชาย';

describe('wedge scans under the Thai layout and CapsLock', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H });
    saveDir = join(fixtures, 'clips');
    app = await startApp({ settings: { saveDir, retentionDays: 0, videoWidth: W }, env: fakeCameraEnv(y4m) });
  });
  after(() => app?.stop());

  it('types a Thai name into a field as Thai, and files every label as it holds', async () => {
    const page = app.page;
    const windowId = await app.windowId();

    // The packer's name, typed on the Thai layout into the operator prompt.
    await setLayout('th');
    await setCapsLock(false);
    await attached(page, '.gate-input');
    await page.evaluate(() => document.querySelector('.gate-input').focus());
    await pressKeys([...keysFor(OPERATOR, 'th'), [KEYCODE.enter, false]], 30);
    await attached(page, '.record-screen');
    await app.installHostClient();
    // The tones the page's sounds start, as the web view's Web Audio plays them.
    await page.evaluate(() => {
      window.__tones = [];
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function startAndNote(...args) {
        window.__tones.push(this.frequency.value);
        return start.apply(this, args);
      };
    });

    let first = true;
    for (const condition of CONDITIONS) {
      await setLayout(condition.layout);
      await setCapsLock(condition.capsLock);
      for (const [label, end] of condition.scans) {
        await wedgeScan(windowId, label, KEYCODE[end]);
        if (first) await allowCamera(app);
        first = false;
        await waitFor(`${label} to record (${condition.name})`,
          async () => (await text(page, '.live-order')).trim() === label && exists(page, '.stage.live'),
          30000).catch(async (err) => {
          await page.screenshot({ path: join(artifacts, 'keyboard-layout-failed.png') });
          throw new Error(`${err.message}; the stage shows "${await text(page, '.live-order')}"`);
        });
        await page.waitForTimeout(800);
      }
    }
    await page.screenshot({ path: join(artifacts, 'keyboard-layout-recording.png') });
    await click(page, '.btn-stop');

    const day = join(saveDir, localDate());
    const rows = await waitFor('every clip filed', async () => {
      const all = await historyRows(app.dataHome);
      return all.length === LABELS.length ? all : null;
    }, 120000);
    assert.deepEqual(rows.map((r) => r.order_no), LABELS);
    for (const row of rows) {
      assert.equal(row.operator, OPERATOR);
      assert.equal(row.scan_method, 'scanner');
      const name = basename(row.file_path);
      assert.equal(name.slice(0, name.lastIndexOf('.')), fileStem(row.order_no), `file of ${row.order_no}`);
      assert.ok(existsSync(row.file_path), `${row.file_path} missing; day folder has ${clipsIn(day)}`);
    }
    // The packer heard each recording start and each clip filed.
    let tones = '';
    const played = (kind) => tones.split(CUES[kind].notes.map(([f]) => f).join(' ')).length - 1;
    await waitFor('the last clip\'s sound', async () => {
      tones = (await page.evaluate(() => window.__tones)).join(' ');
      return played('filed') >= LABELS.length;
    }, 10000).catch(() => {});
    assert.equal(played('started'), LABELS.length, tones);
    assert.equal(played('filed'), LABELS.length, tones);
    assert.equal(played('error') + played('refused') + played('duplicate'), 0, tones);

    // The history's search finds each by the label's own text.
    for (const label of LABELS) {
      const answer = await app.invoke('search_history', { query: label, dateFrom: '', dateTo: '' });
      assert.equal(answer.ok, true, answer.error);
      assert.ok(answer.value.some((r) => r.order_no === label), `search for ${label}`);
    }
  });
});
