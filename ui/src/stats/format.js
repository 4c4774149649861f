// How the statistics and history figures read on screen.

// Megabytes with exactly one decimal: 3 → "3.0", 1234.56 → "1234.6".
export function formatMb(value) {
  return Number(value).toFixed(1);
}

// The text of a failure, whether the shell rejected with a text or an Error.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
