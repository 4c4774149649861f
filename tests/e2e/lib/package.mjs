// The Debian package of the build under test: made with cpack from the
// build folder of VELKOR_EXE (nothing is compiled again), checked with
// lintian and dpkg-deb, installed and removed with apt-get on this machine.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { promisify } from 'node:util';
import { executable } from './app.mjs';

const run = promisify(execFile);
export const PACKAGE = 'velkor';

export async function sh(program, args, options = {}) {
  return run(program, args, { maxBuffer: 64 << 20, ...options });
}

// Why this machine cannot take the package test, or null when it can: the
// test installs system-wide, so it needs root, apt-get, and no velkor
// package installed by someone else.
export async function packageTestRefusal() {
  if (process.getuid() !== 0) return 'needs root to install the package';
  if (await installedVersion()) return `the package ${PACKAGE} is already installed on this machine`;
  return null;
}

// The version of the installed package, or '' when it is not installed.
export async function installedVersion() {
  try {
    const { stdout } = await sh('dpkg-query', ['--show', '--showformat=${Status}|${Version}', PACKAGE]);
    const [status, version] = stdout.split('|');
    return status === 'install ok installed' ? version : '';
  } catch {
    return '';
  }
}

// Runs cpack on the build of VELKOR_EXE; answers the .deb's path.
export async function buildPackage(outDir) {
  const buildDir = dirname(executable());
  await sh('cpack', ['-G', 'DEB', '--config', join(buildDir, 'CPackConfig.cmake'), '-B', outDir]);
  const debs = readdirSync(outDir).filter((f) => /^velkor_.*_amd64\.deb$/.test(f));
  if (debs.length !== 1) throw new Error(`cpack made ${debs.join(', ') || 'no package'} in ${outDir}`);
  return join(outDir, debs[0]);
}

// The package `deb` again with `program` as /usr/bin/velkor and `version` as
// its version: the update test's releases, otherwise the same package.
export async function repackage(deb, program, version, outDir) {
  const tree = join(outDir, 'tree');
  mkdirSync(outDir, { recursive: true });
  await sh('dpkg-deb', ['--raw-extract', deb, tree]);
  copyFileSync(program, join(tree, 'usr/bin/velkor'));
  await sh('strip', ['--strip-unneeded', '--remove-section=.comment', '--remove-section=.note', join(tree, 'usr/bin/velkor')]);
  const control = join(tree, 'DEBIAN/control');
  writeFileSync(control, readFileSync(control, 'utf8').replace(/^Version: .*$/m, `Version: ${version}`));
  const files = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const path = join(d, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(relative(tree, path));
    }
  };
  walk(join(tree, 'usr'));
  const { stdout } = await sh('md5sum', files, { cwd: tree });
  writeFileSync(join(tree, 'DEBIAN/md5sums'), stdout);
  const out = join(outDir, `velkor_${version}_amd64.deb`);
  await sh('dpkg-deb', ['--root-owner-group', '-Zxz', '--build', tree, out]);
  return { deb: out, program: join(tree, 'usr/bin/velkor') };
}

// apt-get install of a local package file, as a shop would type it.
export async function aptInstall(deb) {
  return sh('apt-get', ['install', '--yes', `./${deb.split('/').pop()}`], {
    cwd: dirname(deb),
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });
}

export async function aptRemove() {
  return sh('apt-get', ['remove', '--yes', PACKAGE], { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
}

// Every file under `dir` with its SHA-256, by relative path.
export function snapshot(dir) {
  const files = {};
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const path = join(d, name);
      const st = statSync(path);
      if (st.isDirectory()) walk(path);
      else files[relative(dir, path)] = createHash('sha256').update(readFileSync(path)).digest('hex');
    }
  };
  walk(dir);
  return files;
}

// The Exec line of an installed .desktop entry as a program and arguments,
// without the field codes (%f, %U, ...) that a launcher fills in.
export function desktopExec(desktopFile) {
  const line = readFileSync(desktopFile, 'utf8').split('\n').find((l) => l.startsWith('Exec='));
  if (!line) throw new Error(`${desktopFile} has no Exec line`);
  return line.slice('Exec='.length).trim().split(/\s+/).filter((a) => !/^%[a-zA-Z]$/.test(a));
}
