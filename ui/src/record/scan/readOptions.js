// What the reader looks for and how hard, shared by the page's reader and the
// benchmark's reference, so both read the same pixels the same way.

// ZXing's common symbologies: QR codes, the 1D codes of parcels and
// products, and the 2D codes of carriers' labels.
export const SCAN_FORMATS = [
  'QRCode', 'Code128', 'Code39', 'Code93', 'EAN8', 'EAN13', 'UPCA', 'UPCE', 'ITF', 'Codabar',
  'DataMatrix', 'PDF417', 'Aztec', 'DataBar', 'DataBarExp',
];

export const READ_OPTIONS = Object.freeze({
  formats: SCAN_FORMATS,
  tryHarder: true,
  tryRotate: true,
  tryInvert: true,
  tryDownscale: true,
  // A label carries up to four codes and the products around it more.
  maxNumberOfSymbols: 8,
});

// During a recording the reader shares the processor with it: one pass, no
// rotated or inverted retries (labels held up to the camera are upright and
// dark on light).
export const QUICK_READ_OPTIONS = Object.freeze({
  ...READ_OPTIONS,
  tryHarder: false,
  tryRotate: false,
  tryInvert: false,
});

// The part of a read result the page uses: the text, the symbology and the
// four corners in pixels of the frame, in the order of the reader.
export function describeCodes(results) {
  return results
    .filter((r) => r.isValid && r.text)
    .map((r) => {
      const p = r.position;
      return {
        text: r.text,
        format: r.format,
        corners: [p.topLeft, p.topRight, p.bottomRight, p.bottomLeft].map((c) => [c.x, c.y]),
      };
    });
}
