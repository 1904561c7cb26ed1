// A seek on the page, in one engine (DEMO_BROWSER, as the tests): from the
// moment it is asked for (as the timeline asks) to the browser's animation
// frame that paints its first picture, for seeks to 10, 60 and 138 s and back
// to 5 s, each ROUNDS times, once the timeline's worker has done. Prints JSON:
// {"10": [ms...], ...} (scripts/bench runs it).
//   node web/bench/seek.js [ROUNDS]
import { startSession } from '../tests/lib/browser.js';

const rounds = Number(process.argv[2] || 5);
const TARGETS_S = [10, 60, 138, 5];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const session = await startSession();
const times = Object.fromEntries(TARGETS_S.map((target) => [target, []]));
try {
  const tab = await session.open('', { instruments: ['seekTimes'] });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the timeline\'s chapters', () => document.querySelectorAll('#seek-bar .chapter').length === 7, 60000);
  await sleep(1000);
  for (let round = 0; round < rounds; round++) {
    for (const target of TARGETS_S) {
      await tab.evaluate((ms) => window.__seek(ms), target * 1000);
      const seek = await tab.waitFor(`the seek to ${target} s painted`, () => {
        const last = window.__seeks.at(-1);
        return last.painted !== undefined && last;
      }, 20000);
      times[target].push(seek.painted - seek.asked);
      await sleep(700);
    }
  }
  await tab.assertClean();
} finally {
  await session.close();
}
console.log(JSON.stringify(times));
