// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';
import { JSDOM } from 'jsdom';
import { policyText } from '../vite.config.js';

const uiDir = fileURLToPath(new URL('..', import.meta.url));
const buildConfig = JSON.parse(readFileSync(join(uiDir, '../config/velkor.json'), 'utf8'));

describe('production build', () => {
  let outDir;
  let doc;
  let assets;

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'velkor-ui-build-'));
    await build({ root: uiDir, logLevel: 'silent', build: { outDir, emptyOutDir: true } });
    doc = new JSDOM(readFileSync(join(outDir, 'index.html'), 'utf8')).window.document;
    assets = readdirSync(join(outDir, 'assets')).sort();
  }, 120_000);

  afterAll(() => rmSync(outDir, { recursive: true, force: true }));
  const pageScript = () => assets.find((f) => f.endsWith('.js') && !f.startsWith('barcode.worker-'));

  it('emits index.html, one script module, one style sheet and the barcode reader, nothing else', () => {
    expect(readdirSync(outDir).sort()).toEqual(['assets', 'index.html']);
    // ZBar's loader names its own module for a Node-only path; the copy is never loaded.
    expect(assets).toHaveLength(7);
    expect(assets.filter((f) => f.endsWith('.js'))).toHaveLength(2);
    expect(assets.filter((f) => /^index-.*\.mjs$/.test(f))).toHaveLength(1);
    expect(assets.filter((f) => f.endsWith('.css'))).toHaveLength(1);
    expect(assets.filter((f) => /^zxing_reader-.*\.wasm$/.test(f))).toHaveLength(1);
    expect(assets.filter((f) => /^zbar-.*\.wasm$/.test(f))).toHaveLength(1);
  });

  it('ships ZBar\'s binary as a file of its own with its LGPL-2.1 licence beside it', () => {
    const worker = readFileSync(join(outDir, 'assets', assets.find((f) => f.startsWith('barcode.worker-'))), 'utf8');
    expect(worker).toContain(`/assets/${assets.find((f) => /^zbar-.*\.wasm$/.test(f))}`);
    const licence = readFileSync(join(outDir, 'assets', 'zbar-wasm-LICENSE.txt'), 'utf8');
    expect(licence).toContain('@undecaf/zbar-wasm 0.11.0');
    expect(licence).toContain('GNU LESSER GENERAL PUBLIC LICENSE');
    expect(licence).toContain('Version 2.1');
  });

  it('starts the reader\'s worker from its own file and gives it the binary from the page\'s assets', () => {
    const worker = assets.find((f) => f.startsWith('barcode.worker-'));
    const page = readFileSync(join(outDir, 'assets', pageScript()), 'utf8');
    expect(page).toContain(`/assets/${worker}`);
    const source = readFileSync(join(outDir, 'assets', worker), 'utf8');
    const wasm = assets.find((f) => /^zxing_reader-.*\.wasm$/.test(f));
    expect(source).toContain(`/assets/${wasm}`);
    // No address outside the page: the binary is never fetched from a CDN.
    expect(source).not.toMatch(/https?:\/\/[^"'`\s]*\.wasm/);
  });

  it('loads them from /assets/ with no inline script', () => {
    const scripts = [...doc.querySelectorAll('script')];
    expect(scripts).toHaveLength(1);
    expect(scripts[0].type).toBe('module');
    expect(scripts[0].textContent).toBe('');
    expect(`/assets/${pageScript()}`).toBe(scripts[0].getAttribute('src'));
    const sheets = [...doc.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href'));
    expect(sheets).toEqual([`/assets/${assets.find((f) => f.endsWith('.css'))}`]);
    expect(doc.querySelectorAll('link[rel="modulepreload"], style')).toHaveLength(0);
  });

  it('is a Thai page with the window title and a root element', () => {
    expect(doc.documentElement.lang).toBe('th');
    expect(doc.title).toBe('บันทึกวีดีโอแพ็กสินค้า');
    expect(doc.getElementById('root')).not.toBeNull();
  });

  it('carries the content security policy of config/velkor.json before any script', () => {
    const metas = [...doc.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')];
    expect(metas).toHaveLength(1);
    expect(metas[0].getAttribute('content')).toBe(
      "default-src 'self'; img-src 'self' velkor-file: blob: data:; media-src 'self' velkor-file: blob: mediastream:; style-src 'self' 'unsafe-inline'; "
        + "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'"
        .replace(/velkor-file:/g, buildConfig.contentSecurityPolicy['img-src'][1]),
    );
    expect(metas[0].compareDocumentPosition(doc.querySelector('script')) & 4).toBe(4); // script follows
  });
});

describe('policyText', () => {
  it('joins directives with their sources', () => {
    expect(policyText({ 'default-src': ["'self'"], 'img-src': ["'self'", 'data:'] })).toBe("default-src 'self'; img-src 'self' data:");
  });

  it.each([
    ['not an object', ['default-src']],
    ['sources not a list', { 'default-src': "'self'" }],
    ['a source that would end the directive', { 'default-src': ["'self'; script-src *"] }],
    ['a source that would break out of the attribute', { 'default-src': ['"><script>'] }],
    ['a bad directive name', { 'default src': ["'self'"] }],
  ])('refuses a policy that is %s', (_name, policy) => {
    expect(() => policyText(policy)).toThrow(/content ?security ?policy/i);
  });
});
