// The watch of the recording camera's picture on sampled frames: black and
// nearly black pictures are dark, a picture that repeats itself or stops
// coming is frozen, and dim or noisy pictures of a live camera are neither.
import { describe, expect, it } from 'vitest';
import {
  PICTURE_FAULT_AFTER_MS, SAMPLE_HEIGHT, SAMPLE_INTERVAL_MS, SAMPLE_WIDTH, createPictureWatch,
} from '../../src/record/pictureWatch.js';

const PIXELS = SAMPLE_WIDTH * SAMPLE_HEIGHT;

// A seeded random source, so that every run sees the same frames.
function random(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

// An RGBA sample whose pixel i has the grey level level(i).
function frameOf(level) {
  const rgba = new Uint8ClampedArray(PIXELS * 4);
  for (let i = 0; i < PIXELS; i += 1) {
    const v = Math.max(0, Math.min(255, Math.round(level(i))));
    rgba.set([v, v, v, 255], i * 4);
  }
  return rgba;
}

// A packing table: shapes and edges across the picture.
const scene = (i) => 60 + ((i % SAMPLE_WIDTH) * 5) % 120 + (Math.floor(i / SAMPLE_WIDTH) % 3) * 20;

// Frame n of each kind of camera picture.
const PICTURES = {
  'black': () => frameOf(() => 0),
  'nearly black': (n, rnd) => frameOf(() => 4 + rnd() * 22),
  'black with a faint glow in a corner': (n, rnd) => frameOf((i) => (i < 8 ? 60 : rnd() * 12)),
  'dim but real': (n, rnd) => frameOf((i) => scene(i) * 0.35 + rnd() * 6),
  'frozen': () => frameOf(scene),
  'noisy but live': (n, rnd) => frameOf((i) => scene(i) + (rnd() - 0.5) * 14),
  'live with a moving box': (n) => frameOf((i) => (Math.abs((i % SAMPLE_WIDTH) - (n % SAMPLE_WIDTH)) < 3 ? 30 : scene(i))),
};

// Feeds `seconds` of 30 fps frames of one kind through see(), sampled as the
// watch chooses; answers the faults it reported, in order.
function run(kind, seconds, { watch, clock, changes } = setUp()) {
  const rnd = random(7);
  const frames = Math.round(seconds * 30);
  for (let n = 0; n < frames; n += 1) {
    clock.t += 1000 / 30;
    watch.see(PICTURES[kind](n, rnd));
    watch.check();
  }
  return { watch, clock, changes };
}

function setUp() {
  const clock = { t: 0 };
  const changes = [];
  const watch = createPictureWatch({ now: () => clock.t, sample: (frame) => frame, onChange: (f) => changes.push([f, clock.t]) });
  return { watch, clock, changes };
}

describe('the picture of a recording', () => {
  it.each([
    ['black', 'dark'],
    ['nearly black', 'dark'],
    ['black with a faint glow in a corner', 'dark'],
    ['dim but real', null],
    ['frozen', 'frozen'],
    ['noisy but live', null],
    ['live with a moving box', null],
  ])('%s: %s', (kind, fault) => {
    const { watch, changes } = run(kind, 4);
    expect(watch.fault).toBe(fault);
    expect(changes.map(([f]) => f)).toEqual(fault ? [fault] : []);
    if (fault) {
      // Reported once it has lasted 2 s, counted from its first frame.
      const [, at] = changes[0];
      expect(at).toBeGreaterThan(PICTURE_FAULT_AFTER_MS);
      expect(at).toBeLessThanOrEqual(PICTURE_FAULT_AFTER_MS + 2 * SAMPLE_INTERVAL_MS);
      expect(watch.faultMs()).toBeGreaterThan(3500);
    } else {
      expect(watch.faultMs()).toBe(0);
    }
  });

  it('a short blackout is not reported; a long one is, and ends by itself when the picture is back', () => {
    const setup = setUp();
    run('noisy but live', 1, setup);
    run('black', 1.5, setup);
    run('noisy but live', 1, setup);
    expect(setup.changes).toEqual([]);
    run('black', 3, setup);
    run('noisy but live', 1, setup);
    expect(setup.changes.map(([f]) => f)).toEqual(['dark', null]);
    expect(setup.watch.faultMs()).toBeGreaterThan(2900);
    expect(setup.watch.faultMs()).toBeLessThan(3300);
  });

  it('frames that stop coming are frozen after 2 s, from the last frame, until the next one', () => {
    const setup = setUp();
    run('noisy but live', 1, setup);
    const lastFrame = setup.clock.t;
    for (let step = 0; step < 12; step += 1) {
      setup.clock.t += SAMPLE_INTERVAL_MS;
      setup.watch.check();
    }
    expect(setup.watch.fault).toBe('frozen');
    expect(setup.changes[0][1] - lastFrame).toBeGreaterThan(PICTURE_FAULT_AFTER_MS);
    run('noisy but live', 0.5, setup);
    expect(setup.watch.fault).toBe(null);
    expect(setup.watch.faultMs()).toBeCloseTo(12 * SAMPLE_INTERVAL_MS + 1000 / 30, 0);
  });

  it('samples a few times a second, whatever the camera frame rate', () => {
    const clock = { t: 0 };
    let samples = 0;
    const watch = createPictureWatch({ now: () => clock.t, sample: (frame) => { samples += 1; return frame; } });
    const frame = PICTURES['noisy but live'](0, random(1));
    for (let n = 0; n < 60; n += 1) {
      clock.t += 1000 / 60;
      watch.see(frame);
    }
    expect(samples).toBe(4);
  });
});
