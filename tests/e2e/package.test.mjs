// The app as a shop installs it: the Debian package is made from this build,
// checked with lintian, installed with `apt-get install ./velkor_….deb`,
// started from its menu entry's Exec line, used to record a clip with the
// fake camera, and removed again; the user's clips, history and keys stay.

// test-needs: lock system-packages
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { executable, startWindowManager, waitFor, WINDOW_TITLE } from './lib/app.mjs';
import {
  allowCamera, attached, click, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp,
} from './lib/record.mjs';
import {
  aptInstall, aptRemove, buildPackage, desktopExec, installedVersion, packageTestRefusal, sh, snapshot,
} from './lib/package.mjs';

const refusal = await packageTestRefusal();
const VERSION = JSON.parse(readFileSync(new URL('../../config/velkor.json', import.meta.url), 'utf8')).version;
const DESKTOP = '/usr/share/applications/com.velkor.app.desktop';

describe('the Debian package', { skip: refusal ?? false }, () => {
  let fixtures;
  let deb;
  let stopWindowManager;
  before(async () => {
    fixtures = fixtureDir();
    stopWindowManager = await startWindowManager();
    deb = await buildPackage(join(fixtures, 'package'));
  });
  after(async () => {
    stopWindowManager?.();
    // Never leave the package installed, whatever failed.
    if (await installedVersion()) await aptRemove().catch(() => {});
    rmSync(fixtures, { recursive: true, force: true });
  });

  it('is named after the version and holds the programs, the menu entry, the icons, the metainfo and the manuals', async (t) => {
    assert.equal(deb.split('/').pop(), `velkor_${VERSION}_amd64.deb`);
    const { stdout: listing } = await sh('dpkg-deb', ['--contents', deb]);
    const files = listing.split('\n').map((l) => l.split(/\s+/).pop()).filter(Boolean).map((f) => f.replace(/^\./, ''));
    for (const f of [
      '/usr/bin/velkor', '/usr/bin/velkor-invoke',
      '/usr/share/applications/com.velkor.app.desktop',
      '/usr/share/metainfo/com.velkor.app.metainfo.xml',
      '/usr/share/icons/hicolor/scalable/apps/com.velkor.app.svg',
      ...[16, 24, 32, 48, 64, 128, 256].map((s) => `/usr/share/icons/hicolor/${s}x${s}/apps/com.velkor.app.png`),
      '/usr/share/man/man1/velkor-invoke.1.gz', '/usr/share/man/man1/velkor.1.gz',
      '/usr/share/doc/velkor/copyright', '/usr/share/doc/velkor/changelog.gz',
    ]) assert.ok(files.includes(f), `${f} missing from the package:\n${files.join('\n')}`);

    const field = async (name) => (await sh('dpkg-deb', ['--field', deb, name])).stdout.trim();
    const depends = await field('Depends');
    t.diagnostic(`Depends: ${depends}`);
    // Computed from the linked libraries: Qt WebEngine, SQLite, libzip, libsodium, libav*, libpq.
    for (const lib of ['libqt6webenginewidgets6', 'libqt6webenginecore6-bin', 'libsqlite3-0', 'libzip4',
      'libsodium23', 'libavformat59', 'libpq5', 'libc6']) {
      assert.match(depends, new RegExp(`(^|, )${lib}( |,|$)`), `${lib} not in Depends`);
    }
    assert.match(await field('Recommends'), /(^|, )ffmpeg(,|$)/);
  });

  it('its menu entry and metainfo pass their own validators', async () => {
    const tree = join(fixtures, 'contents');
    await sh('dpkg-deb', ['--extract', deb, tree]);
    await sh('desktop-file-validate', [join(tree, 'usr/share/applications/com.velkor.app.desktop')]);
    await sh('appstreamcli', ['validate', '--no-net', join(tree, 'usr/share/metainfo/com.velkor.app.metainfo.xml')]);
  });

  it('lintian reports no errors', async (t) => {
    const { stdout } = await sh('lintian', ['--tag-display-limit', '0', '--info', deb]).catch((e) => e);
    t.diagnostic(`lintian:\n${stdout || '(nothing)'}`);
    assert.deepEqual(stdout.split('\n').filter((l) => l.startsWith('E:')), []);
  });

  it('installs with apt-get, runs from its menu entry without the source tree, records, and apt-get remove keeps the user\'s data', async (t) => {
    await aptInstall(deb);
    assert.equal(await installedVersion(), VERSION);
    const desktop = readFileSync(DESKTOP, 'utf8');
    assert.match(desktop, new RegExp(`^Name=${WINDOW_TITLE}$`, 'm'));
    assert.match(desktop, /^GenericName=[\x20-\x7e]+$/m);
    const command = desktopExec(DESKTOP);
    assert.deepEqual(command, ['velkor']);

    // Nothing of this machine's source or build tree is named in the programs.
    const tree = dirname(dirname(dirname(new URL(import.meta.url).pathname)));
    for (const program of ['/usr/bin/velkor', '/usr/bin/velkor-invoke']) {
      const bytes = readFileSync(program);
      for (const dir of [tree, dirname(executable())]) {
        assert.equal(bytes.indexOf(Buffer.from(dir)), -1, `${program} names ${dir}`);
      }
    }

    const y4m = await makeCameraVideo(fixtures, { width: 640, height: 360, qrText: 'PKG-1001', qrFrom: 1, qrTo: 4 });
    const saveDir = join(fixtures, 'clips');
    // Started from a folder unrelated to the source tree, as a menu does.
    const app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 640 }, command, cwd: '/' });
    let data;
    try {
      assert.equal(readlinkSync(`/proc/${app.proc.pid}/exe`), '/usr/bin/velkor');
      await app.windowId();
      await click(app.page, '.seg', 'กล้อง');
      await allowCamera(app);
      await attached(app.page, '.stage.live', '', 30000);
      await app.page.waitForTimeout(2500);
      const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(fixtures, 'artifacts');
      mkdirSync(artifacts, { recursive: true });
      await app.page.screenshot({ path: join(artifacts, 'package-installed-recording.png') });
      await click(app.page, '.btn-stop');
      const clip = join(saveDir, localDate(), 'PKG-1001.mp4');
      await waitFor('the clip', async () => {
        const answer = await app.invoke('search_history', { query: 'PKG-1001', dateFrom: '', dateTo: '' });
        return answer.ok && answer.value.some((r) => r.file_path === clip);
      }, 60000);
      assert.equal((await probe(clip)).codec, 'h264');
      data = app.dataDir;
      // The station's signing key is made by the first evidence export.
      const zip = await app.invoke('export_evidence_zip', { query: '', dateFrom: '', dateTo: '' });
      assert.equal(zip.ok, true, zip.error);
    } finally {
      await app.close();
    }
    assert.ok(existsSync(join(data, 'history.db')) && existsSync(join(data, 'station.key')));
    // The installed velkor-invoke reads the same user's history.
    const { stdout: found } = await sh('velkor-invoke', ['search_history', '{"query":"PKG-1001","dateFrom":"","dateTo":""}'],
      { cwd: '/', env: { ...process.env, XDG_DATA_HOME: dirname(data) } });
    assert.deepEqual(JSON.parse(found).map((r) => r.order_no), ['PKG-1001']);
    const before = { data: snapshot(data), clips: snapshot(saveDir) };

    await aptRemove();
    assert.equal(await installedVersion(), '');
    assert.equal(existsSync('/usr/bin/velkor'), false);
    assert.deepEqual({ data: snapshot(data), clips: snapshot(saveDir) }, before);
    t.diagnostic(`kept: ${Object.keys(before.data).length} data files, ${Object.keys(before.clips).length} clip and export files`);
  });
});
