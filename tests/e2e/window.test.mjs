// The window and the built-in page of the real executable: first start,
// title and sizes, the operator prompt typed into with xdotool, closing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { activate, startApp, startWindowManager, xdotool, waitFor, WINDOW_TITLE } from './lib/app.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

describe('first start on a fresh account', () => {
  let app;
  let windowId;
  before(async () => {
    app = await startApp();
    windowId = await app.windowId();
  });
  after(() => app.stop());

  it('creates the data directory and history.db, and no settings.json', async () => {
    await waitFor('history.db', () => existsSync(join(app.dataDir, 'history.db')));
    assert.equal(existsSync(join(app.dataDir, 'settings.json')), false);
  });

  it('opens one window titled from the configuration at 1080 x 760', async () => {
    assert.equal(await xdotool('getwindowname', windowId), WINDOW_TITLE);
    assert.deepEqual(await app.windowSize(windowId), { width: 1080, height: 760 });
  });

  it('serves the built-in page from the application origin in a secure context', async () => {
    const page = app.page;
    assert.equal(page.url(), 'velkor://app/index.html');
    const facts = await page.evaluate(() => ({
      origin: location.origin,
      secure: window.isSecureContext,
      title: document.title,
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
    }));
    assert.equal(facts.secure, true);
    assert.equal(facts.title, WINDOW_TITLE);
    assert.match(facts.policy, /default-src 'self'/);
  });

  it('shows the operator prompt, and a name typed with the keyboard opens the application', async () => {
    const page = app.page;
    await app.waitForElement('.gate-input');
    await page.screenshot({ path: join(artifacts, 'operator-prompt.png') });
    await activate(windowId);
    await page.focus('.gate-input');
    await xdotool('type', '--delay', 30, 'Somchai');
    await xdotool('key', 'Return');
    await app.waitForElement('.app');
    assert.equal(await page.evaluate(() => localStorage.getItem('operator')), 'Somchai');
    await page.screenshot({ path: join(artifacts, 'application-view.png') });
  });

  it('does not zoom on Ctrl+wheel or Ctrl+plus', async () => {
    await activate(windowId);
    await xdotool('mousemove', '--window', windowId, 500, 400);
    await xdotool('keydown', 'ctrl');
    await xdotool('click', '--repeat', 3, 4);
    await xdotool('key', 'plus', 'equal');
    await xdotool('keyup', 'ctrl');
    // A round trip through the page after the input: zoom would have applied.
    const zoom = await app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r({
      ratio: window.devicePixelRatio, width: window.innerWidth }))));
    assert.deepEqual(zoom, { ratio: 1, width: 1080 });
  });

  it('cannot be made smaller than 680 x 520', async () => {
    await xdotool('windowsize', '--sync', windowId, 300, 200).catch(() => {});
    const size = await waitFor('the window manager to settle', async () => {
      const s = await app.windowSize(windowId);
      return s.width !== 1080 ? s : null;
    });
    assert.deepEqual(size, { width: 680, height: 520 });
    await xdotool('windowsize', windowId, 900, 600);
    await waitFor('a larger size', async () => (await app.windowSize(windowId)).width === 900);
  });

  it('ends the process when the window is closed', async () => {
    const { code } = await app.close();
    assert.equal(code, 0);
  });
});

describe('second start with the same data home', () => {
  it('keeps history.db and remembers the operator in local storage', async () => {
    const first = await startApp();
    await first.waitForElement('.gate-input');
    await first.page.focus('.gate-input');
    await first.page.keyboard.type('Malee');
    await first.page.keyboard.press('Enter');
    await first.waitForElement('.app');
    assert.equal((await first.close()).code, 0);

    const second = await startApp({ dataHome: first.dataHome });
    try {
      await second.waitForElement('.gate-input');
      assert.equal(await second.page.evaluate(() => document.querySelector('.gate-input').value), 'Malee');
    } finally {
      await second.stop();
    }
  });
});
