// Burns a prepared caption straight into a camera frame's own pixels (Y'CbCr
// planes or packed RGB), so a frame never needs converting to RGB and back
// for the recorder: in a software-rendered web view those two conversions,
// not the encoder, are what keeps a canvas recording below the camera's rate.
//
// A caption is a list of regions, each an RGBA image (not premultiplied, as a
// canvas's getImageData gives it) at a position in the frame. An overlay
// holds every region's colour already converted to the frame's pixel kind and
// multiplied by its alpha, so burning one pixel is one multiply-add:
// out = (pre + (255 - a) * in + 127) / 255.

// Luma weights of the colour matrices a camera frame may name.
const MATRICES = {
  bt709: { kr: 0.2126, kb: 0.0722 },
  bt470bg: { kr: 0.299, kb: 0.114 },
  smpte170m: { kr: 0.299, kb: 0.114 },
  bt2020: { kr: 0.2627, kb: 0.0593 },
  'bt2020-ncl': { kr: 0.2627, kb: 0.0593 },
};

// The conversion for a frame's colour space (a VideoColorSpace or its JSON);
// unnamed matrices are taken as BT.601 and an unknown range as limited, as
// cameras deliver them.
export function yuvConversion(colorSpace) {
  const { kr, kb } = MATRICES[colorSpace?.matrix] ?? MATRICES.smpte170m;
  return { kr, kb, fullRange: colorSpace?.fullRange === true };
}

const clampByte = (v) => (v < 0 ? 0 : v > 255 ? 255 : Math.round(v));

// One RGB colour as Y', Cb, Cr bytes.
export function rgbToYuv(r, g, b, { kr, kb, fullRange }) {
  const y = kr * r + (1 - kr - kb) * g + kb * b;
  const cb = (b - y) / (2 * (1 - kb));
  const cr = (r - y) / (2 * (1 - kr));
  if (fullRange) return [clampByte(y), clampByte(128 + cb), clampByte(128 + cr)];
  return [clampByte(16 + (y * 219) / 255), clampByte(128 + (cb * 224) / 255), clampByte(128 + (cr * 224) / 255)];
}

// Overlay for planar and semi-planar frames (I420, I420A, NV12): luma per
// pixel, chroma per 2 x 2 block with the block's mean alpha.
export function yuvOverlay(regions, conversion) {
  return regions.map(({ x, y, w, h, data }) => {
    const alpha = new Uint8Array(w * h);
    const preY = new Uint16Array(w * h);
    const cw = Math.ceil(w / 2);
    const ch = Math.ceil(h / 2);
    const alphaC = new Uint8Array(cw * ch);
    const preU = new Uint16Array(cw * ch);
    const preV = new Uint16Array(cw * ch);
    const sumA = new Float64Array(cw * ch);
    const sumU = new Float64Array(cw * ch);
    const sumV = new Float64Array(cw * ch);
    const count = new Uint8Array(cw * ch);
    for (let row = 0; row < h; row++) {
      for (let col = 0; col < w; col++) {
        const i = row * w + col;
        const a = data[i * 4 + 3];
        const [Y, U, V] = rgbToYuv(data[i * 4], data[i * 4 + 1], data[i * 4 + 2], conversion);
        alpha[i] = a;
        preY[i] = Y * a;
        const c = (row >> 1) * cw + (col >> 1);
        sumA[c] += a;
        sumU[c] += U * a;
        sumV[c] += V * a;
        count[c] += 1;
      }
    }
    for (let c = 0; c < cw * ch; c++) {
      const a = Math.round(sumA[c] / count[c]);
      alphaC[c] = a;
      // Kept within 255 * a so that a blend never leaves the byte range.
      preU[c] = Math.min(255 * a, Math.round(sumU[c] / count[c]));
      preV[c] = Math.min(255 * a, Math.round(sumV[c] / count[c]));
    }
    return { kind: 'yuv', x, y, w, h, alpha, preY, cw, ch, alphaC, preU, preV };
  });
}

// Overlay for packed RGB frames: the colour channels multiplied by alpha, in
// R, G, B order.
export function rgbOverlay(regions) {
  return regions.map(({ x, y, w, h, data }) => {
    const alpha = new Uint8Array(w * h);
    const pre = new Uint16Array(w * h * 3);
    for (let i = 0; i < w * h; i++) {
      const a = data[i * 4 + 3];
      alpha[i] = a;
      pre[i * 3] = data[i * 4] * a;
      pre[i * 3 + 1] = data[i * 4 + 1] * a;
      pre[i * 3 + 2] = data[i * 4 + 2] * a;
    }
    return { kind: 'rgb', x, y, w, h, alpha, pre };
  });
}

function burnPlane(buf, offset, stride, step, x0, y0, w, h, alpha, pre) {
  for (let row = 0; row < h; row++) {
    let o = offset + (y0 + row) * stride + x0 * step;
    let i = row * w;
    for (let col = 0; col < w; col++, i++, o += step) {
      const a = alpha[i];
      if (a !== 0) buf[o] = (pre[i] + (255 - a) * buf[o] + 127) / 255;
    }
  }
}

// Luma plus chroma: U and V in planes of their own (I420) or interleaved in
// one plane (NV12).
function burnYuv(buf, layout, overlay, interleaved) {
  for (const r of overlay) {
    burnPlane(buf, layout[0].offset, layout[0].stride, 1, r.x, r.y, r.w, r.h, r.alpha, r.preY);
    const cx = r.x >> 1;
    const cy = r.y >> 1;
    if (interleaved) {
      burnPlane(buf, layout[1].offset, layout[1].stride, 2, cx, cy, r.cw, r.ch, r.alphaC, r.preU);
      burnPlane(buf, layout[1].offset + 1, layout[1].stride, 2, cx, cy, r.cw, r.ch, r.alphaC, r.preV);
    } else {
      burnPlane(buf, layout[1].offset, layout[1].stride, 1, cx, cy, r.cw, r.ch, r.alphaC, r.preU);
      burnPlane(buf, layout[2].offset, layout[2].stride, 1, cx, cy, r.cw, r.ch, r.alphaC, r.preV);
    }
  }
}

function burnRgb(buf, layout, overlay, [ri, gi, bi]) {
  const { offset, stride } = layout[0];
  for (const r of overlay) {
    for (let row = 0; row < r.h; row++) {
      let o = offset + (r.y + row) * stride + r.x * 4;
      let i = row * r.w;
      for (let col = 0; col < r.w; col++, i++, o += 4) {
        const a = r.alpha[i];
        if (a === 0) continue;
        const inv = 255 - a;
        buf[o + ri] = (r.pre[i * 3] + inv * buf[o + ri] + 127) / 255;
        buf[o + gi] = (r.pre[i * 3 + 1] + inv * buf[o + gi] + 127) / 255;
        buf[o + bi] = (r.pre[i * 3 + 2] + inv * buf[o + bi] + 127) / 255;
      }
    }
  }
}

// The VideoFrame pixel formats a caption can be burnt into, with the overlay
// kind each needs and the function that burns it.
export const BURNABLE_FORMATS = {
  I420: { kind: 'yuv', burn: (buf, layout, overlay) => burnYuv(buf, layout, overlay, false) },
  I420A: { kind: 'yuv', burn: (buf, layout, overlay) => burnYuv(buf, layout, overlay, false) },
  NV12: { kind: 'yuv', burn: (buf, layout, overlay) => burnYuv(buf, layout, overlay, true) },
  RGBA: { kind: 'rgb', burn: (buf, layout, overlay) => burnRgb(buf, layout, overlay, [0, 1, 2]) },
  RGBX: { kind: 'rgb', burn: (buf, layout, overlay) => burnRgb(buf, layout, overlay, [0, 1, 2]) },
  BGRA: { kind: 'rgb', burn: (buf, layout, overlay) => burnRgb(buf, layout, overlay, [2, 1, 0]) },
  BGRX: { kind: 'rgb', burn: (buf, layout, overlay) => burnRgb(buf, layout, overlay, [2, 1, 0]) },
};
