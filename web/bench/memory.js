// The memory a large dropped module takes, dropped from the disk on the page
// in one engine (DEMO_BROWSER; only Chromium's automation drops files from
// the disk), the card picked and SECONDS of the show played; beside it the
// native program's peak with the same module given with --data (a run in
// virtual time, the whole show). The module is the data set's, MEGABYTES long
// by one of two means, so that the show is the usual one:
//   samples  one more instrument whose 16-bit sample of noise fills it (never
//            played), which the player decodes and holds as well;
//   padding  bytes after the music, which the player never reads.
// Prints the peaks in MB (scripts/bench runs it).
//   node web/bench/memory.js [MEGABYTES] [SECONDS] [samples|padding]
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { startSession } from '../tests/lib/browser.js';
import { dataWith, nativeBinary, nativeData, tempDir } from '../tests/lib/native.js';

const megabytes = Number(process.argv[2] || 200);
const seconds = Number(process.argv[3] || 20);
const kind = process.argv[4] || 'samples';
if (!['samples', 'padding'].includes(kind)) throw new Error(`no module of the kind "${kind}": samples or padding`);
const MB = 1024 * 1024;

// The module with an instrument appended that holds one 16-bit sample of
// noise, delta-coded as the format stores it, the file then `bytes` long.
function largeModule(module, bytes) {
  const instruments = module.readUInt16LE(72);
  if (instruments >= 128) throw new Error('the data set\'s module cannot take one more instrument');
  const instrumentHeader = Buffer.alloc(263);
  instrumentHeader.writeUInt32LE(263, 0);
  instrumentHeader.write('large sample', 4, 'latin1');
  instrumentHeader.writeUInt16LE(1, 27);  // one sample
  instrumentHeader.writeUInt32LE(40, 29);  // of a 40-byte header
  const sampleHeader = Buffer.alloc(40);
  const dataBytes = Math.max(4, (bytes - module.length - 263 - 40) & ~3);
  sampleHeader.writeUInt32LE(dataBytes, 0);
  sampleHeader[12] = 64;  // volume
  sampleHeader[14] = 0x10;  // 16-bit
  sampleHeader[15] = 128;  // panning
  const data = Buffer.alloc(dataBytes);
  let seed = 0x12345678;
  for (let i = 0; i < dataBytes; i += 4) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    data.writeUInt32LE(seed, i);
  }
  const out = Buffer.concat([module, instrumentHeader, sampleHeader, data]);
  out.writeUInt16LE(instruments + 1, 72);
  return out;
}

// The module followed by bytes nobody reads, the file then `bytes` long.
function paddedModule(module, bytes) {
  return Buffer.concat([module, Buffer.alloc(Math.max(0, bytes - module.length), 0x5a)]);
}

// Resident kB of a process (VmRSS), 0 once it is gone.
function residentKb(pid) {
  try {
    const match = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

// This process's descendants: {pid, cmdline}.
function descendants() {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      let cmdline = '';
      try {
        cmdline = readFileSync(`/proc/${child}/cmdline`, 'utf8').replaceAll('\0', ' ');
      } catch {
        continue;
      }
      found.push({ pid: child, cmdline });
      walk(child);
    }
  };
  walk(process.pid);
  return found;
}

// The browser's processes now: the largest renderer (the tab's) and all of them, in kB.
function browserMemory() {
  const processes = descendants().filter(({ cmdline }) => !/^node /.test(cmdline));
  const renderers = processes.filter(({ cmdline }) => /--type=renderer|-isForBrowser|contentproc/.test(cmdline));
  const tab = Math.max(0, ...renderers.map(({ pid }) => residentKb(pid)));
  const all = processes.reduce((sum, { pid }) => sum + residentKb(pid), 0);
  return { tab, all };
}

// The native program's peak resident size in kB, the whole show in virtual time.
function nativePeak(dataDir) {
  const run = spawnSync('/usr/bin/time', ['-f', '%M', nativeBinary, '--headless', '--data', dataDir],
    { input: '5', env: { PATH: '/usr/bin:/bin', LANG: 'C', LC_ALL: 'C' }, timeout: 600000, maxBuffer: 1 << 26 });
  const lines = run.stderr.toString().trim().split('\n');
  if (run.status !== 0) throw new Error(`the native run exited ${run.status}: ${lines.slice(-3).join(' ')}`);
  return Number(lines.at(-1));
}

const mb = (kb) => (kb / 1024).toFixed(0);

const dir = await tempDir('demo-bench-memory-');
try {
  const data = await dataWith(path.join(dir, 'data'), {
    'demo.gdm': (kind === 'samples' ? largeModule : paddedModule)(await readFile(path.join(nativeData, 'demo.gdm')), megabytes * MB),
  });
  const modulePath = path.join(dir, 'large.xm');
  await writeFile(modulePath, await readFile(path.join(data, 'demo.gdm')));
  const nativeBase = nativePeak(nativeData);
  const nativeLarge = nativePeak(data);
  console.log(`native: peak ${mb(nativeLarge)} MB with the ${megabytes} MB module (${kind}), ${mb(nativeBase)} MB with the data set's own`);

  const session = await startSession();
  try {
    const tab = await session.open();
    if (!tab.dropFiles) throw new Error(`${session.engine}'s automation cannot drop files from the disk`);
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = browserMemory();
    let peak = { ...before };
    const sampler = setInterval(() => {
      const now = browserMemory();
      peak = { tab: Math.max(peak.tab, now.tab), all: Math.max(peak.all, now.all) };
    }, 50);
    try {
      await tab.dropFiles([modulePath]);
      await tab.waitFor('the module taken', () => /Replaced: demo\.gdm/.test(document.getElementById('status').textContent), 60000);
      await tab.keyboard.press('5');
      await tab.waitFor('the show', () => !document.getElementById('display').hidden, 60000);
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      if (await tab.evaluate(() => window.demoExit) !== undefined) throw new Error('the show ended early');
    } finally {
      clearInterval(sampler);
    }
    const after = browserMemory();
    const heap = await tab.evaluate(() => Module.HEAPU8.length);
    console.log(`page in ${session.engine}: the tab's peak ${mb(peak.tab)} MB (${mb(before.tab)} MB before the drop, ` +
      `${mb(after.tab)} MB after ${seconds} s of the show); every process of the browser ${mb(peak.all)} MB at the peak ` +
      `(${mb(before.all)} MB before); the core's memory ${mb(heap / 1024)} MB; ${(peak.tab / nativeLarge).toFixed(2)}x the native peak`);
  } finally {
    await session.close();
  }
} finally {
  await rm(dir, { recursive: true, force: true });
}
