// Start-up of the real executable: the page's one retention cleanup, fatal
// start-up failures, and the restart facility.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { activate, executable, freshDataHome, IDENTIFIER, startApp, startWindowManager, waitFor, waitForWindow, xdotool } from './lib/app.mjs';

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

// Waits until every command the page sent up to now has run: commands run in
// order of arrival, so once a marker call sent now has been traced, all
// earlier ones have been too.
async function settle(app) {
  await app.waitForElement('.gate-input');
  await app.installHostClient();
  const marker = `marker-${Date.now()}`;
  await app.invoke('order_exists', { orderNo: marker });
  await app.waitForOutput(new RegExp(`command order_exists \\{"orderNo":"${marker}"\\}`));
}

describe('retention cleanup at start', () => {
  const cases = [
    { retentionDays: 30, expected: [{ name: 'cleanup_old', args: '{"retentionDays":30}' }] },
    { retentionDays: 0, expected: [] },
  ];
  for (const c of cases) {
    it(`with retentionDays ${c.retentionDays} the page sends ${c.expected.length} cleanup_old`, async () => {
      const app = await startApp({ settings: { retentionDays: c.retentionDays } });
      try {
        await settle(app);
        assert.deepEqual(app.commandLog().filter((cmd) => cmd.name === 'cleanup_old'), c.expected);
        assert.equal(app.commandLog()[0].name, 'load_settings');
      } finally {
        await app.stop();
      }
    });
  }
});

describe('a start-up failure', () => {
  const cases = [
    { what: 'a file where the data directory belongs',
      prepare: (home) => writeFileSync(join(home, IDENTIFIER), 'not a folder'),
      message: /^Failed to setup app: .+\(os error \d+\)$/m },
    { what: 'a history.db that is not a database',
      prepare: (home) => {
        mkdirSync(join(home, IDENTIFIER));
        writeFileSync(join(home, IDENTIFIER, 'history.db'), 'x'.repeat(4096));
      },
      message: /^Failed to setup app: file is not a database$/m },
  ];
  for (const c of cases) {
    it(`(${c.what}) is shown in a dialog and ends the process`, async () => {
      const dataHome = freshDataHome();
      c.prepare(dataHome);
      const app = await startApp({ dataHome, connect: false });
      try {
        await app.waitForOutput(c.message);
        await activate(await waitForWindow(app.proc.pid, 'Velkor'));
        await xdotool('key', 'Return');
        assert.equal((await app.exited).code, 1);
        if (c.what.startsWith('a history.db')) {
          assert.equal(readFileSync(join(dataHome, IDENTIFIER, 'history.db'), 'utf8'), 'x'.repeat(4096));
        }
      } finally {
        await app.stop();
      }
    });
  }
});

// Processes of the executable started with this data home.
function instancesFor(dataHome) {
  const exe = executable();
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_DATA_HOME=${dataHome}`)) found.push(Number(pid));
    } catch { /* gone or not ours */ }
  }
  return found;
}

describe('restart', () => {
  it('starts a new instance of the executable, then ends this one', async () => {
    const app = await startApp();
    let successor;
    try {
      await app.installHostClient();
      // The process may end before the evaluation answers.
      app.page.evaluate(() => { window.__e2eHost.restartApp(); }).catch(() => {});
      assert.equal((await app.exited).code, 0);
      successor = await waitFor('the new instance', () => instancesFor(app.dataHome).find((pid) => pid !== app.proc.pid));
    } finally {
      await app.stop();
      for (const pid of instancesFor(app.dataHome)) if (pid !== app.proc.pid) process.kill(pid, 'SIGTERM');
    }
    assert.ok(successor);
  });
});
