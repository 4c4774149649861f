// A camera frame's pixels as the readers get them: the right pixels of the
// right part of the frame (visible area, odd region edges, padded rows, both
// plane layouts), converted as a canvas would, and the frames this path
// leaves to the canvas.
import { describe, expect, it } from 'vitest';
import { copyRect, framePixels } from '../../../src/record/scan/framePixels.js';

// The coded picture: brightness at each pixel, colour at each two by two.
const lumaAt = (x, y) => 16 + ((x * 7 + y * 13) % 220);
const uAt = (x) => 100 + ((x >> 1) % 50);
const vAt = (x, y) => 90 + ((y >> 1) % 70);

// A stand-in VideoFrame whose copies give its planes at offsets and with
// rows wider than the picture, as real copies may.
function fakeFrame({
  format = 'I420', visibleRect = { x: 0, y: 0, width: 64, height: 48 }, display = null, fullRange = false, picture = null,
} = {}) {
  const at = picture ?? { luma: lumaAt, u: uAt, v: vAt };
  const layoutOf = (rect) => {
    const luma = { offset: 4, stride: rect.width + 6 };
    const half = rect.height / 2;
    if (format === 'NV12') return [luma, { offset: luma.offset + luma.stride * rect.height + 2, stride: rect.width + 4 }];
    const u = { offset: luma.offset + luma.stride * rect.height + 2, stride: rect.width / 2 + 3 };
    return [luma, u, { offset: u.offset + u.stride * half + 2, stride: rect.width / 2 + 5 }];
  };
  const frame = {
    format,
    visibleRect,
    displayWidth: display?.width ?? visibleRect.width,
    displayHeight: display?.height ?? visibleRect.height,
    colorSpace: { fullRange },
    copies: [],
    allocationSize({ rect }) {
      const last = layoutOf(rect).at(-1);
      return last.offset + last.stride * (rect.height / 2);
    },
    async copyTo(bytes, { rect }) {
      frame.copies.push(rect);
      const layout = layoutOf(rect);
      if (bytes.length < frame.allocationSize({ rect })) throw new Error('buffer too small');
      for (let row = 0; row < rect.height; row++) {
        for (let col = 0; col < rect.width; col++) {
          bytes[layout[0].offset + row * layout[0].stride + col] = at.luma(rect.x + col, rect.y + row);
        }
      }
      for (let row = 0; row < rect.height / 2; row++) {
        for (let pair = 0; pair < rect.width / 2; pair++) {
          const [x, y] = [rect.x + 2 * pair, rect.y + 2 * row];
          if (format === 'NV12') {
            bytes[layout[1].offset + row * layout[1].stride + 2 * pair] = at.u(x, y);
            bytes[layout[1].offset + row * layout[1].stride + 2 * pair + 1] = at.v(x, y);
          } else {
            bytes[layout[1].offset + row * layout[1].stride + pair] = at.u(x, y);
            bytes[layout[2].offset + row * layout[2].stride + pair] = at.v(x, y);
          }
        }
      }
      return layout;
    },
  };
  return frame;
}

const plainImageData = (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) });
const rgbaAt = (pixels, col, row) => [...pixels.data.slice((row * pixels.width + col) * 4, (row * pixels.width + col) * 4 + 4)];

// BT.601 as a canvas converts, each channel clipped.
function canvasRgb(y, u, v, fullRange = false) {
  const [k, black] = fullRange ? [1, 0] : [1.164, 16];
  const [rv, gu, gv, bu] = fullRange ? [1.402, -0.344, -0.714, 1.772] : [1.596, -0.392, -0.813, 2.017];
  const c = (n) => Math.max(0, Math.min(255, n));
  const yy = k * (y - black);
  return [c(yy + rv * (v - 128)), c(yy + gu * (u - 128) + gv * (v - 128)), c(yy + bu * (u - 128))];
}
const expectNear = (got, want) => {
  for (let i = 0; i < 3; i++) expect(Math.abs(got[i] - want[i]), `channel ${i}: ${got} vs ${want}`).toBeLessThanOrEqual(1);
  expect(got[3]).toBe(255);
};

describe('a camera frame\'s pixels', () => {
  it.each([
    ['the whole frame', {}, null, { x: 0, y: 0, width: 64, height: 48 }],
    ['a region with odd edges, widened to even ones', {}, { x: 3, y: 5, width: 10, height: 7 }, { x: 2, y: 4, width: 12, height: 8 }],
    ['a region at the picture\'s edge, kept within it', {}, { x: 50, y: 40, width: 20, height: 20 }, { x: 50, y: 40, width: 14, height: 8 }],
    ['a frame whose picture starts inside its coded area',
      { visibleRect: { x: 4, y: 8, width: 60, height: 40 } }, { x: 10, y: 10, width: 8, height: 8 },
      { x: 10, y: 10, width: 8, height: 8 }],
    ['a frame with U and V side by side (NV12)', { format: 'NV12' }, { x: 6, y: 2, width: 20, height: 12 },
      { x: 6, y: 2, width: 20, height: 12 }],
  ])('%s: the pixels of that part, and where it starts', async (_, frameOptions, region, expected) => {
    const frame = fakeFrame(frameOptions);
    const got = await framePixels(frame, region, { makeImageData: plainImageData });
    expect({ x: got.x, y: got.y, width: got.pixels.width, height: got.pixels.height }).toEqual(expected);
    const visible = frame.visibleRect;
    // The copy asked for the part in coded pixels.
    expect(frame.copies).toEqual([{ ...expected, x: visible.x + expected.x, y: visible.y + expected.y }]);
    for (const [col, row] of [[0, 0], [1, 1], [expected.width - 1, 0], [3, expected.height - 1], [expected.width - 1, expected.height - 1]]) {
      const [x, y] = [visible.x + expected.x + col, visible.y + expected.y + row];
      // The colour sample of a pixel is that of its two by two block.
      const [bx, by] = [x - ((x - visible.x - expected.x) % 2), y - ((y - visible.y - expected.y) % 2)];
      expectNear(rgbaAt(got.pixels, col, row), canvasRgb(lumaAt(x, y), uAt(bx, by), vAt(bx, by)));
    }
  });

  it.each([
    ['grey', [126, 128, 128], false, [128, 128, 128]],
    ['black and white of studio range', [16, 128, 128], false, [0, 0, 0]],
    ['white', [235, 128, 128], false, [255, 255, 255]],
    ['a saturated red, its channels clipped', [81, 90, 240], false, canvasRgb(81, 90, 240)],
    ['a saturated blue', [41, 240, 110], false, canvasRgb(41, 240, 110)],
    ['full range taken as it is', [126, 128, 128], true, [126, 126, 126]],
    ['a colour in full range', [100, 60, 200], true, canvasRgb(100, 60, 200, true)],
  ])('converts %s as a canvas does', async (_, [y, u, v], fullRange, want) => {
    const frame = fakeFrame({ fullRange, picture: { luma: () => y, u: () => u, v: () => v } });
    expectNear(rgbaAt((await framePixels(frame, null, { makeImageData: plainImageData })).pixels, 5, 3), want);
  });

  it.each([
    ['I420', {}],
    ['NV12', { format: 'NV12' }],
  ])('answers the grey of the brightness alone for a quick read (%s)', async (_, options) => {
    const frame = fakeFrame(options);
    const got = await framePixels(frame, { x: 3, y: 5, width: 10, height: 7 }, { colour: false, makeImageData: plainImageData });
    expect([got.x, got.y, got.pixels.width]).toEqual([2, 4, 12]);
    for (const [col, row] of [[0, 0], [11, 7], [5, 2]]) {
      const grey = Math.max(0, Math.min(255, Math.round(((lumaAt(2 + col, 4 + row) - 16) * 255) / 219)));
      expectNear(rgbaAt(got.pixels, col, row), [grey, grey, grey]);
    }
  });

  it.each([
    ['a frame in RGB', fakeFrame({ format: 'RGBX' })],
    ['a frame with full colour (I444)', fakeFrame({ format: 'I444' })],
    ['a frame shown scaled', fakeFrame({ display: { width: 128, height: 48 } })],
    ['a frame without a format', fakeFrame({ format: null })],
  ])('leaves %s to the canvas', async (_, frame) => {
    expect(await framePixels(frame, null, { makeImageData: plainImageData })).toBeNull();
    expect(frame.copies).toEqual([]);
  });

  it('answers no part for a region outside the picture', () => {
    expect(copyRect(fakeFrame(), { x: 70, y: 0, width: 10, height: 10 })).toBeNull();
  });
});
