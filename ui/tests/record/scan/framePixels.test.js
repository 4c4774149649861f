// A camera frame's brightness as the readers get it: the right pixels of
// the right part of the frame (visible area, odd region edges, padded rows),
// its range stretched as a canvas would, and the frames this path leaves to
// the canvas.
import { describe, expect, it } from 'vitest';
import { brightnessPixels, copyRect } from '../../../src/record/scan/framePixels.js';

// Brightness of the coded picture at (x, y).
const lumaAt = (x, y) => (x * 7 + y * 13) % 256;

// A stand-in VideoFrame whose copies give the brightness plane first, at an
// offset and with rows wider than the picture, as real copies may.
function fakeFrame({
  format = 'I420', visibleRect = { x: 0, y: 0, width: 64, height: 48 }, display = null, fullRange = false,
} = {}) {
  const layoutOf = (rect) => ({ offset: 4, stride: rect.width + 6 });
  const frame = {
    format,
    visibleRect,
    displayWidth: display?.width ?? visibleRect.width,
    displayHeight: display?.height ?? visibleRect.height,
    colorSpace: { fullRange },
    copies: [],
    allocationSize({ rect }) {
      const { offset, stride } = layoutOf(rect);
      return offset + stride * rect.height + rect.width * rect.height; // brightness, then colour
    },
    async copyTo(bytes, { rect }) {
      frame.copies.push(rect);
      const { offset, stride } = layoutOf(rect);
      if (bytes.length < frame.allocationSize({ rect })) throw new Error('buffer too small');
      for (let row = 0; row < rect.height; row++) {
        for (let col = 0; col < rect.width; col++) bytes[offset + row * stride + col] = lumaAt(rect.x + col, rect.y + row);
      }
      return [{ offset, stride }, { offset: offset + stride * rect.height, stride: rect.width / 2 }];
    },
  };
  return frame;
}

const plainImageData = (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) });
const greyAt = (pixels, col, row) => {
  const i = (row * pixels.width + col) * 4;
  const [r, g, b, a] = pixels.data.slice(i, i + 4);
  expect([g, b, a]).toEqual([r, r, 255]);
  return r;
};
const studio = (y) => Math.max(0, Math.min(255, Math.round(((y - 16) * 255) / 219)));

describe('a camera frame\'s brightness', () => {
  it.each([
    ['the whole frame', {}, null, { x: 0, y: 0, width: 64, height: 48 }],
    ['a region with odd edges, widened to even ones', {}, { x: 3, y: 5, width: 10, height: 7 }, { x: 2, y: 4, width: 12, height: 8 }],
    ['a region at the picture\'s edge, kept within it', {}, { x: 50, y: 40, width: 20, height: 20 }, { x: 50, y: 40, width: 14, height: 8 }],
    ['a frame whose picture starts inside its coded area',
      { visibleRect: { x: 4, y: 8, width: 60, height: 40 } }, { x: 10, y: 10, width: 8, height: 8 },
      { x: 10, y: 10, width: 8, height: 8 }],
  ])('%s: the pixels of that part, and where it starts', async (_, frameOptions, region, expected) => {
    const frame = fakeFrame(frameOptions);
    const got = await brightnessPixels(frame, region, plainImageData);
    expect({ x: got.x, y: got.y, width: got.pixels.width, height: got.pixels.height }).toEqual(expected);
    const visible = frame.visibleRect;
    // The copy asked for the part in coded pixels.
    expect(frame.copies).toEqual([{ ...expected, x: visible.x + expected.x, y: visible.y + expected.y }]);
    for (const [col, row] of [[0, 0], [expected.width - 1, 0], [3, expected.height - 1], [expected.width - 1, expected.height - 1]]) {
      const coded = lumaAt(visible.x + expected.x + col, visible.y + expected.y + row);
      expect(greyAt(got.pixels, col, row)).toBe(studio(coded));
    }
  });

  it('stretches studio range to the full range, and takes a full-range frame as it is', async () => {
    expect([16, 126, 235, 0, 255].map(studio)).toEqual([0, 128, 255, 0, 255]);
    const full = await brightnessPixels(fakeFrame({ fullRange: true }), null, plainImageData);
    expect(greyAt(full.pixels, 5, 3)).toBe(lumaAt(5, 3));
  });

  it.each([
    ['a frame in RGB', fakeFrame({ format: 'RGBX' })],
    ['a frame shown scaled', fakeFrame({ display: { width: 128, height: 48 } })],
    ['a frame without a format', fakeFrame({ format: null })],
  ])('leaves %s to the canvas', async (_, frame) => {
    expect(await brightnessPixels(frame, null, plainImageData)).toBeNull();
    expect(frame.copies).toEqual([]);
  });

  it('answers no part for a region outside the picture', () => {
    expect(copyRect(fakeFrame(), { x: 70, y: 0, width: 10, height: 10 })).toBeNull();
  });
});
