// Pure rules of the Settings screen's form: when the working copy counts as
// changed, how number boxes turn their text into a value, and the fixed
// choices of the lists.

// The working copy is dirty when its JSON text differs from the saved
// settings' text; both come from the same object, so their keys share an order.
export function isDirty(working, saved) {
  return JSON.stringify(working) !== JSON.stringify(saved);
}

// A number box writes the numeric value of its text; empty text gives 0.
// Nothing else is checked here: the core decides what a save accepts.
export function numberFromText(text) {
  const trimmed = String(text).trim();
  return trimmed === '' ? 0 : Number(trimmed);
}

export const VIDEO_WIDTHS = [
  { value: 640, label: '480p (เบาที่สุด)' },
  { value: 1280, label: '720p (แนะนำ)' },
  { value: 1920, label: '1080p (คมชัด)' },
];

export const VIDEO_BITRATES = [
  { value: 0, label: 'Auto' },
  { value: 1500, label: 'Small file - 1.5 Mbps' },
  { value: 3000, label: 'Standard - 3 Mbps' },
  { value: 6000, label: 'Sharp - 6 Mbps' },
  { value: 10000, label: 'High - 10 Mbps' },
];

// The custom bit-rate box shows the chosen rate, or 3000 while it is "Auto".
export function customBitrateShown(kbps) {
  return kbps > 0 ? kbps : 3000;
}
