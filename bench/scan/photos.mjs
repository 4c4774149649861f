// The photographs of real barcodes in photos/ (see its README), each fitted
// into the camera's 1280x720 picture on the table's colour, with the corner
// mark that tells the benchmark when a picture is on screen.
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { H, W } from './pictures.mjs';

const run = promisify(execFile);
const here = fileURLToPath(new URL('photos/', import.meta.url));

// A text read from a UPC-A or UPC-E counts with or without the leading zero
// of its EAN-13 form (the samples give that form).
export const sameCode = (expected) => (text) => text === expected || `0${text}` === expected;

// Answers [{ png, name, expected }].
export async function preparePhotos(dir) {
  const photos = [];
  for (const file of readdirSync(here).filter((f) => f.endsWith('.webp')).sort()) {
    const name = file.replace(/\.webp$/, '');
    const png = join(dir, `photo-${name}.png`);
    await run('ffmpeg', ['-v', 'error', '-y', '-i', join(here, file), '-vf',
      `scale=${W}:${H}:force_original_aspect_ratio=decrease,pad=${W}:${H}:(ow-iw)/2:(oh-ih)/2:color=0xb59b76,`
      + 'drawbox=x=0:y=0:w=24:h=24:color=black:t=fill', '-frames:v', '1', png]);
    photos.push({ png, name, expected: readFileSync(join(here, `${name}.txt`), 'utf8').trim() });
  }
  return photos;
}
