// How the statistics and history figures read on screen.

// Megabytes with exactly one decimal: 3 → "3.0", 1234.56 → "1234.6".
export function formatMb(value) {
  return Number(value).toFixed(1);
}

// The whole history's size for its card: one decimal of a megabyte, and
// for clips too small to reach a tenth "< 0.1", never a bare "0.0" beside
// clips that are there.
export function formatTotalMb(value, records) {
  const text = formatMb(value);
  return records > 0 && Number(value) < 0.05 ? '< 0.1' : text;
}

// A size under a megabyte: one decimal of a megabyte from a tenth up,
// whole kilobytes below (at least 1 KB for anything that is there), so
// that something is never shown as "0 MB".
export function formatSmallMb(mb) {
  if (!(mb > 0)) return '0 MB';
  if (mb >= 0.1) return `${(Math.round(mb * 10) / 10).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(mb * 1024))} KB`;
}
