// The text of a failure as the page shows it after its own Thai prefix: the
// shell and the core reject with a text, the page's own steps with an Error.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
