// The window's options on the page: --crt draws its scan lines, --fullscreen
// asks for fullscreen at the first key (the window-only ones are refused, as
// lifecycle.test.js has it).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { browserForFile } from './lib/session.js';

const session = browserForFile();
const DESKTOP = { width: 1280, height: 960 };
const PHONE = { width: 390, height: 844 };

async function startShow(query, viewport = DESKTOP) {
  const tab = await session.open(query, { viewport });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  return tab;
}

describe('--crt', () => {
  // Canvas rows that show one source row (of 200) are the same pixels where
  // there are no scan lines, and mostly differ, by the beam's brightness
  // across its line, where there are.
  const cases = [
    ['with scan lines at 3 times 320 x 200 and more', DESKTOP, true],
    ['plain, nearest neighbour, below that', PHONE, false],
  ];
  for (const [name, viewport, scanLines] of cases) {
    it(`draws the picture at the canvas's device pixels, ${name}`, async () => {
      const tab = await startShow('?crt', viewport);
      // The first picture that is not all black, at the box's size.
      const { size, box, ratio } = await tab.poll(() => {
        const canvas = document.getElementById('canvas');
        const { width, height } = canvas.getBoundingClientRect();
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let lit = false;
        for (let i = 0; i < data.length && !lit; i += 4) lit = data[i] + data[i + 1] + data[i + 2] > 0;
        return canvas.width > 320 && lit &&
          { size: [canvas.width, canvas.height], box: [width, height], ratio: devicePixelRatio };
      }, 20000);
      assert.deepEqual(size, box.map((side) => Math.round(side * ratio)));
      const pixels = await tab.canvasPixels();
      const [width, height] = size;
      const rowBytes = width * 4;
      let pairs = 0;
      let differing = 0;
      for (let y = 0; y + 1 < height; y++) {
        const source = (row) => Math.floor(((2 * row + 1) * 200) / (2 * height));
        if (source(y) !== source(y + 1)) continue;
        pairs++;
        const a = pixels.subarray(y * rowBytes, (y + 1) * rowBytes);
        const b = pixels.subarray((y + 1) * rowBytes, (y + 2) * rowBytes);
        if (a.some((value, i) => value !== b[i])) differing++;
      }
      assert.ok(pairs > 0);
      if (scanLines) assert.ok(differing > pairs / 2, `${differing} of ${pairs} rows of one source row differ`);
      else assert.equal(differing, 0, `${differing} of ${pairs} rows of one source row differ`);
      await tab.assertClean();
    });
  }
});

describe('--fullscreen', () => {
  it('asks for fullscreen at the first key, and the show\'s end leaves it', async () => {
    const tab = await startShow('?fullscreen');
    await tab.waitFor('fullscreen', () => document.fullscreenElement === document.documentElement, 5000);
    // Not Esc: in fullscreen the browser takes that key to leave fullscreen.
    await tab.evaluate(() => document.getElementById('stop').click());
    await tab.waitFor('the end of the show', () => window.demoExit !== undefined, 10000);
    await tab.waitFor('fullscreen to end', () => document.fullscreenElement === null, 5000);
    await tab.assertClean();
  });
});
