// One app per data directory: a second start on the same directory brings
// the running window to the front and ends with code 0; once the first has
// been killed (its lock left behind), a start works as usual; velkor-invoke
// keeps working beside a running app.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { executable, startApp, startWindowManager, waitFor, xdotool } from './lib/app.mjs';

const run = promisify(execFile);

let stopWindowManager;
before(async () => { stopWindowManager = await startWindowManager(); });
after(() => stopWindowManager());

const visible = async (id) =>
  (await xdotool('search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n').includes(String(id));

describe('a second start on the same data directory', () => {
  it('raises the first window and exits 0; after a kill -9 of the first, a start works', async () => {
    const first = await startApp();
    let third;
    try {
      await first.waitForElement('.gate-input');
      const id = await first.windowId();
      assert.ok(existsSync(join(first.dataDir, 'velkor.lock')));

      // velkor-invoke opens the same history beside the running app.
      const invoke = join(executable(), '..', 'velkor-invoke');
      const { stdout } = await run(invoke, ['search_history', '{"query":"","dateFrom":"","dateTo":""}'],
        { env: { ...process.env, XDG_DATA_HOME: first.dataHome } });
      assert.equal(stdout.trim(), '[]');

      await xdotool('windowminimize', id);
      await waitFor('the window to be minimised', async () => !(await visible(id)));

      const second = await startApp({ dataHome: first.dataHome, connect: false });
      const ended = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('timeout'), 30000))]);
      assert.deepEqual(ended, { code: 0, signal: null }, second.output);
      await waitFor('the first window to be shown again', () => visible(id));
      await waitFor('the first window to be active',
        async () => (await xdotool('getactivewindow').catch(() => '')) === String(id));
      assert.equal(first.proc.exitCode, null, 'the first app keeps running');

      first.proc.kill('SIGKILL');
      await first.exited;
      assert.ok(existsSync(join(first.dataDir, 'velkor.lock')), 'the dead process left its lock');
      third = await startApp({ dataHome: first.dataHome });
      await third.waitForElement('.gate-input');
      await third.windowId();
      assert.equal(third.proc.exitCode, null);
    } finally {
      await first.stop();
      if (third) await third.stop();
    }
  });
});
