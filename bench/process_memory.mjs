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
