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
