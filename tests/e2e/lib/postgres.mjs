// A real PostgreSQL server in a temporary folder on a free port for the
// shared-history tests. As root the server runs as the `postgres` user (it
// refuses root); TCP connections need the password.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from './app.mjs';

export const PG_USER = 'velkor';
export const PG_PASSWORD = 'station-secret';

function bin(tool) {
  const versions = readdirSync('/usr/lib/postgresql').filter((v) => existsSync(join('/usr/lib/postgresql', v, 'bin', tool)));
  if (!versions.length) throw new Error(`PostgreSQL's ${tool} is not installed`);
  versions.sort((a, b) => Number(a) - Number(b));
  return join('/usr/lib/postgresql', versions.at(-1), 'bin', tool);
}

export async function startPostgres() {
  const dir = mkdtempSync(join(tmpdir(), 'velkor-pg-'));
  chmodSync(dir, 0o777);
  writeFileSync(join(dir, 'pw'), `${PG_PASSWORD}\n`);
  const asRoot = process.getuid() === 0;
  const run = (tool, args) => (asRoot
    ? execFileSync('runuser', ['-u', 'postgres', '--', bin(tool), ...args], { stdio: 'ignore' })
    : execFileSync(bin(tool), args, { stdio: 'ignore' }));
  if (asRoot) execFileSync('chown', ['postgres:postgres', dir, join(dir, 'pw')]);
  const data = join(dir, 'data');
  run('initdb', ['-D', data, '-U', PG_USER, '-E', 'UTF8', '--locale=C.UTF-8', '--auth-local=trust',
    '--auth-host=scram-sha-256', `--pwfile=${join(dir, 'pw')}`]);
  let port;
  for (let attempt = 0; ; ++attempt) {
    port = await freePort();
    try {
      run('pg_ctl', ['-D', data, '-l', join(dir, 'server.log'), '-w', '-o',
        `-p ${port} -k ${dir} -c listen_addresses=127.0.0.1`, 'start']);
      break;
    } catch (err) {
      if (attempt === 4) throw err;
    }
  }
  return {
    uri: (password = PG_PASSWORD) => `postgresql://${PG_USER}:${password}@127.0.0.1:${port}/postgres`,
    halt() {
      try { run('pg_ctl', ['-D', data, '-m', 'fast', '-w', 'stop']); } catch { /* already stopped */ }
    },
    stop() {
      this.halt();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
