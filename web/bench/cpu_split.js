// Where the page's CPU goes in one engine (DEMO_BROWSER): every thread of
// every process under this one (the browser's, its driver's and display
// server's) over SECONDS of the show at an --fps, from the card's key on, by
// process and thread name; and, in the page's main thread, what the page
// itself does (the pageCost instrument: the core's runs in wasm, the sleep's
// timers and messages, the paints). With PROFILE=1 in Chromium, the main
// thread's JS and wasm by function too (CDP's sampling profiler); with
// PAUSED=1, the show paused (Space) over the SECONDS: what costs without paints;
// VIEWPORT=WxH, a viewport of that size (default 1280x960, as the tests').
// Run on a site whose index.html is web/bench/floor's (with its worklet), it
// measures the least any page showing such pictures costs the browser.
//   node web/bench/cpu_split.js FPS SECONDS
import { readFileSync, readdirSync } from 'node:fs';

import { startSession } from '../tests/lib/browser.js';

const fps = process.argv[2] || '35';
const seconds = Number(process.argv[3] || 30);
const TICK = 100;

const read = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return null;
  }
};

// pid -> {name, threads: Map(tid -> {name, cpu})} for the descendants of this process.
function snapshot() {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = read(`/proc/${entry}/stat`);
    if (!stat) continue;
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const processes = new Map();
  const stack = [...(children.get(process.pid) || [])];
  while (stack.length) {
    const pid = stack.pop();
    stack.push(...(children.get(pid) || []));
    // Chromium rewrites its children's command lines into one string with spaces.
    const args = (read(`/proc/${pid}/cmdline`) || '').split(/[\0 ]/);
    const type = args.find((arg) => arg.startsWith('--type='));
    const name = (read(`/proc/${pid}/comm`) || '?').trim() + (type ? ` ${type.slice(7)}` : '') +
      (args.includes('-contentproc') ? ` ${args[args.length - 2] || ''}` : '');
    const threads = new Map();
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const stat = read(`/proc/${pid}/task/${tid}/stat`);
      if (!stat) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const thread = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      threads.set(tid, { name: thread, cpu: (Number(fields[11]) + Number(fields[12])) / TICK });
    }
    processes.set(pid, { name, threads });
  }
  return processes;
}

// Per process, then per thread name (threads of one name summed): CPU seconds between the snapshots.
function difference(before, after, wall) {
  const rows = [];
  for (const [pid, { name, threads }] of after) {
    const old = before.get(pid)?.threads || new Map();
    const byName = new Map();
    let total = 0;
    for (const [tid, { name: thread, cpu }] of threads) {
      const used = cpu - (old.get(tid)?.cpu || 0);
      total += used;
      byName.set(thread, (byName.get(thread) || 0) + used);
    }
    if (total <= 0.005 * wall) continue;
    rows.push({
      pid, process: name, share: total / wall,
      threads: [...byName].filter(([, used]) => used > 0.002 * wall).sort((a, b) => b[1] - a[1])
        .map(([thread, used]) => [thread, used / wall]),
    });
  }
  return rows.sort((a, b) => b.share - a.share);
}

const session = await startSession();
let result;
try {
  const [width, height] = (process.env.VIEWPORT || '1280x960').split('x').map(Number);
  const tab = await session.open(`?fps=${fps}`, { instruments: ['pageCost'], viewport: { width, height } });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  // The first seconds (the first scene's start, the sound's) are left out.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  if (process.env.PAUSED === '1') await tab.keyboard.press(' ');
  const profile = process.env.PROFILE === '1' && tab.cdp ? await tab.cdp() : null;
  if (profile) {
    await profile.send('Profiler.enable');
    await profile.send('Profiler.setSamplingInterval', { interval: 500 });
    await profile.send('Profiler.start');
  }
  await tab.evaluate(() => window.__pageCost.reset());
  const before = snapshot();
  const wall0 = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = snapshot();
  const wall = (performance.now() - wall0) / 1000;
  const page = await tab.evaluate(() => window.__pageCost.read());
  let functions;
  if (profile) {
    const { profile: cpu } = await profile.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(cpu.nodes.map((node) => [node.id, node]));
    const dt = new Map();
    cpu.samples.forEach((id, i) => dt.set(id, (dt.get(id) || 0) + (cpu.timeDeltas[i] || 0)));
    for (const [id, us] of dt) {
      const frame = byId.get(id).callFrame;
      const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
      self.set(key, (self.get(key) || 0) + us);
    }
    const total = cpu.endTime - cpu.startTime;
    // By script too: the core's wasm, page.js, the runtime's JS, the browser's own work.
    const scripts = new Map();
    for (const [key, us] of self) {
      const where = key.split(' ').pop().split(':')[0] || key.split(' ')[0];
      scripts.set(where, (scripts.get(where) || 0) + us);
    }
    functions = [...[...scripts].sort((a, b) => b[1] - a[1]).map(([key, us]) => [`[${key}]`, us / total]),
      ...[...self].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([key, us]) => [key, us / total])];
  }
  await tab.keyboard.press('Escape');
  const rows = difference(before, after, wall);
  result = {
    engine: session.engine, fps: Number(fps), seconds: wall, load: readFileSync('/proc/loadavg', 'utf8').trim(),
    total: rows.reduce((sum, row) => sum + row.share, 0), processes: rows, page, functions,
  };
} finally {
  await session.close();
}
console.log(JSON.stringify(result, null, 1));
