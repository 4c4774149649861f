// Short sounds for what happened at the station: the packer looks at the
// box, not at the screen. Each kind has its own shape, made with Web Audio
// (no sound files): `playCue(kind)` with kind one of CUE_KINDS.
//
// One sound at a time: a cue asked for while another plays waits for it to
// end; of several that wait, the most urgent one (the latest among equals)
// is kept, so a burst of events never builds up a queue of sounds.

export const DEFAULT_CUE_VOLUME = 70; // the settings' soundVolume, 0 to 100

// Notes are [frequency in Hz, length in ms], played one after the other with
// a short gap. `rank`: which of two waiting cues is kept.
export const CUES = Object.freeze({
  // a rising pair: the camera runs
  started: { wave: 'sine', level: 0.9, rank: 1, notes: [[880, 90], [1320, 140]] },
  // one bright chime: the clip is in the history
  filed: { wave: 'sine', level: 0.9, rank: 2, notes: [[1568, 240]] },
  // a two-tone call, twice: this order was recorded before
  duplicate: { wave: 'triangle', level: 1, rank: 3, notes: [[988, 110], [740, 110], [988, 110], [740, 160]] },
  // a low buzz: the code was not taken
  refused: { wave: 'square', level: 0.35, rank: 3, notes: [[220, 320]] },
  // three falling tones: something needs the packer (save failed, disk, camera)
  error: { wave: 'sawtooth', level: 0.4, rank: 4, notes: [[523, 170], [392, 170], [262, 380]] },
});
export const CUE_KINDS = Object.freeze(Object.keys(CUES));

export const NOTE_GAP_MS = 30;

export function cueLengthMs(kind) {
  const { notes } = CUES[kind];
  return notes.reduce((sum, [, ms]) => sum + ms, 0) + NOTE_GAP_MS * (notes.length - 1);
}

// The audio output: plays one cue at a gain from 0 to 1 and may answer
// { silence, lengthMs }: how to cut it short, and how long it lasts (the
// cue's own length when not said). Web Audio unless a test sets its own.
let audioContext = null;
function webAudioOutput(cue, gain) {
  const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
  if (!Context) return undefined;
  audioContext ??= new Context();
  // A context made before any key press may start suspended.
  if (audioContext.state === 'suspended') audioContext.resume().catch(() => {});
  const ctx = audioContext;
  const master = ctx.createGain();
  master.gain.value = gain * cue.level;
  master.connect(ctx.destination);
  let t = ctx.currentTime + 0.01;
  for (const [frequency, ms] of cue.notes) {
    const end = t + ms / 1000;
    const oscillator = ctx.createOscillator();
    oscillator.type = cue.wave;
    oscillator.frequency.value = frequency;
    // Soft edges: a tone cut at full level clicks.
    const envelope = ctx.createGain();
    envelope.gain.setValueAtTime(0, t);
    envelope.gain.linearRampToValueAtTime(1, t + 0.008);
    envelope.gain.setValueAtTime(1, end - 0.02);
    envelope.gain.linearRampToValueAtTime(0, end);
    oscillator.connect(envelope).connect(master);
    oscillator.start(t);
    oscillator.stop(end);
    t = end + NOTE_GAP_MS / 1000;
  }
  return { silence: () => master.disconnect() };
}

let output = webAudioOutput;
let config = { enabled: true, volume: DEFAULT_CUE_VOLUME };
let playing = null; // { kind, silence, timer }
let waiting = null; // the kind that plays when this one ends

// Replaces the audio output (tests); answers the one it replaced.
export function setCueOutput(next) {
  const previous = output;
  stopCues();
  output = next ?? webAudioOutput;
  return previous;
}

// The settings' switch and volume. Switching off silences a cue under way.
export function configureCues({ enabled, volume }) {
  config = { enabled: enabled !== false, volume: Number.isFinite(volume) ? volume : DEFAULT_CUE_VOLUME };
  if (!config.enabled) stopCues();
}

export function stopCues() {
  if (playing) {
    clearTimeout(playing.timer);
    silence(playing);
  }
  playing = null;
  waiting = null;
}

function silence(cue) {
  try {
    cue.silence?.();
  } catch {
    // a sound that cannot be stopped ends by itself
  }
}

const gainOf = (volume) => Math.min(Math.max(volume, 0), 100) / 100;

function start(kind, volume) {
  let sound;
  try {
    sound = output(CUES[kind], gainOf(volume), kind);
  } catch {
    // no sound device: the screen's message still says what happened
  }
  const lengthMs = sound?.lengthMs ?? cueLengthMs(kind);
  playing = { kind, silence: sound?.silence, timer: setTimeout(ended, lengthMs) };
}

function ended() {
  playing = null;
  const next = waiting;
  waiting = null;
  if (next && config.enabled) start(next, config.volume);
}

// Plays the cue of an event unless the sounds are off. Never throws: a
// sound is never what makes a save or a start fail.
export function playCue(kind) {
  if (!Object.hasOwn(CUES, kind) || !config.enabled || gainOf(config.volume) === 0) return;
  if (!playing) {
    start(kind, config.volume);
    return;
  }
  if (playing.kind === kind && waiting === null) return; // the same sound is already heard
  if (waiting === null || CUES[kind].rank >= CUES[waiting].rank) waiting = kind;
}

// Plays a cue at a volume whatever the switch says (the Settings screen's
// trial of a volume not saved yet); it cuts a cue under way.
export function tryCue(kind, volume) {
  if (!Object.hasOwn(CUES, kind)) return;
  stopCues();
  start(kind, volume);
}
