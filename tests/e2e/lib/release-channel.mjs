// A release channel on this machine for the update tests: a certificate
// authority and a server certificate for 127.0.0.1 made with openssl, a
// release key made with minisign, and the updater tests' HTTPS file server
// (tests/update/https_test_server.py) serving a folder.
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './app.mjs';
import { sh } from './package.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SERVER = join(here, '../../update/https_test_server.py');

export async function startReleaseChannel(dir) {
  const pki = join(dir, 'pki');
  const served = join(dir, 'served');
  mkdirSync(pki, { recursive: true });
  mkdirSync(served, { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await sh('openssl', ['req', '-x509', ...ec, '-keyout', join(pki, 'ca.key'), '-out', join(pki, 'ca.pem'),
    '-days', '2', '-subj', '/CN=Velkor release channel test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await sh('openssl', ['req', '-new', ...ec, '-keyout', join(pki, 'server.key'), '-out', join(pki, 'server.csr'),
    '-subj', '/CN=127.0.0.1']);
  writeFileSync(join(pki, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n'
    + 'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n');
  await sh('openssl', ['x509', '-req', '-in', join(pki, 'server.csr'), '-CA', join(pki, 'ca.pem'),
    '-CAkey', join(pki, 'ca.key'), '-CAcreateserial', '-out', join(pki, 'server.pem'), '-days', '2',
    '-extfile', join(pki, 'server.ext')]);
  await sh('minisign', ['-G', '-W', '-f', '-p', join(pki, 'release.pub'), '-s', join(pki, 'release.key')]);

  const server = spawn('python3', [SERVER, '--root', served, '--cert', join(pki, 'server.pem'),
    '--key', join(pki, 'server.key'), '--owner-pid', String(process.pid)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let log = '';
  server.stdout.on('data', (d) => { out += d; });
  server.stderr.on('data', (d) => { log += d; });
  const port = Number(await waitFor('the HTTPS server\'s port', () => out.match(/^(\d+)\n/)?.[1], 10000));

  return {
    port,
    served,
    authorityFile: join(pki, 'ca.pem'),
    publicKeyBase64: readFileSync(join(pki, 'release.pub')).toString('base64'),
    url: (name) => `https://127.0.0.1:${port}/${name}`,
    requestLog: () => log,
    // The Base64 of the Minisign signature file of `file`, as a manifest carries it.
    async sign(file) {
      const signature = join(pki, 'signature.minisig');
      await sh('minisign', ['-S', '-s', join(pki, 'release.key'), '-m', file, '-x', signature]);
      return readFileSync(signature).toString('base64');
    },
    stop: () => server.kill('SIGTERM'),
  };
}

// Makes the system trust the channel's authority the way it trusts its own:
// a hashed entry in /etc/ssl/certs, where OpenSSL (and Qt) look certificates
// up. Answers the function that takes it away again.
export async function trustSystemWide(authorityFile) {
  const { stdout } = await sh('openssl', ['x509', '-hash', '-noout', '-in', authorityFile]);
  let entry;
  for (let i = 0; !entry || existsSync(entry); i++) entry = `/etc/ssl/certs/${stdout.trim()}.${i}`;
  copyFileSync(authorityFile, entry);
  return () => rmSync(entry, { force: true });
}
