// `started_at` (a date-time with its UTC offset) as the Thai locale shows it,
// in the web view's local time.
export function thaiDateTime(startedAt) {
  return new Date(startedAt).toLocaleString('th-TH');
}
