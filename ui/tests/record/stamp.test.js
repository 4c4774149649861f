import { describe, expect, it } from 'vitest';
import {
  createStampPainter, drawStamp, formatStampTime, stampMeasures, stampRegions,
} from '../../src/record/stamp.js';

// A 2D context that writes down what is drawn with which state.
function recordingContext() {
  const calls = [];
  const ctx = {
    calls,
    fillStyle: '', font: '', textAlign: 'start', textBaseline: 'alphabetic',
    createLinearGradient: (x0, y0, x1, y1) => {
      const g = { x0, y0, x1, y1, stops: [] };
      g.addColorStop = (at, colour) => g.stops.push([at, colour]);
      return g;
    },
    fillRect: (...a) => calls.push({ op: 'fillRect', a, fillStyle: ctx.fillStyle }),
    fillText: (text, x, y) => calls.push({
      op: 'fillText', text, x, y, font: ctx.font, fillStyle: ctx.fillStyle, align: ctx.textAlign, baseline: ctx.textBaseline,
    }),
    beginPath: () => {},
    arc: (...a) => calls.push({ op: 'arc', a }),
    fill: () => calls.push({ op: 'fill', fillStyle: ctx.fillStyle }),
    clearRect: () => {},
    drawImage: (...a) => calls.push({ op: 'drawImage', a }),
  };
  return ctx;
}

const when = new Date(2024, 2, 5, 9, 7, 3);

describe('caption measures', () => {
  it.each([
    // W, H, second line, m, F1, F2, c, band height, first line above the bottom, badge h
    [1280, 720, true, 26, 36, 23, 116.2, 162.68, 63.3, 28],
    [1280, 720, false, 26, 36, 23, 77.6, 108.64, 44, 28],
    [640, 360, true, 13, 18, 13, 59.6, 83.44, 32.4, 14],
    [640, 360, false, 13, 18, 13, 38.8, 54.32, 22, 14],
    [320, 180, false, 6, 16, 13, 25.6, 35.84, 14, 14], // the minimum font sizes
  ])('W = %i, H = %i, second line %s', (W, H, second, m, F1, F2, c, band, above, h) => {
    const s = stampMeasures(W, H, second);
    expect({ m: s.m, F1: s.F1, F2: s.F2, h: s.h }).toEqual({ m, F1, F2, h });
    expect(s.c).toBeCloseTo(c, 9);
    expect(s.bandHeight).toBeCloseTo(band, 9);
    expect(H - s.y1).toBeCloseTo(above, 9);
  });
});

describe('drawStamp', () => {
  it('draws band, both lines and the REC badge at W = 1280 with store name and note', () => {
    const ctx = recordingContext();
    drawStamp(ctx, 1280, 720, 'SO-12345', '  ร้านดี ', ' แตกง่าย ', when);
    const [band, order, clock, second, arc, dot, rec] = ctx.calls.filter((c) => c.op !== 'fill' || c.fillStyle === '#ef4444');

    expect(band.a[0]).toBe(0);
    expect(band.a[1]).toBeCloseTo(720 - 162.68, 9);
    expect(band.a[2]).toBe(1280);
    expect(band.a[1] + band.a[3]).toBeCloseTo(720, 9);
    expect(band.fillStyle.y0).toBeCloseTo(720 - 162.68, 9);
    expect(band.fillStyle.y1).toBe(720);
    expect(band.fillStyle.stops).toEqual([[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,0.65)']]);

    expect(order).toMatchObject({ text: 'ORDER: SO-12345', x: 26, align: 'left', baseline: 'middle', fillStyle: '#ffffff' });
    expect(order.font).toBe('600 36px "Segoe UI", Sarabun, system-ui, sans-serif');
    expect(order.y).toBeCloseTo(720 - 63.3, 9);
    expect(clock).toMatchObject({ text: '05/03/2024 09:07:03', x: 1280 - 26, align: 'right', y: order.y });

    expect(second).toMatchObject({ text: 'ร้านดี · แตกง่าย', x: 26, align: 'left', fillStyle: 'rgba(255,255,255,0.9)' });
    expect(second.font).toBe('500 23px "Segoe UI", Sarabun, system-ui, sans-serif');
    expect(second.y).toBeCloseTo(order.y + 0.82 * 36, 9);

    expect(arc.a.slice(0, 3)).toEqual([26 + 14, 26 + 0.6 * 28, 14]);
    expect(dot.fillStyle).toBe('#ef4444');
    expect(rec).toMatchObject({ text: 'REC', x: 26 + 1.3 * 28, y: 26 + 0.6 * 28, align: 'left', baseline: 'middle', fillStyle: '#ffffff' });
    expect(rec.font).toBe('700 28px "Segoe UI", system-ui, sans-serif');
  });

  it.each([
    ['both blank', '  ', '', null],
    ['only a note', '', 'ระวังแตก', 'ระวังแตก'],
    ['only a store name', 'ร้าน', ' ', 'ร้าน'],
  ])('second line with %s', (_, store, note, expected) => {
    const ctx = recordingContext();
    drawStamp(ctx, 640, 360, 'A', store, note, when);
    const texts = ctx.calls.filter((c) => c.op === 'fillText').map((c) => c.text);
    expect(texts).toEqual(['ORDER: A', '05/03/2024 09:07:03', ...(expected ? [expected] : []), 'REC']);
    const band = ctx.calls.find((c) => c.op === 'fillRect');
    expect(band.a[3]).toBeCloseTo(expected ? 83.44 : 54.32, 9);
  });
});

describe('formatStampTime', () => {
  it.each([
    [new Date(2024, 2, 5, 9, 7, 3), '05/03/2024 09:07:03'],
    [new Date(2025, 11, 31, 23, 59, 59), '31/12/2025 23:59:59'],
    [new Date(2026, 0, 1, 0, 0, 0), '01/01/2026 00:00:00'],
  ])('%s', (date, text) => expect(formatStampTime(date)).toBe(text));
});

describe('createStampPainter', () => {
  it('redraws the caption layer only when the clock text changes and copies only band and badge', () => {
    const layers = [];
    const makeCanvas = (w, h) => {
      const c = { width: w, height: h, ctx: recordingContext() };
      c.getContext = () => c.ctx;
      layers.push(c);
      return c;
    };
    const paint = createStampPainter(1280, 720, 'SO-1', '', '', makeCanvas);
    const frame = recordingContext();
    paint(frame, new Date(2024, 2, 5, 9, 7, 3, 10));
    paint(frame, new Date(2024, 2, 5, 9, 7, 3, 900));
    paint(frame, new Date(2024, 2, 5, 9, 7, 4, 0));
    const layer = layers[0].ctx.calls.filter((c) => c.op === 'fillText').map((c) => c.text);
    expect(layer.filter((t) => t.includes('/'))).toEqual(['05/03/2024 09:07:03', '05/03/2024 09:07:04']);
    const copies = frame.calls.filter((c) => c.op === 'drawImage');
    expect(copies).toHaveLength(6);
    const bandTop = Math.floor(720 - 108.64) & ~1; // even, for subsampled chroma
    expect(copies[0].a.slice(1)).toEqual([0, bandTop, 1280, 720 - bandTop, 0, bandTop, 1280, 720 - bandTop]);
    expect(copies[1].a[1]).toBe(0);
    expect(copies[1].a[2]).toBe(0);
  });
});

describe('stampRegions', () => {
  it.each([
    // W, H, second line, regions
    [1280, 720, true, [{ x: 0, y: 556, w: 1280, h: 164 }, { x: 0, y: 0, w: 148, h: 64 }]],
    [1280, 720, false, [{ x: 0, y: 610, w: 1280, h: 110 }, { x: 0, y: 0, w: 148, h: 64 }]],
    [641, 361, true, [{ x: 0, y: 276, w: 641, h: 85 }, { x: 0, y: 0, w: 74, h: 32 }]],
    [320, 60, true, [{ x: 0, y: 0, w: 320, h: 60 }]], // band and badge meet: the whole frame
  ])('W = %i, H = %i, second line %s', (W, H, second, regions) => {
    expect(stampRegions(W, H, second)).toEqual(regions);
  });

  it('covers every pixel the caption draws on', () => {
    const s = stampMeasures(1280, 720, true);
    const [band, badge] = stampRegions(1280, 720, true);
    expect(band.y).toBeLessThanOrEqual(s.bandTop);
    expect(band.y + band.h).toBe(720);
    expect(badge.w).toBeGreaterThanOrEqual(s.badge.textX + 3 * s.h);
    expect(badge.h).toBeGreaterThanOrEqual(s.badge.cy + s.h * 0.7);
  });
});
