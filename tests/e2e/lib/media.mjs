// Real media files made with ffmpeg for the tests.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';

const run = promisify(execFile);

// A clip as the web view records it: WebM, VP8 video and Opus sound. Made
// once per build folder (VELKOR_E2E_TMP) and reused: encoding is slow on a
// busy machine. Suites run side by side: each writes its own part file and
// the rename puts a whole clip in place.
export async function webmClip({ seconds = 10, size = '640x360' } = {}) {
  const dir = join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-e2e-fixtures');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `clip-${size}-${seconds}s.webm`);
  if (!existsSync(path)) {
    const part = `${path}.${process.pid}.part.webm`;
    await makeWebmClip(part, { seconds, size });
    renameSync(part, path);
  }
  return path;
}

export async function makeWebmClip(path, { seconds = 8, size = '640x360' } = {}) {
  await run('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30`,
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', String(seconds), '-c:v', 'libvpx', '-deadline', 'realtime', '-cpu-used', '16', '-b:v', '1500k',
    '-c:a', 'libopus', path]);
  return path;
}

// A stored clip as the core writes it: MP4 with H.264 and AAC.
export async function makeMp4Clip(path, { seconds = 4 } = {}) {
  await run('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100',
    '-t', String(seconds), '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart', path]);
  return path;
}
