// Shared by the screenshot scripts: a static server for a built page, and a
// build of the page in a temporary folder with the shell bridge replaced by
// fake-host.js (ui/dist and the product's sources are left as they are).
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

export const uiDir = fileURLToPath(new URL('../..', import.meta.url));

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

export function serve(root) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export async function buildWithFakeHost(prefix) {
  const outDir = mkdtempSync(join(tmpdir(), prefix));
  const fakeHost = fileURLToPath(new URL('./fake-host.js', import.meta.url));
  await build({
    root: uiDir,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
    plugins: [{
      name: 'screenshot-fake-host',
      enforce: 'pre',
      async resolveId(source, importer, options) {
        if (!source.endsWith('/host.js')) return null;
        const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
        return resolved?.id === join(uiDir, 'src/host.js') ? fakeHost : null;
      },
    }],
  });
  return outDir;
}
