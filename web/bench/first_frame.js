// From the key that picks the card to the first frame on the screen, in
// Debian's chromium: the time the page's keydown handler sees the key to the
// browser's first animation frame after the first picture was presented (the
// frame that paints it), over several fresh loads of the page. Prints one line
// of figures in milliseconds, the first present's beside them (scripts/bench runs it).
//   node web/bench/first_frame.js [RUNS]
import { startSession } from '../tests/lib/browser.js';

const runs = Number(process.argv[2] || 7);

// Stamps the first key taken from the page and the first picture presented.
const stamps = () => {
  window.__firstFrame = {};
  document.addEventListener('keydown', () => {
    window.__firstFrame.key ??= performance.now();
  }, true);
  let page;
  Object.defineProperty(window, 'DemoPage', {
    configurable: true,
    get: () => page,
    set: (value) => {
      page = { ...value };
      page.present = (pointer) => {
        value.present(pointer);
        if (window.__firstFrame.presented !== undefined) return;
        window.__firstFrame.presented = performance.now();
        requestAnimationFrame(() => {
          window.__firstFrame.frame = performance.now();
        });
      };
    },
  });
};

const session = await startSession();
const delays = [];
const presents = [];
try {
  for (let i = 0; i < runs; i++) {
    const tab = await session.open('', { viewport: { width: 1280, height: 960 } });
    await tab.page.evaluateOnNewDocument(stamps);
    await tab.page.reload();
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await tab.page.keyboard.press('5');
    await tab.waitFor('the first frame', () => window.__firstFrame.frame !== undefined, 20000);
    const { key, presented, frame } = await tab.page.evaluate(() => window.__firstFrame);
    delays.push(frame - key);
    presents.push(presented - key);
    await tab.page.close();
  }
} finally {
  await session.close();
}
const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
const painted = median(delays);
console.log(`page: key to first frame painted ${painted.toFixed(1)} ms median, ${delays[0].toFixed(1)} to ` +
  `${delays.at(-1).toFixed(1)} ms over ${delays.length} loads, presented ${median(presents).toFixed(1)} ms`);
