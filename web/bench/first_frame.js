// From the key that picks the card to the first picture on the screen, in
// one engine (DEMO_BROWSER, as the tests): the time the page's keydown handler
// sees the key to the browser's first animation frame after the first picture
// that is not all black was presented (the frame that paints it), as the
// native window's figure counts it, over several fresh loads of the page. Prints one line of figures in milliseconds, the first
// present's beside them (scripts/bench runs it).
//   node web/bench/first_frame.js [RUNS]
import { startSession } from '../tests/lib/browser.js';

const runs = Number(process.argv[2] || 7);

const session = await startSession();
const painted = [];
const presented = [];
try {
  for (let i = 0; i < runs; i++) {
    const tab = await session.open('', { instruments: ['firstFrame'] });
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await tab.keyboard.press('1');
    await tab.waitFor('the first frame painted', () => window.__firstFrame.painted !== undefined, 20000);
    const stamps = await tab.evaluate(() => window.__firstFrame);
    painted.push(stamps.painted - stamps.key);
    presented.push(stamps.presented - stamps.key);
  }
} finally {
  await session.close();
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
painted.sort((a, b) => a - b);
console.log(`page: key to first frame painted ${median(painted).toFixed(1)} ms median, ${painted[0].toFixed(1)} to ` +
  `${painted.at(-1).toFixed(1)} ms over ${painted.length} loads, presented ${median(presented).toFixed(1)} ms`);
