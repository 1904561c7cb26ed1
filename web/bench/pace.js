// The page's pace: each scene's frames a second at an --fps, and the CPU the
// browser takes over the show, from the card's key (the Gravis Ultrasound)
// to the end or for SECONDS. The core keeps a --sync-log in its own file
// system, read when the show ends. Prints JSON (scripts/bench runs it).
//   node web/bench/pace.js FPS [SECONDS]
import { readFileSync, readdirSync } from 'node:fs';

import { startSession } from '../tests/lib/browser.js';

const fps = process.argv[2] || '35';
const seconds = Number(process.argv[3] || 0);

// The sync log's path handed to the core, and the log kept when it ends.
const withSyncLog = () => {
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set: (value) => {
      module = value;
      value.arguments.push('--sync-log', '/sync.txt');
      const onExit = value.onExit;
      value.onExit = (code) => {
        window.__syncLog = module.FS.readFile('/sync.txt', { encoding: 'utf8' });
        onExit(code);
      };
    },
  });
};

// The CPU seconds of a process and all its children (the browser's renderers, GPU and audio).
function treeCpuSeconds(pid) {
  const tick = 100;
  const children = new Map();
  const cpu = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / tick);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    total += cpu.get(p) || 0;
    stack.push(...(children.get(p) || []));
  }
  return total;
}

// Per scene: its frames a second from its first frame to its last.
function sceneRates(log) {
  const first = new Map();
  const rates = {};
  for (const line of log.split('\n')) {
    const [kind, scene, a, b] = line.split(' ');
    if (kind === 'scene') first.set(scene, Number(a));
    if (kind === 'frames' && first.has(scene) && Number(a) > 1) {
      rates[scene] = (Number(a) - 1) / ((Number(b) - first.get(scene)) / 1e9);
    }
  }
  return rates;
}

const session = await startSession();
let result;
try {
  const tab = await session.open(`?fps=${fps}`);
  await tab.page.evaluateOnNewDocument(withSyncLog);
  await tab.page.reload();
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  const pid = session.browser.process().pid;
  await tab.page.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  const cpu0 = treeCpuSeconds(pid);
  const wall0 = performance.now();
  if (seconds) {
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    await tab.page.keyboard.press('Escape');
  }
  await tab.waitFor('the end of the show', () => window.__syncLog !== undefined, 20 * 60 * 1000);
  const cpu = (treeCpuSeconds(pid) - cpu0) / ((performance.now() - wall0) / 1000);
  const log = await tab.page.evaluate(() => window.__syncLog);
  result = { fps: Number(fps), cpu, scenes: sceneRates(log), problems: tab.problems };
} finally {
  await session.close();
}
console.log(JSON.stringify(result));
