// The content policy of the built-in page and the local-file scheme, in the
// real web view: foreign and inline code is refused, the page's own kinds of
// media load, stored clips play and seek from any folder, missing ones fail.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './lib/app.mjs';
import { makeMp4Clip, webmClip } from './lib/media.mjs';

const PNG_1x1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let app;
let files;
before(async () => {
  app = await startApp();
  await app.installHostClient();
  // A folder with blanks and Thai in its name, outside anything the app knows.
  files = join(app.dataHome, 'คลิป เก่า', 'วันที่ 1');
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, 'ภาพ 1.png'), PNG_1x1);
  await makeMp4Clip(join(files, 'SO-1 กล่อง.mp4'), { seconds: 4 });
  copyFileSync(await webmClip({ seconds: 10 }), join(files, 'SO-2.webm'));
});
after(() => app.stop());

// Adds an element to the page and reports whether it loaded and which
// policy violations it caused. With `refusedBy`, waits for that violation.
function tryElement(tag, attrs, refusedBy = null) {
  return app.page.evaluate(([t, a, directive]) => new Promise((resolve) => {
    const violations = [];
    let loaded = null;
    const el = document.createElement(t);
    const finish = () => {
      if (loaded === null) return;
      if (directive && !violations.some((v) => v.directive === directive)) return;
      document.removeEventListener('securitypolicyviolation', onViolation);
      el.remove();
      resolve({ loaded, violations });
    };
    const onViolation = (e) => {
      violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
      finish();
    };
    document.addEventListener('securitypolicyviolation', onViolation);
    el.onload = () => { loaded = true; finish(); };
    el.onerror = () => { loaded = false; finish(); };
    for (const [k, v] of Object.entries(a)) {
      if (k === 'text') el.textContent = v; else el.setAttribute(k, v);
    }
    document.head.appendChild(el);
    // An inline script fires neither load nor error.
    if (t === 'script' && a.text !== undefined) { loaded = window.__inlineRan === true; finish(); }
  }), [tag, attrs, refusedBy]);
}

describe('content security policy', () => {
  const refused = [
    { what: 'a script from another origin', tag: 'script', attrs: { src: 'https://cdn.example.com/lib.js' }, directive: 'script-src-elem' },
    { what: 'an inline script', tag: 'script', attrs: { text: 'window.__inlineRan = true;' }, directive: 'script-src-elem' },
    { what: 'a style sheet from another origin', tag: 'link', attrs: { rel: 'stylesheet', href: 'https://cdn.example.com/s.css' }, directive: 'style-src-elem' },
    { what: 'an image from an http address', tag: 'img', attrs: { src: 'http://example.com/a.png' }, directive: 'img-src' },
  ];
  for (const c of refused) {
    it(`refuses ${c.what}`, async () => {
      const result = await tryElement(c.tag, c.attrs, c.directive);
      assert.equal(result.loaded, false);
      assert.ok(result.violations.some((v) => v.directive === c.directive), JSON.stringify(result.violations));
    });
  }

  it('shows blob:, data: and local-file images', async () => {
    const blobUrl = await app.page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 2;
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      return URL.createObjectURL(blob);
    });
    const local = await app.page.evaluate((p) => window.__e2eHost.fileUrl(p), join(files, 'ภาพ 1.png'));
    for (const src of [blobUrl, `data:image/png;base64,${PNG_1x1.toString('base64')}`, local]) {
      const result = await tryElement('img', { src });
      assert.deepEqual(result, { loaded: true, violations: [] }, src);
    }
  });

  it('keeps the window on the application page', async () => {
    await app.page.evaluate(() => { location.href = 'https://example.com/'; });
    await app.waitForOutput(/refused navigation to QUrl\("https:\/\/example.com\/"\)/);
    assert.equal(await app.page.evaluate(() => location.origin), 'velkor://app');
  });
});

describe('local-file scheme', () => {
  // Loads a path into a <video>, seeks to the middle and starts playback with
  // sound, without a user gesture.
  function play(path) {
    return app.page.evaluate((url) => new Promise((resolve) => {
      const video = document.createElement('video');
      document.body.appendChild(video);
      const finish = (result) => { video.remove(); resolve(result); };
      video.onerror = () => finish({ error: video.error && video.error.code });
      video.onloadedmetadata = () => {
        const duration = video.duration;
        video.onseeked = () => {
          video.play().then(
            () => finish({ duration: Math.round(duration), seekedTo: Math.round(video.currentTime), muted: video.muted, playing: !video.paused }),
            (e) => finish({ playError: e.name }));
        };
        video.currentTime = duration / 2;
      };
      video.src = url;
    }), `${LOCAL}${encodeURIComponent(path)}`);
  }
  const LOCAL = 'velkor-file://localhost/';

  it('builds the URL the shell serves', async () => {
    const path = join(files, 'SO-1 กล่อง.mp4');
    assert.equal(await app.page.evaluate((p) => window.__e2eHost.fileUrl(p), path), LOCAL + encodeURIComponent(path));
  });

  const cases = [
    { clip: 'SO-1 กล่อง.mp4', expect: { duration: 4, seekedTo: 2, muted: false, playing: true } },
    { clip: 'SO-2.webm', expect: { duration: 10, seekedTo: 5, muted: false, playing: true } },
  ];
  for (const c of cases) {
    it(`plays, seeks and autoplays ${c.clip} with sound`, async () => {
      assert.deepEqual(await play(join(files, c.clip)), c.expect);
    });
  }

  it('fails the load of a missing file and of a folder', async () => {
    for (const path of [join(files, 'missing.mp4'), files]) {
      const result = await play(path);
      assert.ok(result.error, `${path}: ${JSON.stringify(result)}`);
    }
  });

  it('serves nothing to a document of another origin', async () => {
    const url = LOCAL + encodeURIComponent(join(files, 'ภาพ 1.png'));
    // A sandboxed frame has an opaque origin of its own.
    await app.page.evaluate((src) => {
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', '');
      frame.srcdoc = `<img src="${src}">`;
      document.body.appendChild(frame);
    }, url);
    await app.waitForOutput(/velkor\.localfile: refused request from/);
  });
});
