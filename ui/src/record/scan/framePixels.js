// The pixels the readers take from a camera's VideoFrame: its brightness
// plane copied out of the frame (VideoFrame.copyTo) and spread into grey RGBA.
// Both readers look only at brightness, and drawing the frame on a canvas
// instead cost over 100 ms on the first frame a newly opened camera gives
// (the frame's colour conversion set up anew), where the copy takes about
// 10 ms for a whole 1280x720 frame.

// Formats whose first plane is the brightness, one byte a pixel.
const BRIGHTNESS_FIRST = new Set(['I420', 'I420A', 'I422', 'I444', 'NV12']);

// Grey RGBA words (little-endian: R, G, B, A) for each brightness value.
// Studio range (16-235, most cameras) is stretched to 0-255, as the canvas's
// conversion to RGB does; a full-range frame is taken as it is.
function greyTable(fullRange) {
  const table = new Uint32Array(256);
  for (let y = 0; y < 256; y++) {
    const v = fullRange ? y : Math.max(0, Math.min(255, Math.round(((y - 16) * 255) / 219)));
    table[y] = (0xff000000 | (v << 16) | (v << 8) | v) >>> 0;
  }
  return table;
}
const STUDIO_GREY = greyTable(false);
const FULL_GREY = greyTable(true);

const even = (n) => n - (n % 2);

// The part of `frame` to copy: `region` ({ x, y, width, height } in the
// frame's pixels) or the whole picture, widened to even edges (the colour
// planes are half size) and kept within the picture. Null when the frame's
// shown size differs from its pixels (a scaled frame: the canvas path).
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

// Answers { pixels (ImageData), x, y }: the grey pixels of `region` of the
// frame (or of all of it) and where they start in the frame; null when the
// frame's format or shape is not one this path takes (the caller draws it
// on a canvas instead).
export async function brightnessPixels(frame, region = null, makeImageData = (w, h) => new ImageData(w, h)) {
  if (!BRIGHTNESS_FIRST.has(frame.format)) return null;
  const rect = copyRect(frame, region);
  if (!rect) return null;
  const visible = frame.visibleRect;
  const source = { x: visible.x + rect.x, y: visible.y + rect.y, width: rect.width, height: rect.height };
  const bytes = new Uint8Array(frame.allocationSize({ rect: source }));
  const [plane] = await frame.copyTo(bytes, { rect: source });
  const table = frame.colorSpace?.fullRange ? FULL_GREY : STUDIO_GREY;
  const pixels = makeImageData(rect.width, rect.height);
  const out = new Uint32Array(pixels.data.buffer, pixels.data.byteOffset, rect.width * rect.height);
  for (let row = 0; row < rect.height; row++) {
    const from = plane.offset + row * plane.stride;
    const to = row * rect.width;
    for (let col = 0; col < rect.width; col++) out[to + col] = table[bytes[from + col]];
  }
  return { pixels, x: rect.x, y: rect.y };
}
