// CPU time of a process and of the processes it started, read from /proc in
// clock ticks (100 a second): its own, and that of its children it has
// reaped (an ffmpeg that has ended counts in the app's host process).
import { readFileSync } from 'node:fs';
import { descendants } from './process_memory.mjs';

export const TICKS_PER_SECOND = 100;

function statFields(pid) {
  return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ').map(Number);
}

// utime + stime (+ cutime + cstime with `reaped`), or 0 for a process gone.
export function ticksOf(pid, { reaped = true } = {}) {
  try {
    const f = statFields(pid);
    return f[11] + f[12] + (reaped ? f[13] + f[14] : 0);
  } catch {
    return 0;
  }
}

// What the children of `pid` that have ended took.
export function reapedTicks(pid) {
  try {
    const f = statFields(pid);
    return f[13] + f[14];
  } catch {
    return 0;
  }
}

// The app's host and every process below it.
export const appTicks = (host) => [host, ...descendants(host)].reduce((sum, pid) => sum + ticksOf(pid), 0);
