// velkor-web in a real browser (Debian's Chromium, headless, through
// playwright-core), at a desktop size and at a phone's 390 x 844 with touch:
// sign in, search, play a clip to HAVE_ENOUGH_DATA and seek to its middle,
// check it, download the evidence ZIP and verify its manifest with
// sha256sum -c, and play a second station's clip from the archive folder
// (its own disk out of reach). Then what must be refused is: a wrong
// password (and the next try too soon), no session, an expired session, a
// command outside the reading set, a clip of a made-up station or row, and
// a path in any parameter. The served station's files are byte for byte
// the same at the end. Last, a refused clip: answered whole to the player's
// ranged request and shown with its Thai reason; a sign-out only from this
// page; `download` only as 1.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { connect } from 'node:tls';
import { promisify } from 'node:util';
import { request as playwrightRequest } from 'playwright-core';
import { freshDataHome, waitFor } from './lib/app.mjs';
import { makeWebm, saveClip, localDate } from './lib/history-seed.mjs';
import { startPostgres } from './lib/postgres.mjs';
import { fixtureDir } from './lib/record.mjs';
import { launchChromium, openContext, setWebPassword, sha256sumCheck, startWeb } from './lib/web.mjs';

const run = promisify(execFile);
const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const PASSWORD = 'ร้านเรา-2026-secret';
const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const work = fixtureDir();
const archive = join(work, 'nas');
let pg;
let web;
let browser;
let homeA;
let dirA;
let stationFiles;

function station(name) {
  const home = freshDataHome();
  const dir = join(home, 'com.velkor.app');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ saveDir: join(work, `clips-${name}`), retentionDays: 0 }));
  writeFileSync(join(dir, 'station.json'), JSON.stringify({ stationName: name, historyServer: pg.uri() }));
  writeFileSync(join(dir, 'archive.json'), JSON.stringify({ archiveDir: archive, archiveRetentionDays: 0 }));
  return home;
}

// The station's history and settings, as they must stay.
const snapshot = () => Object.fromEntries(['history.db', 'settings.json', 'station.json', 'archive.json']
  .filter((f) => existsSync(join(dirA, f))).map((f) => [f, sha256(join(dirA, f))]));

before(async () => {
  pg = await startPostgres();
  mkdirSync(archive, { recursive: true });
  const webm = await makeWebm(work, 8);
  homeA = station('A');
  dirA = join(homeA, 'com.velkor.app');
  const homeB = station('B');
  const today = localDate(0);
  for (const [orderNo, time] of [['SO-5001', '10:00:00'], ['SO-5002', '11:00:00'], ['WEB-42', '12:00:00']]) {
    await saveClip(homeA, webm, { orderNo, durationSec: 8, scanMethod: 'scanner', operator: 'สมชาย', at: `${today} ${time}` });
  }
  await saveClip(homeB, webm, { orderNo: 'B-777', durationSec: 8, scanMethod: 'camera', operator: 'มานี', at: `${today} 09:00:00` });
  // Station B is another machine: only its archived copy can be reached.
  renameSync(join(work, 'clips-B'), join(work, 'clips-B-elsewhere'));
  await setWebPassword(dirA, PASSWORD);
  stationFiles = snapshot();
  web = await startWeb(dirA);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await web?.stop();
  pg?.stop();
});

async function signIn(page, touch) {
  await page.goto(web.url);
  const field = page.locator('.web-login .gate-input');
  await field.waitFor();
  await field.fill(PASSWORD);
  const button = page.locator('.web-login button[type=submit]');
  await (touch ? button.tap() : button.click());
  await page.locator('.history-table tbody tr').first().waitFor();
}

const rowsText = (page) => page.$$eval('.history-table tbody tr', (trs) => trs.map((tr) => tr.textContent));

async function playAndSeek(page, row, touch) {
  const play = row.locator('button', { hasText: '▶ ดู' });
  await (touch ? play.tap() : play.click());
  await page.waitForFunction(() => document.querySelector('video.player')?.readyState === 4, null, { timeout: 60000 });
  const seek = await page.evaluate(() => new Promise((resolve, reject) => {
    const v = document.querySelector('video.player');
    const middle = v.duration / 2;
    v.pause();
    v.addEventListener('seeked', () => resolve({ duration: v.duration, middle, at: v.currentTime, ready: v.readyState }), { once: true });
    v.addEventListener('error', () => reject(new Error(`video error ${v.error?.code}`)), { once: true });
    v.currentTime = middle;
  }));
  assert.ok(seek.duration > 6, `a whole clip plays: ${JSON.stringify(seek)}`);
  assert.ok(Math.abs(seek.at - seek.middle) < 0.6, `seeked to the middle: ${JSON.stringify(seek)}`);
  assert.ok(seek.ready >= 2, 'the frame at the middle is there');
}

for (const size of ['desktop', 'phone']) {
  describe(`the owner's view at the ${size} size`, () => {
    it('signs in, searches, plays and seeks, checks, downloads a ZIP that verifies, plays B\'s archived clip', async () => {
      const touch = size === 'phone';
      const context = await openContext(browser, size);
      const page = await context.newPage();
      try {
        // A wrong password first: refused, and the next try too soon as well.
        await page.goto(web.url);
        await page.locator('.web-login .gate-input').fill('wrong-password');
        await page.locator('.web-login button[type=submit]').click();
        await waitFor('the wrong password refused', async () =>
          /รหัสผ่านไม่ถูกต้อง/.test(await page.locator('.web-login-error').textContent().catch(() => '')));
        await page.screenshot({ path: join(artifacts, `web-login-${size}.png`) });
        await sleep(1100);

        await signIn(page, touch);
        await waitFor('every row of both stations', async () => (await rowsText(page)).length === 4, 30000);
        const texts = await rowsText(page);
        assert.ok(texts.some((t) => t.includes('B-777')), 'B\'s row is listed through the shared history');

        // Search.
        await page.locator('.search-input').fill('WEB');
        await page.locator('.search-input').press('Enter');
        await waitFor('the search', async () => (await rowsText(page)).length === 1);
        assert.match((await rowsText(page))[0], /WEB-42/);
        if (size === 'phone') {
          const card = await page.locator('.history-table tbody tr').first().boundingBox();
          assert.ok(card.width > 330 && card.width <= 390, `a card across the phone: ${card.width}`);
          const head = await page.locator('.history-table thead').isVisible();
          assert.equal(head, false, 'no table head on a phone');
          const button = await page.locator('.row-actions button').first().boundingBox();
          assert.ok(button.height >= 44, `a touch-sized button: ${button.height}`);
        }
        await page.screenshot({ path: join(artifacts, `web-history-${size}.png`), fullPage: true });

        // Play and seek, then the player's screenshot.
        const row = page.locator('.history-table tbody tr').first();
        await playAndSeek(page, row, touch);
        if (size === 'phone') {
          const player = await page.locator('video.player').boundingBox();
          assert.ok(player.width >= 388, `the player fills the width: ${player.width}`);
        }
        await page.screenshot({ path: join(artifacts, `web-player-${size}.png`) });
        await page.locator('.modal-close').click();

        // Check against the stored SHA-256.
        const check = row.locator('button[title^="ตรวจ"]');
        await (touch ? check.tap() : check.click());
        await page.locator('.clip-check-matches').waitFor({ timeout: 30000 });

        // The evidence ZIP of the search, downloaded, verified without Velkor.
        const [download] = await Promise.all([
          page.waitForEvent('download', { timeout: 120000 }),
          page.locator('button', { hasText: 'Export ZIP' }).click(),
        ]);
        const unpacked = join(work, `zip-${size}`);
        mkdirSync(unpacked, { recursive: true });
        const zip = join(unpacked, download.suggestedFilename());
        await download.saveAs(zip);
        assert.match(download.suggestedFilename(), /^velkor-evidence-\d{8}-\d{6}\.zip$/);
        await run('unzip', ['-q', '-o', zip, '-d', unpacked]);
        const checked = await sha256sumCheck(unpacked);
        assert.match(checked, /evidence\.csv: OK/);
        assert.match(checked, /videos\/.*WEB-42.*: OK/);
        await run('minisign', ['-Vm', join(unpacked, 'manifest-sha256.txt'), '-p', join(unpacked, 'station.pub')]);
        assert.equal(existsSync(join(work, 'clips-A', 'Exports')), false, 'nothing written into the station\'s Exports');

        // B's clip, from the archive folder, checked there.
        await page.locator('.search-input').fill('B-777');
        await page.locator('.search-input').press('Enter');
        await waitFor('B\'s row', async () => (await rowsText(page)).length === 1);
        await playAndSeek(page, page.locator('.history-table tbody tr').first(), touch);
        await page.locator('.player-source-archive').waitFor();
        await page.screenshot({ path: join(artifacts, `web-archive-player-${size}.png`) });
        await page.locator('.modal-close').click();

        // The Dashboard.
        await page.locator('.web-tab', { hasText: 'Dashboard' }).click();
        await page.locator('.stat-card').first().waitFor();
        await waitFor('the total', async () => (await page.locator('.dashboard-grid').first().textContent()).includes('4'));
        await page.screenshot({ path: join(artifacts, `web-dashboard-${size}.png`), fullPage: true });
      } finally {
        await context.close();
      }
    });
  });
}

// Where the owner's first task is: on a phone the History starts with the
// search and the list, the statistics folded under a tap; at a desktop's
// width they stay above the search. No screen scrolls sideways on a phone,
// with the statistics open or shut, and the Dashboard draws its charts.
describe('the phone\'s first task first', () => {
  // The first control a finger or the Tab key reaches in the screen, and
  // whether the page is wider than the phone.
  const firstControl = (page) => page.evaluate(() => {
    const first = document.querySelector('.web-content').querySelector('input, button, select, summary, a[href], [tabindex="0"]');
    return first.className;
  });
  const sideways = (page) => page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, viewport: window.innerWidth,
  }));
  const top = (page, selector) => page.locator(selector).first().evaluate((e) => e.getBoundingClientRect().top);

  it('at 390 x 844 with touch: the search first, the statistics behind a tap, nothing wider than the phone', async () => {
    const context = await openContext(browser, 'phone');
    const page = await context.newPage();
    try {
      await signIn(page, true);
      assert.equal(await firstControl(page), 'search-input');
      assert.ok(await top(page, '.search-bar') < await top(page, '.history-table'), 'the search above the list');
      assert.ok(await top(page, '.search-bar') < await top(page, '.stats-fold'), 'the statistics after the search');
      assert.equal(await page.locator('.history .stat-card').first().isVisible(), false, 'the figures folded away');
      assert.deepEqual(await sideways(page), { scroll: 390, viewport: 390 }, 'History');
      await page.locator('.stats-fold > summary').tap();
      await page.locator('.stats-fold .stat-card').first().waitFor();
      assert.deepEqual(await sideways(page), { scroll: 390, viewport: 390 }, 'History with its statistics open');

      await page.locator('.web-tab', { hasText: 'Dashboard' }).tap();
      await page.locator('.chart-card').first().waitFor();
      const today = page.locator('.column-bars .bar.is-today').first();
      await today.tap();
      assert.match(await page.locator('.chart-readout').first().textContent(), /^วันนี้ .* 4 คลิป$/);
      assert.deepEqual(await sideways(page), { scroll: 390, viewport: 390 }, 'Dashboard');
      await page.screenshot({ path: join(artifacts, 'web-dashboard-charts-phone.png'), fullPage: true });
    } finally {
      await context.close();
    }
  });

  it('at a desktop\'s width the statistics stay above the search', async () => {
    const context = await openContext(browser, 'desktop');
    const page = await context.newPage();
    try {
      await signIn(page, false);
      await page.locator('.history .stat-card').first().waitFor();
      assert.ok(await top(page, '.history .dashboard') < await top(page, '.search-bar'));
      assert.equal(await page.locator('.stats-fold').count(), 0);
    } finally {
      await context.close();
    }
  });
});

describe('what the program refuses', () => {
  it('serves the certificate whose fingerprint it printed', async () => {
    const { port } = new URL(web.url);
    const pem = await new Promise((resolve, reject) => {
      const socket = connect({ host: '127.0.0.1', port: Number(port), rejectUnauthorized: false }, () => {
        const raw = socket.getPeerX509Certificate();
        socket.end();
        resolve(raw);
      });
      socket.on('error', reject);
    });
    assert.equal(pem.fingerprint256, web.fingerprint);
    assert.equal(new X509Certificate(readFileSync(join(dirA, 'web-tls.crt'))).fingerprint256, web.fingerprint);
  });

  it('refuses wrong passwords, missing and expired sessions, other commands, made-up ids and paths', async () => {
    const anonymous = await playwrightRequest.newContext({ baseURL: web.url, ignoreHTTPSErrors: true });
    const json = { 'Content-Type': 'application/json' };
    const post = (ctx, path, data) => ctx.post(path, { headers: json, data: JSON.stringify(data) });

    // No session: every data and clip URL is 401.
    for (const response of [
      await anonymous.get('/api/session'),
      await post(anonymous, '/api/command/search_history', { query: '', dateFrom: '', dateTo: '' }),
      await post(anonymous, '/api/command/dashboard_stats', {}),
      await anonymous.get('/api/clip?station=&id=1'),
      await post(anonymous, '/api/export', { query: '', dateFrom: '', dateTo: '' }),
      await anonymous.get('/api/export/0123456789abcdef0123456789abcdef'),
    ]) assert.equal(response.status(), 401, response.url());

    // A wrong password from another address space of the test: 401, then
    // the immediate next try is slowed (429 with how long to wait).
    const wrong = await post(anonymous, '/api/login', { password: 'nope-nope' });
    assert.equal(wrong.status(), 401);
    const tooSoon = await post(anonymous, '/api/login', { password: PASSWORD });
    assert.equal(tooSoon.status(), 429);
    assert.ok(Number(tooSoon.headers()['retry-after']) >= 1);
    await sleep(1100);

    const signedIn = await post(anonymous, '/api/login', { password: PASSWORD });
    assert.equal(signedIn.status(), 200);
    const cookie = signedIn.headers()['set-cookie'];
    assert.match(cookie, /HttpOnly/);
    assert.match(cookie, /Secure/);
    assert.match(cookie, /SameSite=Strict/);
    assert.match(cookie, /Max-Age=43200/);

    const search = await post(anonymous, '/api/command/search_history', { query: '', dateFrom: '', dateTo: '' });
    assert.equal(search.status(), 200);
    const rows = await search.json();
    const own = rows.find((r) => r.order_no === 'SO-5001');

    // Commands outside the reading set, whatever they carry.
    for (const name of ['clear_history', 'clear_history_and_files', 'save_settings', 'cleanup_old', 'save_recording',
      'export_evidence', 'export_evidence_zip', 'reveal_in_folder', 'save_station_settings', 'load_station_settings',
      'disk_space_for_recording', 'begin_recording', 'nonexistent_command']) {
      const refused = await post(anonymous, `/api/command/${name}`, { retentionDays: 1 });
      assert.equal(refused.status(), 403, name);
    }
    // A path in any parameter, or a key the command does not have.
    for (const [path, data] of [
      ['/api/command/search_history', { query: '', dateFrom: '', dateTo: '', filePath: '/etc/passwd' }],
      ['/api/command/search_history', { query: '', dateFrom: '../../etc', dateTo: '' }],
      ['/api/command/locate_clip', { stationId: '../../etc/passwd', id: own.id }],
      ['/api/command/verify_clip', { stationId: own.station_id, id: '/etc/passwd' }],
      ['/api/command/verify_recording', { id: own.id, filePath: '/etc/passwd' }],
      ['/api/export', { query: '', dateFrom: '', dateTo: '', saveDir: '/tmp' }],
    ]) assert.equal((await post(anonymous, path, data)).status(), 400, `${path} ${JSON.stringify(data)}`);
    for (const url of [
      `/api/clip?station=..%2F..%2Fetc&id=${own.id}`,
      `/api/clip?station=${own.station_id}&id=%2Fetc%2Fpasswd`,
      `/api/clip?station=${own.station_id}&id=${own.id}&path=%2Fetc%2Fpasswd`,
      '/api/export/..%2F..%2Fetc%2Fpasswd',
    ]) assert.ok([400, 404].includes((await anonymous.get(url)).status()), url);
    // Another station's id that no station has, and a made-up row.
    assert.equal((await anonymous.get(`/api/clip?station=${'f'.repeat(32)}&id=${own.id}`)).status(), 404);
    assert.equal((await anonymous.get(`/api/clip?station=${own.station_id}&id=987654`)).status(), 404);
    // A real clip, by range: the first bytes with 206.
    const first = await anonymous.get(`/api/clip?station=${own.station_id}&id=${own.id}`, { headers: { Range: 'bytes=0-99' } });
    assert.equal(first.status(), 206);
    assert.equal((await first.body()).length, 100);
    assert.match(first.headers()['content-range'], /^bytes 0-99\//);

    // An expired session: a second server with a two-second lifetime.
    const short = await startWeb(dirA, ['--session-lifetime', '2']);
    try {
      const fleeting = await playwrightRequest.newContext({ baseURL: short.url, ignoreHTTPSErrors: true });
      assert.equal((await post(fleeting, '/api/login', { password: PASSWORD })).status(), 200);
      assert.equal((await fleeting.get('/api/session')).status(), 200);
      await sleep(2500);
      assert.equal((await fleeting.get('/api/session')).status(), 401);
      assert.equal((await post(fleeting, '/api/command/dashboard_stats', {})).status(), 401);
      assert.equal((await fleeting.get(`/api/clip?station=${own.station_id}&id=${own.id}`)).status(), 401);
      // The page goes back to its sign-in.
      const context = await openContext(browser, 'desktop');
      const page = await context.newPage();
      await page.goto(short.url);
      await page.locator('.web-login .gate-input').fill(PASSWORD);
      await page.locator('.web-login button[type=submit]').click();
      await page.locator('.history-table tbody tr').first().waitFor();
      await sleep(2500);
      await page.locator('.web-tab', { hasText: 'Dashboard' }).click();
      await page.locator('.web-login .gate-input').waitFor({ timeout: 15000 });
      await context.close();
      await fleeting.dispose();
    } finally {
      await short.stop();
    }
    await anonymous.dispose();

    // Nothing of the station changed.
    assert.deepEqual(snapshot(), stationFiles);
  });

  it('answers a refused clip whole, shows its reason in the player, signs out only from this page, takes download=1 alone', async () => {
    const CHANGED = 'ไม่เปิดคลิปนี้: ไฟล์ไม่ตรงกับค่า SHA-256 ตอนบันทึก';
    const ctx = await playwrightRequest.newContext({ baseURL: web.url, ignoreHTTPSErrors: true });
    const json = { 'Content-Type': 'application/json' };
    const post = (path, data, headers = json) => ctx.post(path, { headers, data: JSON.stringify(data) });
    assert.equal((await post('/api/login', { password: PASSWORD })).status(), 200);
    const rows = await (await post('/api/command/search_history', { query: 'SO-5002', dateFrom: '', dateTo: '' })).json();
    assert.equal(rows.length, 1);
    const [row] = rows;
    const url = `/api/clip?station=${row.station_id}&id=${row.id}`;

    // `download` only as 1, given once.
    assert.equal((await ctx.get(`${url}&download=1`)).status(), 200);
    for (const value of ['0', 'yes', '', '11', '1%00', '1&download=0']) {
      const refused = await ctx.get(`${url}&download=${value}`);
      assert.equal(refused.status(), 400, value);
      assert.match((await refused.json()).error, /^คำขอไม่ถูกต้อง: download/);
    }

    // The clip changed since it was filed: the player's ranged request gets
    // the whole reason, not a piece of it.
    appendFileSync(row.file_path, Buffer.from('changed'));
    for (const range of ['bytes=0-0', 'bytes=0-', 'bytes=5-9']) {
      const refused = await ctx.get(url, { headers: { Range: range } });
      assert.equal(refused.status(), 409, range);
      assert.equal(refused.headers()['content-range'], undefined, range);
      assert.deepEqual(await refused.json(), { error: CHANGED }, range);
    }
    const context = await openContext(browser, 'desktop');
    const page = await context.newPage();
    try {
      await signIn(page, false);
      await page.locator('.search-input').fill('SO-5002');
      await page.locator('.search-input').press('Enter');
      await waitFor('the search', async () => (await rowsText(page)).length === 1);
      await page.locator('.history-table tbody tr').first().locator('button', { hasText: '▶ ดู' }).click();
      await waitFor('the reason under the player', async () =>
        (await page.locator('.player-elsewhere').textContent().catch(() => '')) === CHANGED);
      await page.screenshot({ path: join(artifacts, 'web-refused-clip.png') });
    } finally {
      await context.close();
    }

    // A sign-out from another site, or by a form's plain text, ends nothing.
    for (const headers of [
      { 'Content-Type': 'text/plain' },
      { 'Content-Type': 'application/x-www-form-urlencoded' },
      { ...json, Origin: 'https://elsewhere.example' },
    ]) {
      const refused = await post('/api/logout', {}, headers);
      assert.equal(refused.status(), 403, JSON.stringify(headers));
      assert.equal(refused.headers()['set-cookie'], undefined);
      assert.equal((await ctx.get('/api/session')).status(), 200, JSON.stringify(headers));
    }
    assert.equal((await post('/api/logout', {})).status(), 200);
    assert.equal((await ctx.get('/api/session')).status(), 401);
    await ctx.dispose();
  });
});
