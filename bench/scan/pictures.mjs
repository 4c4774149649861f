// Hard pictures of shipping labels at 1280x720, made with zint, qrencode and
// ImageMagick: each carries its order's code (SO- and five digits, Code 128
// or QR), often a tracking code beside it and products' EAN-13 codes around
// it, and is made hard by rotation, perspective, blur, noise, low contrast,
// glare, wrinkles, a busy background, inversion or a tiny print. The choices
// come from a fixed seed: every run makes the same pictures.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { makeSymbol, pngSize } from '../../tests/e2e/lib/barcodes.mjs';

const run = promisify(execFile);
export const W = 1280;
export const H = 720;

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const HARDSHIPS = ['rotate', 'perspective', 'blur', 'noise', 'contrast', 'glare', 'wrinkle', 'busy', 'invert', 'tiny', 'several'];

async function convert(args) {
  await run('convert', args, { maxBuffer: 1 << 24 });
}

// One picture: answers { png, orderNo, hardships }.
async function makePicture(dir, i, rnd) {
  const orderNo = `SO-${String(10000 + Math.floor(rnd() * 89999))}`;
  const pick = () => HARDSHIPS[Math.floor(rnd() * HARDSHIPS.length)];
  const hardships = [...new Set([pick(), pick(), i % 3 === 0 ? 'several' : pick()])];
  const has = (h) => hardships.includes(h);
  const kind = rnd() < 0.5 ? 'code128' : 'qr';
  const scale = has('tiny') ? 1 : 2 + Math.floor(rnd() * 2);
  const order = await makeSymbol(dir, kind, orderNo, { scale });

  // The label: the order's code, and a carrier's tracking code below it.
  const label = join(dir, `label-${i}.png`);
  const labelArgs = [order, '-bordercolor', 'white', '-border', '20'];
  if (has('several') || rnd() < 0.5) {
    const tracking = await makeSymbol(dir, 'code128', `TH${String(Math.floor(rnd() * 1e10)).padStart(10, '0')}`, { scale: 2 });
    labelArgs.splice(1, 0, tracking, '-background', 'white', '-gravity', 'center', '-append');
  }
  await convert([...labelArgs, ...(has('invert') ? ['-negate'] : []), label]);
  let { w, h } = await pngSize(label);
  const fit = Math.min(1, (W * 0.6) / w, (H * 0.8) / h);
  w = Math.round(w * fit);
  h = Math.round(h * fit);

  const background = has('busy')
    ? ['-size', `${W}x${H}`, `plasma:fractal`, '-seed', String(i)]
    : ['-size', `${W}x${H}`, 'xc:#b59b76', '-attenuate', '0.3', '+noise', 'Uniform'];
  const args = [...background, '(', label, '-resize', `${w}x${h}!`];
  if (has('rotate')) args.push('-background', 'none', '-rotate', String(Math.round((rnd() - 0.5) * 70)));
  if (has('perspective')) {
    const d = Math.round(w * 0.12);
    args.push('-virtual-pixel', 'transparent', '-background', 'none', '-distort', 'Perspective',
      `0,0 ${d},${Math.round(d / 2)} ${w},0 ${w - d / 3},0 ${w},${h} ${w},${h} 0,${h} ${d / 2},${h - d / 3}`);
  }
  if (has('wrinkle')) args.push('-background', 'none', '-wave', `${3 + Math.round(rnd() * 4)}x${120 + Math.round(rnd() * 120)}`);
  args.push(')');
  const x = Math.round((W - w) / 2 + (rnd() - 0.5) * W * 0.2);
  const y = Math.round((H - h) / 2 + (rnd() - 0.5) * H * 0.15);
  args.push('-gravity', 'northwest', '-geometry', `+${Math.max(0, x)}+${Math.max(0, y)}`, '-composite');
  // Products' own codes in the corners.
  if (has('several')) {
    for (const [px, py] of [[30, 40], [W - 330, H - 200]]) {
      const ean = await makeSymbol(dir, 'ean13', String(885000000000 + Math.floor(rnd() * 999999)), { scale: 2 });
      args.push('(', ean, '-resize', '300x', ')', '-geometry', `+${px}+${py}`, '-composite');
    }
  }
  if (has('glare')) {
    args.push('(', '-size', `${W}x${H}`, 'radial-gradient:white-none', '-resize', '60%', ')',
      '-geometry', `+${Math.round(rnd() * W * 0.5)}+${Math.round(rnd() * H * 0.4)}`, '-compose', 'screen', '-composite', '-compose', 'over');
  }
  if (has('contrast')) args.push('+level', '35%,70%');
  if (has('blur')) args.push('-blur', `0x${(1 + rnd() * 1.6).toFixed(1)}`);
  if (has('noise')) args.push('-attenuate', (0.6 + rnd()).toFixed(2), '+noise', 'Gaussian');
  // A mark in the top-left corner tells the benchmark when the picture is on screen.
  args.push('-fill', 'black', '-draw', 'rectangle 0,0 23,23', '-alpha', 'off');
  const png = join(dir, `picture-${String(i).padStart(2, '0')}.png`);
  await convert([...args, png]);
  return { png, orderNo, hardships };
}

export async function makePictures(dir, count, seed = 21) {
  const rnd = random(seed);
  const pictures = [];
  for (let i = 0; i < count; i++) pictures.push(await makePicture(dir, i, rnd));
  return pictures;
}
