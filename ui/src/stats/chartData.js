// What the Dashboard's charts draw, from the `charts` of dashboard_stats:
// the core lists only the days, hours and packers that have clips; here
// every day and hour of the range gets its bar, empty ones at 0.

const DAY_MS = 86_400_000;
const OTHERS_LABEL = 'อื่น ๆ';
export const UNNAMED_PACKER = 'ไม่ระบุ';

// "2025-01-31" → a UTC midnight, so that adding days never meets a
// daylight-saving change; null when the text is not a date.
function dayTime(day) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day ?? '');
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

function dayText(time) {
  return new Date(time).toISOString().slice(0, 10);
}

const shortDate = new Intl.DateTimeFormat('th-TH', { day: 'numeric', month: 'short', timeZone: 'UTC' });
const longDate = new Intl.DateTimeFormat('th-TH', { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' });

// The `days` days that end on `charts.today`, oldest first, each
// { key, axis (day of the month), name (Thai date), count, isToday }.
export function daySeries(charts, days) {
  const today = dayTime(charts?.today);
  if (today === null) return [];
  const counts = new Map((charts.days ?? []).map((d) => [d.label, d.count]));
  const bars = [];
  for (let back = days - 1; back >= 0; back -= 1) {
    const time = today - back * DAY_MS;
    const key = dayText(time);
    bars.push({
      key,
      axis: String(new Date(time).getUTCDate()),
      name: back === 0 ? `วันนี้ (${shortDate.format(time)})` : longDate.format(time),
      count: counts.get(key) ?? 0,
      isToday: back === 0,
      // The first of a month, and the first bar, name their month.
      startsMonth: back === days - 1 || new Date(time).getUTCDate() === 1,
      month: shortDate.format(time).replace(/^\d+\s*/, ''),
    });
  }
  return bars;
}

// Today's 24 hours, each { key "09", axis "9", name "09:00–09:59", count }.
export function hourSeries(charts) {
  if (dayTime(charts?.today) === null) return [];
  const counts = new Map((charts.hours ?? []).map((h) => [h.label, h.count]));
  return Array.from({ length: 24 }, (_, hour) => {
    const key = String(hour).padStart(2, '0');
    return { key, axis: String(hour), name: `${key}:00–${key}:59 น.`, count: counts.get(key) ?? 0, isToday: false };
  });
}

// The packers busiest first (as the core sends them), the first `shown`
// of them by name and the rest together as "อื่น ๆ".
export function packerSeries(rows, shown = 8) {
  const list = (rows ?? []).filter((r) => r.count > 0);
  const bars = list.slice(0, list.length > shown + 1 ? shown : list.length)
    .map((r, i) => ({ key: `p${i}`, name: r.label === '' ? UNNAMED_PACKER : r.label, count: r.count }));
  const rest = list.slice(bars.length);
  if (rest.length > 0) {
    bars.push({
      key: 'others',
      name: `${OTHERS_LABEL} (${rest.length} คน)`,
      count: rest.reduce((sum, r) => sum + r.count, 0),
    });
  }
  return bars;
}

export function seriesTotal(bars) {
  return bars.reduce((sum, b) => sum + b.count, 0);
}

export function clipsText(count) {
  return `${count.toLocaleString('th-TH')} คลิป`;
}
