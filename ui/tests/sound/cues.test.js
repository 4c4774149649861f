// The station's sounds: one at a time, the most urgent of those waiting
// kept, the switch and the volume, and the Web Audio output they go to.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CUES, CUE_KINDS, DEFAULT_CUE_VOLUME, configureCues, cueLengthMs, playCue, setCueOutput, stopCues, tryCue,
} from '../../src/sound/cues.js';

let heard;
beforeEach(() => {
  vi.useFakeTimers();
  heard = [];
  setCueOutput((cue, gain, kind) => { heard.push([kind, gain]); });
  configureCues({ enabled: true, volume: DEFAULT_CUE_VOLUME });
});
afterEach(() => {
  setCueOutput(null);
  vi.useRealTimers();
});

const kinds = () => heard.map(([kind]) => kind);

describe('the cues', () => {
  it('are the five kinds, each with a shape of its own, all short', () => {
    expect(CUE_KINDS).toEqual(['started', 'filed', 'duplicate', 'refused', 'error']);
    const shapes = CUE_KINDS.map((k) => JSON.stringify([CUES[k].wave, CUES[k].notes]));
    expect(new Set(shapes).size).toBe(CUE_KINDS.length);
    for (const kind of CUE_KINDS) expect(cueLengthMs(kind)).toBeLessThanOrEqual(800);
  });

  it('play one at a time: a cue asked for during another waits for its end', () => {
    playCue('duplicate');
    playCue('started');
    expect(kinds()).toEqual(['duplicate']);
    vi.advanceTimersByTime(cueLengthMs('duplicate') - 1);
    expect(kinds()).toEqual(['duplicate']);
    vi.advanceTimersByTime(1);
    expect(kinds()).toEqual(['duplicate', 'started']);
  });

  it('keep the most urgent of those waiting, and never repeat the one being heard', () => {
    playCue('started');
    playCue('started');
    playCue('error');
    playCue('filed');
    playCue('refused');
    vi.advanceTimersByTime(5000);
    expect(kinds()).toEqual(['started', 'error']);
  });

  it('are silent when switched off, and switching off cuts the one being heard', () => {
    const silence = vi.fn();
    setCueOutput((cue, gain, kind) => { heard.push([kind, gain]); return { silence }; });
    playCue('error');
    playCue('filed');
    configureCues({ enabled: false, volume: 70 });
    expect(silence).toHaveBeenCalledTimes(1);
    for (const kind of CUE_KINDS) playCue(kind);
    vi.advanceTimersByTime(5000);
    expect(kinds()).toEqual(['error']);
  });

  it.each([
    [70, 0.7], [100, 1], [250, 1], [5, 0.05],
  ])('play at volume %s as a gain of %s', (volume, gain) => {
    configureCues({ enabled: true, volume });
    playCue('filed');
    expect(heard).toEqual([['filed', gain]]);
  });

  it('play nothing at volume 0, for an unknown kind, or when the output fails', () => {
    configureCues({ enabled: true, volume: 0 });
    playCue('filed');
    configureCues({ enabled: true, volume: 70 });
    playCue('beep');
    expect(heard).toEqual([]);
    setCueOutput(() => { throw new Error('no sound device'); });
    expect(() => playCue('error')).not.toThrow();
  });

  it('can be tried at an unsaved volume whatever the switch says', () => {
    configureCues({ enabled: false, volume: 70 });
    tryCue('filed', 40);
    expect(heard).toEqual([['filed', 0.4]]);
    stopCues();
  });
});

describe('the Web Audio output', () => {
  // A recording stand-in for the web view's AudioContext.
  class FakeAudioContext {
    constructor() {
      this.state = 'suspended';
      this.currentTime = 2;
      this.destination = { name: 'speakers' };
      this.oscillators = [];
      this.resume = vi.fn(async () => { this.state = 'running'; });
      FakeAudioContext.made.push(this);
    }

    createGain() {
      const node = {
        gain: { value: 1, setValueAtTime: vi.fn(), linearRampToValueAtTime: vi.fn() },
        connect: vi.fn((to) => { node.to = to; return to; }),
        disconnect: vi.fn(),
      };
      return node;
    }

    createOscillator() {
      const osc = {
        type: '', frequency: { value: 0 },
        connect: vi.fn((to) => { osc.to = to; return to; }),
        start: vi.fn((t) => { osc.startAt = t; }),
        stop: vi.fn((t) => { osc.stopAt = t; }),
      };
      this.oscillators.push(osc);
      return osc;
    }
  }
  FakeAudioContext.made = [];

  beforeEach(() => {
    setCueOutput(null); // the real output
    globalThis.AudioContext = FakeAudioContext;
  });
  afterEach(() => {
    delete globalThis.AudioContext;
    stopCues();
  });

  it('plays each note of a cue in turn at the volume, into one context that it wakes', () => {
    configureCues({ enabled: true, volume: 50 });
    playCue('error');
    const [ctx] = FakeAudioContext.made.slice(-1);
    expect(ctx.resume).toHaveBeenCalled();
    const { notes, wave, level } = CUES.error;
    expect(ctx.oscillators.map((o) => [o.type, o.frequency.value])).toEqual(notes.map(([f]) => [wave, f]));
    const master = ctx.oscillators[0].to.to;
    expect(master.gain.value).toBeCloseTo(0.5 * level);
    expect(master.to).toBe(ctx.destination);
    const span = ctx.oscillators.at(-1).stopAt - ctx.oscillators[0].startAt;
    expect(span * 1000).toBeCloseTo(cueLengthMs('error'));
    vi.advanceTimersByTime(cueLengthMs('error'));
    playCue('filed');
    expect(FakeAudioContext.made.at(-1)).toBe(ctx);
  });
});
