import { describe, expect, it } from 'vitest';
import {
  BURNABLE_FORMATS, rgbOverlay, rgbToYuv, yuvConversion, yuvOverlay,
} from '../../src/record/captionBurner.js';
import { createFrameRateGate } from '../../src/record/captionedVideo.js';

// A caption region: RGBA pixels (not premultiplied) from a function of x, y.
function region(x, y, w, h, pixel) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let row = 0; row < h; row++) {
    for (let col = 0; col < w; col++) data.set(pixel(col, row), (row * w + col) * 4);
  }
  return { x, y, w, h, data };
}

// A frame of W x H in `format`, every pixel `rgb`, with rows padded to a
// stride wider than the picture; returns the buffer, its layout and a reader
// of one pixel as Y'CbCr or RGB.
function frame(format, W, H, rgb, conversion) {
  const pad = 8;
  const [Y, U, V] = rgbToYuv(...rgb, conversion);
  if (format === 'RGBA' || format === 'BGRX') {
    const stride = W * 4 + pad;
    const buf = new Uint8Array(stride * H);
    const order = format === 'RGBA' ? [0, 1, 2] : [2, 1, 0];
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) order.forEach((c, i) => { buf[y * stride + x * 4 + c] = rgb[i]; });
    }
    const at = (x, y) => order.map((c) => buf[y * stride + x * 4 + c]);
    return { buf, layout: [{ offset: 0, stride }], at };
  }
  const ys = W + pad;
  const cs = W / 2 + pad;
  const ySize = ys * H;
  const cSize = cs * (H / 2);
  if (format === 'NV12') {
    const uvStride = W + pad;
    const buf = new Uint8Array(ySize + uvStride * (H / 2));
    buf.fill(Y, 0, ySize);
    for (let i = 0; i < (H / 2) * uvStride; i += 2) { buf[ySize + i] = U; buf[ySize + i + 1] = V; }
    const at = (x, y) => [buf[y * ys + x], buf[ySize + (y >> 1) * uvStride + (x >> 1) * 2], buf[ySize + (y >> 1) * uvStride + (x >> 1) * 2 + 1]];
    return { buf, layout: [{ offset: 0, stride: ys }, { offset: ySize, stride: uvStride }], at };
  }
  const buf = new Uint8Array(ySize + cSize * 2);
  buf.fill(Y, 0, ySize);
  buf.fill(U, ySize, ySize + cSize);
  buf.fill(V, ySize + cSize);
  const at = (x, y) => [buf[y * ys + x], buf[ySize + (y >> 1) * cs + (x >> 1)], buf[ySize + cSize + (y >> 1) * cs + (x >> 1)]];
  return { buf, layout: [{ offset: 0, stride: ys }, { offset: ySize, stride: cs }, { offset: ySize + cSize, stride: cs }], at };
}

// What blending `top` at `alpha` over `bottom` in RGB gives, in the frame's terms.
function expected(format, bottom, top, alpha, conversion) {
  const rgb = bottom.map((b, i) => (top[i] * alpha + b * (255 - alpha)) / 255);
  return format.startsWith('RGB') || format.startsWith('BGR') ? rgb : rgbToYuv(...rgb, conversion);
}

const close = (actual, wanted, tolerance) => {
  expect(actual.length).toBe(wanted.length);
  actual.forEach((v, i) => expect(Math.abs(v - wanted[i]), `${actual} vs ${wanted}`).toBeLessThanOrEqual(tolerance));
};

// Expected values worked out from the standards' 8-bit coefficient tables.
describe('rgbToYuv', () => {
  it.each([
    ['BT.601 limited', null, [255, 255, 255], [235, 128, 128]],
    ['BT.601 limited', null, [0, 0, 0], [16, 128, 128]],
    ['BT.601 limited', null, [239, 68, 68], [118, 103, 203]],
    ['BT.709 limited', { matrix: 'bt709' }, [239, 68, 68], [106, 111, 203]],
    ['BT.601 full', { matrix: 'smpte170m', fullRange: true }, [255, 255, 255], [255, 128, 128]],
    ['BT.709 full', { matrix: 'bt709', fullRange: true }, [0, 0, 0], [0, 128, 128]],
  ])('%s %j', (_, colorSpace, rgb, yuv) => {
    expect(rgbToYuv(...rgb, yuvConversion(colorSpace))).toEqual(yuv);
  });
});

describe('burning a caption into a frame', () => {
  const W = 16;
  const H = 8;
  const grey = [192, 192, 192];
  const red = [239, 68, 68];
  // A red square at half alpha over columns 4..7, rows 2..5; clear elsewhere
  // in the region, which starts at (2, 2).
  const caption = () => [region(2, 2, 8, 4, (x) => (x >= 2 && x < 6 ? [...red, 128] : [255, 255, 255, 0]))];

  it.each([
    ['I420', null],
    ['I420', { matrix: 'bt709', fullRange: true }],
    ['NV12', null],
    ['RGBA', null],
    ['BGRX', null],
  ])('%s (%j): blended where the caption is, untouched elsewhere', (format, colorSpace) => {
    const conversion = yuvConversion(colorSpace);
    const { kind, burn } = BURNABLE_FORMATS[format];
    const f = frame(format, W, H, grey, conversion);
    const before = f.at(0, 0);
    burn(f.buf, f.layout, kind === 'yuv' ? yuvOverlay(caption(), conversion) : rgbOverlay(caption()));
    close(f.at(5, 3), expected(format, grey, red, 128, conversion), 1);
    close(f.at(7, 4), expected(format, grey, red, 128, conversion), 1);
    for (const [x, y] of [[0, 0], [3, 3], [8, 3], [15, 7], [5, 1], [5, 6]]) expect(f.at(x, y)).toEqual(before);
  });

  it('leaves the padding at the end of each row alone', () => {
    const conversion = yuvConversion(null);
    const f = frame('I420', W, H, grey, conversion);
    const full = [region(0, 0, W, H, () => [0, 0, 0, 255])];
    const padding = () => [...f.buf.subarray(W, W + 8)];
    const was = padding();
    BURNABLE_FORMATS.I420.burn(f.buf, f.layout, yuvOverlay(full, conversion));
    expect(f.at(W - 1, H - 1)).toEqual([16, 128, 128]);
    expect(padding()).toEqual(was);
  });

  it('gives a 2 x 2 chroma block the mean of its pixels', () => {
    const conversion = yuvConversion(null);
    // One opaque red pixel in a clear 2 x 2 block: a quarter of the way to red.
    const [o] = yuvOverlay([region(0, 0, 2, 2, (x, y) => (x === 0 && y === 0 ? [...red, 255] : [0, 0, 0, 0]))], conversion);
    expect(o.alphaC[0]).toBe(64);
    const [, U, V] = rgbToYuv(...red, conversion);
    expect(o.preU[0]).toBe(Math.round((U * 255) / 4));
    expect(o.preV[0]).toBe(Math.round((V * 255) / 4));
  });
});

describe('createFrameRateGate', () => {
  const passed = (gate, timestamps) => timestamps.filter((t) => gate(t)).length;
  const series = (fps, seconds, jitterUs = 0) => Array.from({ length: fps * seconds },
    (_, i) => Math.round((i * 1e6) / fps + (i % 2 ? jitterUs : -jitterUs)));

  it.each([
    ['60 fps halved', series(60, 2), 60],
    ['30 fps kept whole', series(30, 2), 60],
    ['30 fps with 5 ms of jitter kept whole', series(30, 2, 5000), 60],
    ['15 fps kept whole', series(15, 2), 30],
    ['a camera restarting at timestamp 0', [...series(30, 1), ...series(30, 1)], 60],
  ])('%s', (_, timestamps, count) => {
    expect(passed(createFrameRateGate(30), timestamps)).toBe(count);
  });
});
