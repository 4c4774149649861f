import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const buildConfigPath = fileURLToPath(new URL('../config/velkor.json', import.meta.url));

// Turns the `contentSecurityPolicy` object of the build configuration
// (directive -> list of sources) into the text of a CSP header value.
export function policyText(policy) {
  if (!policy || typeof policy !== 'object' || Array.isArray(policy)) {
    throw new Error(`${buildConfigPath}: contentSecurityPolicy must be an object of directive -> sources`);
  }
  return Object.entries(policy)
    .map(([directive, sources]) => {
      if (!/^[a-z-]+$/.test(directive) || !Array.isArray(sources)
          || sources.some((s) => typeof s !== 'string' || /[;,\s"<>]/.test(s))) {
        throw new Error(`${buildConfigPath}: bad content security policy entry "${directive}"`);
      }
      return [directive, ...sources].join(' ');
    })
    .join('; ');
}

// Writes the content security policy into index.html as a <meta> element, so the
// policy of the built page always follows config/velkor.json. Only for builds:
// the development server injects inline scripts that the policy would refuse.
// The web variant takes `webContentSecurityPolicy` (its program sends the same
// as a header; frame-ancestors works only there).
function contentSecurityPolicy(key) {
  return {
    name: 'velkor-content-security-policy',
    apply: 'build',
    transformIndexHtml() {
      const config = JSON.parse(readFileSync(buildConfigPath, 'utf8'));
      const policy = Object.fromEntries(Object.entries(config[key]).filter(([directive]) => directive !== 'frame-ancestors'));
      return [{
        tag: 'meta',
        attrs: { 'http-equiv': 'Content-Security-Policy', content: policyText(policy) },
        injectTo: 'head-prepend',
      }];
    },
  };
}

const srcDir = resolve(dirname(fileURLToPath(import.meta.url)), 'src');

// The web variant (velkor-web): the same screens, with the desktop bridge and
// shell swapped for their HTTP stand-ins in src/web/.
function webHost() {
  const swapped = new Map([
    [resolve(srcDir, 'host.js'), resolve(srcDir, 'web/host.js')],
    [resolve(srcDir, 'shell.js'), resolve(srcDir, 'web/shell.js')],
    [resolve(srcDir, 'hostFeatures.js'), resolve(srcDir, 'web/hostFeatures.js')],
  ]);
  return {
    name: 'velkor-web-host',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!importer || !source.startsWith('.')) return null;
      return swapped.get(resolve(dirname(importer), source)) ?? null;
    },
  };
}

// ZBar's WebAssembly (the barcode reader's second reader) is LGPL-2.1: its
// licence goes beside the binary in the page's assets, with where its source is.
function zbarLicence() {
  return {
    name: 'velkor-zbar-licence',
    apply: 'build',
    generateBundle() {
      const dir = fileURLToPath(new URL('node_modules/@undecaf/zbar-wasm/', import.meta.url));
      const { version } = JSON.parse(readFileSync(`${dir}package.json`, 'utf8'));
      const source = `zbar-*.wasm in this folder is ZBar compiled to WebAssembly by @undecaf/zbar-wasm ${version}\n`
        + '(https://github.com/undecaf/zbar-wasm, sources of ZBar: https://github.com/mchehab/zbar),\n'
        + 'used unmodified and loaded as a separate file; it may be replaced by another build of the same interface.\n'
        + 'Its licence follows.\n\n'
        + readFileSync(`${dir}LICENSE`, 'utf8');
      this.emitFile({ type: 'asset', fileName: 'assets/zbar-wasm-LICENSE.txt', source });
    },
  };
}

const pageBuild = {
  // Qt WebEngine 6.4 is Chromium 102: keep syntax and CSS within what it runs.
  target: 'chrome102',
  cssTarget: 'chrome102',
  outDir: 'dist',
  emptyOutDir: true,
  assetsDir: 'assets',
  // The policy forbids inline scripts, so no inline preload polyfill.
  modulePreload: { polyfill: false },
  // One script module and one style sheet, and the barcode reader's worker
  // with its WebAssembly binary: the shell serves a fixed set of files.
  cssCodeSplit: false,
  assetsInlineLimit: 0,
};

// The web variant: phones' browsers as well, so a common syntax level.
const webBuild = {
  plugins: [webHost(), react(), contentSecurityPolicy('webContentSecurityPolicy')],
  base: '/',
  build: { ...pageBuild, target: 'es2020', outDir: 'dist-web', rollupOptions: { input: 'web.html' } },
};

export default defineConfig(({ mode }) => (mode === 'web' ? webBuild : {
  plugins: [react(), contentSecurityPolicy('contentSecurityPolicy'), zbarLicence()],
  base: '/',
  server: { port: 5173, strictPort: true },
  build: pageBuild,
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{js,jsx}'],
    setupFiles: ['tests/setup.js'],
    // Correctness only: a loaded two-core CI machine must not fail a test on time.
    testTimeout: 60000,
  },
}));
