// The native demo as the reference: its dialogue text, its recorded frames
// and its recording index, from runs in virtual time (--headless).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { decodePng } from './png.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const nativeBinary = path.resolve(process.env.DEMO_NATIVE || path.join(root, 'build/demo'));
// The data set beside the binary, as the binary itself finds it.
export const nativeData = path.join(path.dirname(nativeBinary), 'data');

// The terminal transcodes code page 437 to UTF-8 only in a UTF-8 locale.
const env = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };

export function checkNative() {
  if (!existsSync(nativeBinary)) throw new Error(`no native demo at ${nativeBinary} (build it, or set DEMO_NATIVE)`);
  if (!existsSync(nativeData)) throw new Error(`no data set beside the native demo: ${nativeData}`);
}

function runSync(args, input, extraEnv = {}) {
  const run = spawnSync(nativeBinary, args, { input, env: { ...env, ...extraEnv }, timeout: 120000, maxBuffer: 1 << 24 });
  if (run.error) throw run.error;
  return { code: run.status, stdout: run.stdout.toString('utf8'), stderr: run.stderr.toString('utf8') };
}

// What the dialogue prints, answered by keys: the whole output of a headless
// run, which prints nothing once the show has begun.
export function nativeDialogue(demoArgs, keys) {
  const run = runSync(['--headless', ...demoArgs], keys);
  if (run.code !== 0) throw new Error(`native dialogue run exited ${run.code}: ${run.stderr}`);
  return run.stdout;
}

// Output and exit code of a headless run on a data directory, answered by keys.
export function nativeEnding(dataDir, keys) {
  return runSync(['--headless', '--data', dataDir], keys);
}

// Output and exit code of a run that fails on its arguments (or, answered
// by keys, on where the show would start).
export function nativeRun(args, keys = '') {
  return runSync(args, keys);
}

export async function tempDir(prefix) {
  return mkdtemp(path.join(os.tmpdir(), prefix));
}

// A copy of the data set with some files replaced: {name: bytes}.
export async function dataWith(dir, replacements) {
  await cp(nativeData, dir, { recursive: true });
  for (const [name, bytes] of Object.entries(replacements)) {
    await writeFile(path.join(dir, name), bytes);
  }
  return dir;
}

// The recording index as the page collects it: the CSV header and rows, each
// with its frame's CRC-32 as a last column. args go on the command line, and
// testKeys is DEMO_TEST_KEYS.
export async function nativeIndex(dataDir = nativeData, { args = [], testKeys } = {}) {
  const dir = await tempDir('demo-index-');
  try {
    const run = runSync(['--headless', '--data', dataDir, '--record-index', dir, ...args], '5',
      testKeys ? { DEMO_TEST_KEYS: testKeys } : {});
    if (run.code !== 0) throw new Error(`native --record-index run exited ${run.code}: ${run.stderr}`);
    const csv = (await readFile(path.join(dir, 'frames.csv'), 'utf8')).trimEnd().split('\n');
    const crcs = (await readFile(path.join(dir, 'frames.crc32'), 'utf8')).trimEnd().split('\n');
    if (csv.length !== crcs.length + 1) throw new Error(`${csv.length - 1} index rows but ${crcs.length} CRCs`);
    return [csv[0] + ',crc32', ...csv.slice(1).map((row, i) => row + ',' + crcs[i])];
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// The frame that scene 1 shows longest: its still picture.
export function stillOfFirstScene(index) {
  let best = { frame: -1, length: 0 };
  let run = { frame: -1, length: 0, crc: '' };
  for (const row of index.slice(1)) {
    const [frame, , scene, , , , crc] = row.split(',');
    if (scene !== '1') continue;
    if (crc === run.crc) run.length++;
    else run = { frame: Number(frame), length: 1, crc };
    if (run.length > best.length) best = { ...run };
  }
  if (best.frame < 0) throw new Error('the native index has no scene 1');
  return best;
}

// One frame of a native --record run, as RGBA; the run is stopped once the
// frame after it is written, which means the frame itself is complete.
export async function nativeFrame(frame, dataDir = nativeData) {
  const dir = await tempDir('demo-record-');
  const name = (n) => path.join(dir, 'frames', String(n).padStart(6, '0') + '.png');
  const child = spawn(nativeBinary, ['--headless', '--data', dataDir, '--record', dir], { env, stdio: ['pipe', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdin.end('5');
  const ended = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  const deadline = Date.now() + 120000;
  try {
    for (;;) {
      if (existsSync(name(frame + 1))) break;
      if (Date.now() > deadline) throw new Error(`the native --record run wrote no frame ${frame + 1} within 120 s`);
      const code = await Promise.race([ended, new Promise((resolve) => setTimeout(() => resolve(undefined), 50))]);
      if (code !== undefined) {
        if (code !== 0) throw new Error(`native --record run exited ${code}: ${stderr}`);
        break;
      }
    }
    if (!existsSync(name(frame))) throw new Error(`the native recording has no frame ${frame}`);
    return decodePng(readFileSync(name(frame)));
  } finally {
    if (child.exitCode === null) child.kill('SIGKILL');
    await ended;
    await rm(dir, { recursive: true, force: true });
  }
}
