// The page's pace in one engine (DEMO_BROWSER, as the tests): each scene's
// frames a second at an --fps, and the CPU the browser takes (every process
// under this one but itself) over the show, from the card's key (the Gravis
// Ultrasound) to the end or for SECONDS. The core keeps a --sync-log in its
// own file system, read when the show ends; with it come the times at which
// the card's frames were heard and the frame of the stream's first sound.
// Prints JSON (scripts/bench runs it). With --no-paint the canvas is never
// painted: the pace without the browser's paints and compositing.
//   node web/bench/pace.js FPS [SECONDS] [--no-paint]
import { readFileSync, readdirSync } from 'node:fs';

import { startSession } from '../tests/lib/browser.js';

const noPaint = process.argv.includes('--no-paint');
const [fps = '35', seconds = 0] = process.argv.slice(2).filter((argument) => argument !== '--no-paint');

// The CPU seconds of this process's descendants (the browser's processes, its
// driver and display server where the engine has them).
function browserCpuSeconds() {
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
  const stack = [...(children.get(process.pid) || [])];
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
  const tab = await session.open(`?fps=${fps}`, { instruments: noPaint ? ['syncLog', 'noPaint'] : ['syncLog'] });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  const cpu0 = browserCpuSeconds();
  const wall0 = performance.now();
  if (Number(seconds)) {
    await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
    await tab.keyboard.press('Escape');
  }
  await tab.waitFor('the end of the show', () => window.__syncLog !== undefined, 20 * 60 * 1000);
  const cpu = (browserCpuSeconds() - cpu0) / ((performance.now() - wall0) / 1000);
  const sound = await tab.evaluate(() => ({
    log: window.__syncLog, heard: window.__heard, firstSound: window.__firstSound,
    arrived: window.__arrived, stamps: window.__stamps, estimates: window.__estimates, cardRate: window.__cardRate,
  }));
  result = { engine: session.engine, fps: Number(fps), cpu, scenes: sceneRates(sound.log), ...sound };
} finally {
  await session.close();
}
console.log(JSON.stringify(result));
