// The self-updater in the real executable. This machine reaches no update
// server, so every check fails: at start that shows nothing, and a check
// asked by the page is answered as a failure (never as "no update").
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageModulesSource, startApp, waitFor } from './lib/app.mjs';

// The page's own update functions from ui/src/update/updater.js, loaded a
// second time into the page as window.__e2eUpdate.
async function installUpdateClient(page) {
  const source = pageModulesSource(['host.js', 'shell.js', 'update/updater.js'], 2000000000);
  await page.evaluate(`(() => { ${source}
    window.__e2eUpdate = { checkForUpdate, installUpdate };
  })()`);
}

describe('update check without a reachable update server', () => {
  let app;
  before(async () => {
    app = await startApp({ settings: { saveDir: '/tmp' } });
    const present = (selector) => app.page.evaluate((s) => document.querySelector(s) !== null, selector);
    await waitFor('the operator prompt', () => present('.gate-input'));
    await app.page.evaluate(() => {
      // React's own value setter, so that its change handler sees the name.
      const input = document.querySelector('.gate-input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Somchai');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.form.requestSubmit();
    });
    await waitFor('the application view', () => present('.app'));
    await installUpdateClient(app.page);
  });
  after(() => app.stop());

  it('the check fails with the network\'s reason', async (t) => {
    const outcome = await app.page.evaluate(() => window.__e2eUpdate.checkForUpdate().then(
      (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));
    assert.equal(outcome.ok, false, `expected a failure, got ${JSON.stringify(outcome)}`);
    t.diagnostic(`check failed with: ${outcome.error}`);
    assert.match(outcome.error, /updates\.velkor\.app|network|host/i);
  });

  it('the start-up check has shown neither the bar nor a toast', async () => {
    // The page's own start-up check has had the time of the one above.
    const shown = await app.page.evaluate(() => ({
      bar: document.querySelectorAll('.update-bar').length,
      toasts: document.querySelectorAll('.toast').length,
    }));
    assert.deepEqual(shown, { bar: 0, toasts: 0 });
  });

  it('"ตรวจสอบอัปเดต" on the Settings screen shows the failure toast, not "ใช้เวอร์ชันล่าสุดอยู่แล้ว"', async (t) => {
    await app.page.evaluate(() => document.querySelector('.nav-item[title="ตั้งค่า"]').click());
    await waitFor('the update section', () => app.page.evaluate(
      () => document.querySelector('.update-card-version')?.textContent === '0.1.5'));
    await app.page.evaluate(() => [...document.querySelectorAll('.update-card button')]
      .find((b) => b.textContent === 'ตรวจสอบอัปเดต').click());
    const toast = await waitFor('a toast', () => app.page.evaluate(
      () => document.querySelector('.toast')?.textContent ?? null));
    t.diagnostic(`toast: ${toast}`);
    assert.match(toast, /ตรวจสอบอัปเดตไม่สำเร็จ: \S/);
    assert.doesNotMatch(toast, /ใช้เวอร์ชันล่าสุดอยู่แล้ว/);
    // The section is back at its button, with no time of a last check.
    const card = await app.page.evaluate(() => ({
      button: [...document.querySelectorAll('.update-card button')].map((b) => b.textContent),
      lastCheck: document.querySelector('.update-last-check'),
    }));
    assert.deepEqual(card, { button: ['ตรวจสอบอัปเดต'], lastCheck: null });
  });

  it('an install of a handle that no check produced fails and the application keeps running', async () => {
    const outcome = await app.page.evaluate(() => window.__e2eUpdate.installUpdate({ handle: 424242 }, () => {}).then(
      () => ({ ok: true }), (error) => ({ ok: false, error: String(error) })));
    assert.deepEqual(outcome, { ok: false, error: 'unknown update handle 424242' });
    assert.equal(app.proc.exitCode, null);
    await waitFor('the page to still answer', () => app.page.evaluate(() => document.querySelector('.app') !== null));
  });
});
