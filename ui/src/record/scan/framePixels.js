// The pixels the readers take from a camera's VideoFrame: its planes copied
// out of the frame (VideoFrame.copyTo) and turned into RGBA here. Drawing the
// frame on a canvas instead cost over 100 ms on the first frame of a newly
// opened camera (the frame's conversion set up anew) and about 50 ms on later
// ones. The conversion is the canvas's (BT.601, each channel clipped), so the
// thorough reads see what they saw on the canvas: the brightness plane alone,
// a third of the work, loses codes on coloured backgrounds (where clipped
// channels change the contrast), and serves only the quick reads.

// Formats with the brightness plane first and one colour sample for each
// two by two pixels: three planes (I420, I420A: U, then V) or two (NV12:
// U and V side by side).
const PLANAR = new Set(['I420', 'I420A']);
const SEMI_PLANAR = new Set(['NV12']);

// Each plane value's part in R, G and B, in 1024ths, for studio range
// (16-235, most cameras) and for full range.
function conversionTables({ y, rv, gu, gv, bu, black }) {
  const table = (f) => Int32Array.from({ length: 256 }, (_, n) => f(n));
  return {
    y: table((n) => y * (n - black) + 512), // with the rounding of the final shift
    rv: table((n) => rv * (n - 128)),
    gu: table((n) => gu * (n - 128)),
    gv: table((n) => gv * (n - 128)),
    bu: table((n) => bu * (n - 128)),
  };
}
// A channel's value, clipped to 0-255, at its 1024ths shifted down plus
// CLIP_AT / 1024 (every sum of the tables' parts lies within the table).
const CLIP_OFFSET = 1024;
const CLIP_AT = CLIP_OFFSET << 10;
const CLIP = Uint8Array.from({ length: 2 * CLIP_OFFSET + 256 }, (_, n) => Math.max(0, Math.min(255, n - CLIP_OFFSET)));
const STUDIO = conversionTables({ y: 1192, rv: 1634, gu: -401, gv: -833, bu: 2066, black: 16 });
const FULL = conversionTables({ y: 1024, rv: 1436, gu: -352, gv: -731, bu: 1815, black: 0 });

const even = (n) => n - (n % 2);

// The part of `frame` to copy: `region` ({ x, y, width, height } in the
// frame's pixels) or the whole picture, widened to even edges (a colour
// sample covers two by two pixels) and kept within the picture. Null when the
// frame's shown size differs from its pixels (a scaled frame: the canvas
// path) or nothing of the region is in the picture.
export function copyRect(frame, region) {
  const visible = frame.visibleRect;
  if (!visible || frame.displayWidth !== visible.width || frame.displayHeight !== visible.height) return null;
  const want = region ?? { x: 0, y: 0, width: visible.width, height: visible.height };
  const left = even(Math.max(0, want.x));
  const top = even(Math.max(0, want.y));
  const right = Math.min(even(visible.width), even(want.x + want.width + 1));
  const bottom = Math.min(even(visible.height), even(want.y + want.height + 1));
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// The RGBA words of a width x height picture from its planes in `bytes`:
// brightness, then U and V (`second`, V's plane; null: V beside U in `first`).
function convert(bytes, luma, first, second, width, height, out, tables) {
  const { y: Y, rv: RV, gu: GU, gv: GV, bu: BU } = tables;
  const uStep = second ? 1 : 2;
  for (let row = 0; row < height; row++) {
    const yAt = luma.offset + row * luma.stride;
    const uAt = first.offset + (row >> 1) * first.stride;
    const vAt = second ? second.offset + (row >> 1) * second.stride : uAt + 1;
    let o = row * width;
    for (let col = 0, pair = 0; col < width; col += 2, pair += uStep, o += 2) {
      const u = bytes[uAt + pair];
      const v = bytes[vAt + pair];
      const r = RV[v] + CLIP_AT;
      const g = GU[u] + GV[v] + CLIP_AT;
      const b = BU[u] + CLIP_AT;
      const y0 = Y[bytes[yAt + col]];
      const y1 = Y[bytes[yAt + col + 1]];
      // Little-endian words: R, G, B, A in memory.
      out[o] = 0xff000000 | (CLIP[(y0 + b) >> 10] << 16) | (CLIP[(y0 + g) >> 10] << 8) | CLIP[(y0 + r) >> 10];
      out[o + 1] = 0xff000000 | (CLIP[(y1 + b) >> 10] << 16) | (CLIP[(y1 + g) >> 10] << 8) | CLIP[(y1 + r) >> 10];
    }
  }
}

// The grey RGBA words of the brightness plane alone.
function brightness(bytes, luma, width, height, out, tables) {
  const Y = tables.y;
  for (let row = 0; row < height; row++) {
    const yAt = luma.offset + row * luma.stride;
    const o = row * width;
    for (let col = 0; col < width; col++) {
      const v = CLIP[(Y[bytes[yAt + col]] + CLIP_AT) >> 10];
      out[o + col] = 0xff000000 | (v << 16) | (v << 8) | v;
    }
  }
}

// Answers { pixels (ImageData), x, y }: the RGBA pixels of `region` of the
// frame (or of all of it) and where they start in the frame; null when the
// frame's format or shape is not one this path takes (the caller draws it on
// a canvas instead). Without `colour`, the pixels are the grey of the
// brightness plane alone: a third of the work, for the quick reads that
// must answer at once (the canvas's colours differ only where a channel is
// clipped, which the thorough reads see).
export async function framePixels(frame, region = null, { colour = true, makeImageData = (w, h) => new ImageData(w, h) } = {}) {
  const planar = PLANAR.has(frame.format);
  if (!planar && !SEMI_PLANAR.has(frame.format)) return null;
  const rect = copyRect(frame, region);
  if (!rect) return null;
  const visible = frame.visibleRect;
  const source = { x: visible.x + rect.x, y: visible.y + rect.y, width: rect.width, height: rect.height };
  const bytes = new Uint8Array(frame.allocationSize({ rect: source }));
  const [luma, first, second] = await frame.copyTo(bytes, { rect: source });
  const pixels = makeImageData(rect.width, rect.height);
  const out = new Uint32Array(pixels.data.buffer, pixels.data.byteOffset, rect.width * rect.height);
  const tables = frame.colorSpace?.fullRange ? FULL : STUDIO;
  if (colour) convert(bytes, luma, first, planar ? second : null, rect.width, rect.height, out, tables);
  else brightness(bytes, luma, rect.width, rect.height, out, tables);
  return { pixels, x: rect.x, y: rect.y };
}
