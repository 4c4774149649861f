// A local RFC 3161 time-stamping authority for the end-to-end tests: a root
// CA and a time-stamping certificate made here with openssl, answered by
// `openssl ts -reply` behind tests/support/local_tsa.py on 127.0.0.1.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './app.mjs';

const SERVER = fileURLToPath(new URL('../../support/local_tsa.py', import.meta.url));
export const TSA_NAME = 'Velkor Test TSA';

export async function startLocalTsa() {
  const dir = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-tsa-'));
  const at = (name) => join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  writeFileSync(at('tsa.ext'), 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n');
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', at('ca.key'), '-out', at('ca.pem'), '-days', '30',
    '-subj', '/CN=Velkor Test Root', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', at('tsa.key'), '-out', at('tsa.csr'),
    '-subj', `/O=Velkor Tests/CN=${TSA_NAME}`);
  openssl('x509', '-req', '-in', at('tsa.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'), '-CAcreateserial',
    '-out', at('tsa.pem'), '-days', '30', '-extfile', at('tsa.ext'));
  writeFileSync(at('tsa.cnf'), [
    '[ tsa ]', 'default_tsa = tsa_config', '[ tsa_config ]', `serial = ${at('serial')}`, 'crypto_device = builtin',
    `signer_cert = ${at('tsa.pem')}`, `certs = ${at('ca.pem')}`, `signer_key = ${at('tsa.key')}`,
    'signer_digest = sha256', 'default_policy = 1.3.6.1.4.1.99999.1', 'digests = sha256', 'accuracy = secs:1',
    'ordering = no', 'tsa_name = yes', 'ess_cert_id_chain = no', 'ess_cert_id_alg = sha256', '',
  ].join('\n'));
  const server = spawn('python3', [SERVER, '--dir', dir, '--config', at('tsa.cnf'), '--port-file', at('port')],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  await waitFor('the local time-stamping authority', () => existsSync(at('port')), 20000);
  const [port] = readFileSync(at('port'), 'utf8').split('\n');
  return {
    url: `http://127.0.0.1:${port}/tsa`,
    caFile: at('ca.pem'),
    stop() {
      server.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
