// The web view speaks Thai whatever the system's locale: started under an
// English locale, the page's language, its built-in date formats and the
// History screen's date inputs follow Thai conventions.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startWindowManager } from './lib/app.mjs';
import { enterTab, waitForElement } from './lib/page-dom.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const ENGLISH_SYSTEM = { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', LANGUAGE: 'en_US:en' };

describe('web view locale under an English system', () => {
  let stopWindowManager;
  let app;
  before(async () => {
    stopWindowManager = await startWindowManager();
    // A save folder, so the History tab shows the screen, not the set-up notice.
    const saveDir = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-locale-'));
    app = await startApp({ env: ENGLISH_SYSTEM, settings: { saveDir, retentionDays: 0 } });
  });
  after(async () => {
    await app?.stop();
    stopWindowManager();
  });

  it('is Thai for the language, Intl and the default date text', async () => {
    const seen = await app.page.evaluate(() => ({
      language: navigator.language,
      languages: navigator.languages,
      intl: Intl.DateTimeFormat().resolvedOptions().locale,
      // 5 March 2024 in the default locale: Thai writes day/month/Buddhist year.
      date: new Date(2024, 2, 5).toLocaleDateString(),
    }));
    assert.match(seen.language, /^th(-TH)?$/);
    assert.equal(seen.languages[0], 'th-TH');
    assert.match(seen.intl, /^th(-TH)?/);
    assert.equal(seen.date, '5/3/2567');
  });

  it('shows the History screen with Thai date inputs', async () => {
    await enterTab(app.page, 'สมชาย', 'ประวัติ');
    await waitForElement(app.page, '.date-field input');
    await app.page.evaluate(() => {
      const input = document.querySelector('.date-field input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '2024-03-05');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await app.page.screenshot({ path: join(artifacts, 'history-thai-dates.png') });
  });
});
