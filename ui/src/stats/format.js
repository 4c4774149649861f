// How the statistics and history figures read on screen.

// Megabytes with exactly one decimal: 3 → "3.0", 1234.56 → "1234.6".
export function formatMb(value) {
  return Number(value).toFixed(1);
}
