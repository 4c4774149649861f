// Barcode pictures and fake-camera videos made of them, for the camera scan's
// end-to-end tests and benchmark: symbols from zint and qrencode (with their
// quiet zones), placed on a background for chosen seconds by ffmpeg.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
let made = 0;

// zint's numbers of the symbologies used here.
const ZINT_TYPES = {
  code128: 20, ean13: 13, ean8: 13, upca: 34, code39: 8, code93: 25, itf: 3, codabar: 18,
  datamatrix: 71, pdf417: 55, aztec: 92,
};

// A symbol as a PNG on white with its quiet zones: `kind` 'qr' (qrencode)
// or one of ZINT_TYPES; `scale` about the pixels per module.
export async function makeSymbol(dir, kind, text, { scale = 3 } = {}) {
  const out = join(dir, `symbol-${++made}-${kind}.png`);
  if (kind === 'qr') {
    await run('qrencode', ['-o', out, '-s', String(scale * 2), '-m', '4', text]);
  } else {
    await run('zint', ['-b', String(ZINT_TYPES[kind]), '-d', text, '--notext', '--quietzones', `--scale=${scale}`, '-o', out]);
  }
  return out;
}

// A Y4M video for Chromium's fake camera: a light grey picture with noise
// (when asked) and the given pictures, each shown at (x, y) from `from` to
// `to` seconds. The fake camera plays it in a loop and from its start each
// time the page opens the camera.
export async function makeTimelineVideo(path, { width = 1280, height = 720, fps = 30, seconds = 10, noise = 0, shows = [] }) {
  const inputs = ['-f', 'lavfi', '-i', `color=c=0xc8c8c8:s=${width}x${height}:r=${fps}:d=${seconds}`];
  let filter = `[0]${noise ? `noise=alls=${noise}:allf=t+u` : 'null'}[v0]`;
  shows.forEach((show, i) => {
    inputs.push('-i', show.png);
    filter += `;[v${i}][${i + 1}]overlay=x=${show.x}:y=${show.y}:enable='between(t,${show.from},${show.to})'[v${i + 1}]`;
  });
  await run('ffmpeg', ['-v', 'error', '-y', ...inputs, '-filter_complex', filter, '-map', `[v${shows.length}]`,
    '-pix_fmt', 'yuv420p', '-f', 'yuv4mpegpipe', path], { maxBuffer: 1 << 20 });
  return path;
}

// The size of a PNG, from its header.
export async function pngSize(png) {
  const { stdout } = await run('identify', ['-format', '%w %h', png]);
  const [w, h] = stdout.trim().split(' ').map(Number);
  return { w, h };
}
