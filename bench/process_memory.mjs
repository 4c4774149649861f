// Resident memory of a process and of the processes it started, read from
// /proc (the web view's processes are children of the app's host process).
import { readFileSync, readdirSync } from 'node:fs';

export function rssKb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Resident memory split by kind (kB): private and heap pages (anon), mapped
// files, and shared memory (buffers passed between processes).
export function rssPartsKb(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(status.match(new RegExp(`${name}:\\s+(\\d+)`))?.[1] ?? 0);
    return { anon: field('RssAnon'), file: field('RssFile'), shmem: field('RssShmem') };
  } catch {
    return { anon: 0, file: 0, shmem: 0 };
  }
}

export function descendants(pid) {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
      all.push([Number(entry), ppid]);
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (p) => { for (const [c, pp] of all) if (pp === p) { found.push(c); walk(c); } };
  walk(pid);
  return found;
}

// Resident memory in MB: the host and all of its descendants (the web view's
// processes; an ffmpeg that happens to run is left out).
export function memory(hostPid) {
  const host = rssKb(hostPid) / 1024;
  let webView = 0;
  for (const pid of descendants(hostPid)) {
    let comm = '';
    try { comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { /* gone */ }
    if (comm !== 'ffmpeg') webView += rssKb(pid) / 1024;
  }
  return { host, webView, all: host + webView };
}

// Resident memory (MB) of the host and of each of the web view's processes,
// by their type: total, private (anon) and shared memory (shm).
export function perProcess(hostPid) {
  const mb = (kb) => Math.round(kb / 1024);
  const describe = (pid) => {
    const parts = rssPartsKb(pid);
    return `${mb(rssKb(pid))} (anon ${mb(parts.anon)}, shm ${mb(parts.shmem)})`;
  };
  const out = { host: describe(hostPid) };
  for (const pid of descendants(hostPid)) {
    let type = '';
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const sub = cmd.find((a) => a.startsWith('--utility-sub-type='));
      type = (cmd.find((a) => a.startsWith('--type=')) ?? '--type=?').slice(7) + (sub ? `:${sub.slice(19).split('.').pop()}` : '');
    } catch { continue; }
    if (type === '?') continue; // ffmpeg
    out[`${type}/${pid}`] = describe(pid);
  }
  return Object.entries(out).map(([k, v]) => `${k} ${v}`).join('; ');
}

// Least-squares slope of y over x.
export function slope(points) {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p[0], 0) / n;
  const my = points.reduce((s, p) => s + p[1], 0) / n;
  const sxy = points.reduce((s, p) => s + (p[0] - mx) * (p[1] - my), 0);
  const sxx = points.reduce((s, p) => s + (p[0] - mx) ** 2, 0);
  return sxx ? sxy / sxx : 0;
}
