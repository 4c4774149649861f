// The caption burnt into every recorded frame: a dark band along the bottom
// with the order number and a live clock (and the store name and note when
// set), and a red REC badge in the top-left corner.

const MAIN_FAMILIES = '"Segoe UI", Sarabun, system-ui, sans-serif';
const BADGE_FAMILIES = '"Segoe UI", system-ui, sans-serif';

const pad2 = (n) => String(n).padStart(2, '0');

// dd/mm/yyyy HH:MM:SS in local time, Gregorian year.
export function formatStampTime(date) {
  return `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}/${date.getFullYear()} `
    + `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

// The text of the second line: trimmed store name and note, the empty one left out.
export function secondLineText(storeName, note) {
  return [storeName, note].map((s) => String(s ?? '').trim()).filter(Boolean).join(' · ');
}

// Every size of the caption for a frame of W x H pixels.
export function stampMeasures(W, H, hasSecondLine) {
  const m = Math.round(W * 0.02);
  const F1 = Math.max(16, Math.round(W * 0.028));
  const F2 = Math.max(13, Math.round(W * 0.018));
  const c = hasSecondLine ? F1 + (F2 + 2.2 * m) : F1 + 1.6 * m;
  const bandHeight = 1.4 * c;
  const y1 = H - c / 2 - 0.2 * m;
  const h = Math.max(14, Math.round(W * 0.022));
  return {
    m, F1, F2, c, h,
    bandTop: H - bandHeight,
    bandHeight,
    y1,
    y2: y1 + 0.82 * F1,
    badge: { cx: m + 0.5 * h, cy: m + 0.6 * h, r: 0.5 * h, textX: m + 1.3 * h },
  };
}

export function drawStamp(ctx, W, H, orderNo, storeName, note, now = new Date()) {
  const second = secondLineText(storeName, note);
  const s = stampMeasures(W, H, second !== '');

  const band = ctx.createLinearGradient(0, s.bandTop, 0, H);
  band.addColorStop(0, 'rgba(0,0,0,0)');
  band.addColorStop(1, 'rgba(0,0,0,0.65)');
  ctx.fillStyle = band;
  ctx.fillRect(0, s.bandTop, W, s.bandHeight);

  ctx.textBaseline = 'middle';
  ctx.font = `600 ${s.F1}px ${MAIN_FAMILIES}`;
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'left';
  ctx.fillText(`ORDER: ${orderNo}`, s.m, s.y1);
  ctx.textAlign = 'right';
  ctx.fillText(formatStampTime(now), W - s.m, s.y1);

  if (second) {
    ctx.font = `500 ${s.F2}px ${MAIN_FAMILIES}`;
    ctx.fillStyle = 'rgba(255,255,255,0.9)';
    ctx.textAlign = 'left';
    ctx.fillText(second, s.m, s.y2);
  }

  ctx.fillStyle = '#ef4444';
  ctx.beginPath();
  ctx.arc(s.badge.cx, s.badge.cy, s.badge.r, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#ffffff';
  ctx.font = `700 ${s.h}px ${BADGE_FAMILIES}`;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText('REC', s.badge.textX, s.badge.cy);
}

// The parts of a W x H frame that the caption covers: the band along the
// bottom and the badge in the top-left corner (one rectangle, the whole
// frame, when they meet). Edges are even, so that each part also covers
// whole 2 x 2 blocks of a frame's subsampled chroma.
export function stampRegions(W, H, hasSecondLine) {
  const s = stampMeasures(W, H, hasSecondLine);
  const bandY = Math.max(0, Math.floor(s.bandTop)) & ~1;
  const even = (v) => v + (v & 1);
  const badgeW = Math.min(W, even(Math.ceil(s.m + 1.3 * s.h + 3 * s.h)));
  const badgeH = Math.min(H, even(Math.ceil(s.m + 1.3 * s.h)));
  if (badgeH > bandY) return [{ x: 0, y: 0, w: W, h: H }];
  return [{ x: 0, y: bandY, w: W, h: H - bandY }, { x: 0, y: 0, w: badgeW, h: badgeH }];
}

// The caption changes only once a second (the clock), so it is drawn into a
// transparent layer when its text changes and each frame only copies the
// parts of that layer that hold anything: the band and the badge. That keeps
// the per-frame cost to two image copies instead of a gradient and text
// layout on every frame.
export function createStampPainter(W, H, orderNo, storeName, note, makeCanvas = defaultCanvas) {
  const layer = makeCanvas(W, H);
  const lctx = layer.getContext('2d');
  const regions = stampRegions(W, H, secondLineText(storeName, note) !== '');
  let shown = '';

  return function paint(ctx, now = new Date()) {
    const text = formatStampTime(now);
    if (text !== shown) {
      shown = text;
      lctx.clearRect(0, 0, W, H);
      drawStamp(lctx, W, H, orderNo, storeName, note, now);
    }
    for (const { x, y, w, h } of regions) ctx.drawImage(layer, x, y, w, h, x, y, w, h);
  };
}

function defaultCanvas(W, H) {
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  return canvas;
}
