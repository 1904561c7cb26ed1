// The show on the canvas: how it starts, what it shows against the native
// recording, how it is scaled, its sound, and how it ends.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { isDeepStrictEqual } from 'node:util';

import { pictureDifference } from './lib/browser.js';
import { nativeFrame, nativeIndex, stillOfFirstScene } from './lib/native.js';
import { decodePng } from './lib/png.js';
import { browserForFile } from './lib/session.js';

const DESKTOP = { width: 1280, height: 960 };
const PHONE = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };

const session = browserForFile();
let still;  // {frame, length, picture} of the native run's first scene
before(async () => {
  const index = await nativeIndex();
  const { frame, length } = stillOfFirstScene(index);
  still = { frame, length, picture: (await nativeFrame(frame)).rgba };
}, { timeout: 180000 });

const menuReady = (tab) => tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
const canvasShown = (tab) => tab.waitFor('the canvas', () => !document.getElementById('display').hidden);

async function startShow(query = '', options = {}) {
  const tab = await session.open(query, options);
  await tab.ready();
  await menuReady(tab);
  await tab.keyboard.press('5');
  await canvasShown(tab);
  return tab;
}

// Polls the canvas until test(pixels) holds; the last difference tells why not.
async function waitForPicture(tab, what, test, timeout) {
  const end = Date.now() + timeout;
  let why = 'never read';
  for (;;) {
    const pixels = await tab.canvasPixels();
    why = test(pixels);
    if (why === null) return pixels;
    if (Date.now() > end) throw new Error(`the canvas never showed ${what} within ${timeout / 1000} s: ${why}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A control pressed as a user does: the pointer moves, which brings the
// controls, and clicks it once it has faded in (tab.click waits for that).
async function press(tab, selector) {
  // Two moves: a pointer already where it is sent makes no move, and brings no controls.
  await tab.move('#canvas', { x: -20, y: 20 });
  await tab.move('#canvas');
  await tab.click(selector);
}

// Whether the controls are there: their opacity, and whether they take the pointer.
const controls = (tab) => tab.evaluate(() => {
  const style = getComputedStyle(document.getElementById('tools'));
  return { opacity: style.opacity, takesPointer: style.pointerEvents !== 'none' };
});
const CONTROLS_SHOWN = { opacity: '1', takesPointer: true };
const CONTROLS_GONE = { opacity: '0', takesPointer: false };
const controlsAre = (tab, what, want) => tab.waitFor(`the controls ${what}`, (expected) => {
  const style = getComputedStyle(document.getElementById('tools'));
  return style.opacity === expected.opacity && (style.pointerEvents !== 'none') === expected.takesPointer;
}, 10000, want);

function colours(pixels) {
  const seen = new Set();
  for (let i = 0; i < pixels.length; i += 4) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
  return seen.size;
}

describe('starting the show', () => {
  const cases = [
    ['a key press', DESKTOP, (tab) => tab.keyboard.press('5'), 0x35],
    ['a click on a menu line', DESKTOP, (tab) => tab.click('.row.menu[data-key="3"]'), 0x33],
    ['a tap on a menu line on a phone held upright', PHONE, async (tab) => {
      await tab.tap('.row.menu[data-key="5"]');
    }, 0x35],
  ];
  for (const [name, viewport, act, key] of cases) {
    it(`follows ${name}, with its key, and lets the audio run`, async () => {
      const tab = await session.open('', { viewport, instruments: ['keys'] });
      await tab.ready();
      await menuReady(tab);
      await act(tab);
      await canvasShown(tab);
      assert.deepEqual(await tab.evaluate(() => window.__keysTaken), [key], 'the core got other keys');
      await tab.waitFor('a running audio context', () => Module.SDL2?.audioContext?.state === 'running', 10000);
      await tab.assertClean();
    });
  }

  it('fits a phone held upright: text across the width, finger-sized menu lines, the canvas across the width', async (t) => {
    const tab = await session.open('', { viewport: PHONE });
    await tab.ready();
    await menuReady(tab);
    const text = await tab.evaluate(() => {
      const screen = document.getElementById('screen').getBoundingClientRect();
      const line = document.querySelector('.row.menu').getBoundingClientRect();
      return { left: screen.left, right: screen.right, lineHeight: line.height, pageWidth: document.documentElement.scrollWidth };
    });
    assert.ok(text.left >= 0 && text.right <= PHONE.width && text.pageWidth <= PHONE.width,
      `the text screen does not fit the width: ${JSON.stringify(text)}`);
    if (tab.touchScreen) assert.ok(text.lineHeight >= 40, `a menu line is ${text.lineHeight} px high, too small to tap`);
    else t.diagnostic(`${tab.engine} cannot act a touch screen: the menu lines' height for a finger is not checked`);
    await tab.keyboard.press('5');
    await canvasShown(tab);
    const box = await tab.box('#canvas');
    assert.deepEqual({ x: box.x, width: box.width }, { x: 0, width: PHONE.width }, 'the canvas does not span the width');
    await tab.assertClean();
  });
});

describe('the first scene and after', () => {
  let tab;
  before(async () => {
    tab = await startShow('', { viewport: DESKTOP, instruments: ['audio'], downloads: true });
  });

  it('shows the native still picture, pixel for pixel', async () => {
    await waitForPicture(tab, `the native frame ${still.frame}`, (pixels) => pictureDifference(pixels, still.picture),
      20000);
    await tab.assertClean();
  });

  it('scales it to the 4:3 box with square-edged pixels, no smoothing, nothing over it once the pointer rests', async () => {
    // 1280 x 960 is the 4:3 box: each source pixel is 4 wide and 4.8 high.
    const box = await tab.box('#canvas');
    assert.deepEqual(box, { x: 0, y: 0, width: 1280, height: 960 });
    await tab.move('#canvas', { x: 400, y: -400 });
    await tab.move('#canvas', { x: 500, y: -420 });
    await controlsAre(tab, 'brought by the pointer', CONTROLS_SHOWN);
    await controlsAre(tab, 'gone with the pointer at rest', CONTROLS_GONE);
    // The whole viewport as it is seen, whatever lies over the canvas.
    const shot = decodePng(await tab.screenshot('#display'));
    // The screenshot must come from the still, not from a frame after it.
    assert.equal(pictureDifference(await tab.canvasPixels(), still.picture), null, 'the scene moved on during the screenshot');
    assert.deepEqual([shot.width, shot.height], [1280, 960]);
    const wrong = [];
    for (let y = 0; y < 200; y++) {
      for (let x = 0; x < 320; x++) {
        const sx = 4 * x + 2;
        const sy = Math.floor(4.8 * y + 2.4);
        const got = shot.rgba.subarray((sy * 1280 + sx) * 4, (sy * 1280 + sx) * 4 + 3);
        const want = still.picture.subarray((y * 320 + x) * 4, (y * 320 + x) * 4 + 3);
        if (got.some((v, i) => v !== want[i]) && wrong.push(`(${x}, ${y}): ${[...got]} for ${[...want]}`) > 5) break;
      }
      if (wrong.length > 5) break;
    }
    assert.deepEqual(wrong, [], 'screenshot pixels that differ from their source pixels');
    assert.equal(await tab.evaluate(() => getComputedStyle(document.getElementById('canvas')).imageRendering), 'pixelated');
  });

  it('moves on to the later scenes', async () => {
    const timeout = 30000 + Math.ceil(still.length / 70) * 1000;
    await waitForPicture(tab, 'a later picture', (pixels) => {
      if (pictureDifference(pixels, still.picture) === null) return 'still the first picture';
      const count = colours(pixels);
      return count >= 16 ? null : `a picture of only ${count} colours`;
    }, timeout);
    await tab.assertClean();
  });

  it('plays sound that reaches Web Audio through the page\'s worklet', async () => {
    assert.equal(await tab.evaluate(() => Module.SDL2.audioContext.state), 'running');
    assert.equal(await tab.evaluate(() => DemoPage.audio.workletState()), 1, 'the worklet never loaded');
    await tab.waitFor('samples louder than 0.01 at the audio destination', () => window.__audioPeak > 0.01, 10000);
    assert.ok(await tab.evaluate(() => DemoPage.audio.latency()) >= 0);
  });

  it('saves the picture as a PNG of the canvas', async () => {
    // The show goes on: the saved picture is compared with a canvas held still.
    await tab.evaluate(() => {
      DemoPage.present = () => {};
    });
    await press(tab, '#save');
    let files = [];
    for (let i = 0; i < 100 && !files.some((name) => name.endsWith('.png')); i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      files = await readdir(tab.downloads);
    }
    const png = files.find((name) => name.endsWith('.png'));
    assert.ok(png, `no PNG was downloaded: ${JSON.stringify(files)}`);
    const saved = decodePng(await readFile(path.join(tab.downloads, png)));
    assert.equal(pictureDifference(saved.rgba, await tab.canvasPixels()), null, 'the saved picture differs from the canvas');
  });
});

describe('ending the show', () => {
  const cases = [
    ['Esc', (tab) => tab.keyboard.press('Escape')],
    ['the Stop button', (tab) => press(tab, '#stop')],
  ];
  for (const [name, act] of cases) {
    it(`${name} gives "^C" on the text screen and exit code 255`, async () => {
      const tab = await startShow();
      await act(tab);
      await tab.waitFor('the exit', () => window.demoExit !== undefined, 10000);
      assert.deepEqual(await tab.state().then(({ text, canvasShown, exit }) => ({ text, canvasShown, exit })),
        { text: '^C', canvasShown: false, exit: 255 });
      await tab.assertClean();
    });
  }

  it('leaves nothing of the show\'s states behind: paused with its figures, then Esc', async () => {
    const tab = await startShow();
    const before = await tab.title();
    await tab.keyboard.press('F1');
    await tab.keyboard.press(' ');
    await tab.waitFor('the pause', () => document.title.endsWith('(paused)'), 5000);
    await tab.keyboard.press('Escape');
    await tab.waitFor('the exit', () => window.demoExit !== undefined, 10000);
    const states = await tab.evaluate(() => ({
      title: document.title, paused: document.body.dataset.paused, button: document.getElementById('pause').textContent,
      figures: document.getElementById('figures').hidden, exit: window.demoExit,
    }));
    assert.deepEqual(states, { title: before, paused: '0', button: 'Pause', figures: true, exit: 255 });
    await tab.assertClean();
  });

  it('the last scene ends with exit code 0 and the text screen back', async () => {
    const tab = await startShow('?from-scene=7');
    await tab.waitFor('the end of the show', () => window.demoExit !== undefined, 120000);
    const { canvasShown, exit } = await tab.state();
    assert.deepEqual({ canvasShown, exit }, { canvasShown: false, exit: 0 });
    await tab.assertClean();
  });
});

describe('pausing and stepping', () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const titled = (tab, paused) => tab.waitFor(`the title ${paused ? 'with' : 'without'} "(paused)"`,
    (want) => document.title.endsWith('(paused)') === want, 5000, paused);
  const cases = [
    ['Space and "."', (tab) => tab.keyboard.press(' '), (tab) => tab.keyboard.press('.')],
    ['the Pause button and "."', (tab) => press(tab, '#pause'), (tab) => tab.keyboard.press('.')],
  ];
  for (const [name, pause, step] of cases) {
    it(`${name} hold the tunnel and its music still, step it a frame and let it run on`, async () => {
      const tab = await startShow('?from-scene=2', { instruments: ['audio'] });
      const moving = await waitForPicture(tab, 'the tunnel', (pixels) => {
        const count = colours(pixels);
        return count >= 16 ? null : `a picture of only ${count} colours`;
      }, 20000);
      await pause(tab);
      await titled(tab, true);
      assert.equal(await tab.evaluate(() => document.getElementById('pause').textContent), 'Resume');
      // What was queued before the pause may still be playing out, and the
      // picture presented last before it is painted at the next animation frame.
      await sleep(300);
      const held = await tab.canvasPixels();
      await tab.evaluate(() => { window.__audioPeak = 0; });
      await sleep(500);
      assert.equal(pictureDifference(await tab.canvasPixels(), held), null, 'the picture moved while paused');
      assert.ok(await tab.evaluate(() => window.__audioPeak) < 0.001, 'the music played on while paused');
      // A step is a frame's time: one the browser spends elsewhere passes unseen, so a few may be needed.
      let stepped = held;
      for (let tries = 0; tries < 4 && pictureDifference(stepped, held) === null; tries++) {
        await step(tab);
        await sleep(300);
        stepped = await tab.canvasPixels();
      }
      assert.notEqual(pictureDifference(stepped, held), null, 'four steps never moved the picture');
      await sleep(500);
      assert.equal(pictureDifference(await tab.canvasPixels(), stepped), null, 'the picture moved on after one step');
      assert.ok((await tab.title()).endsWith('(paused)'), 'no longer paused after the step');
      await pause(tab);
      await titled(tab, false);
      await waitForPicture(tab, 'the tunnel moving again',
        (pixels) => (pictureDifference(pixels, stepped) === null ? 'still the stepped frame' : null), 5000);
      await tab.waitFor('the music again', () => window.__audioPeak > 0.01, 5000);
      assert.notEqual(pictureDifference(moving, stepped), null);
      assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
      await tab.assertClean();
    });
  }
});

describe('F1\'s figures', () => {
  it('show the scene, the music, tick_counter and the frames beside the canvas, never in it', async () => {
    const tab = await startShow('?from-scene=2');
    await tab.waitFor('the tunnel', () => document.title !== '', 5000);
    const figures = () => tab.evaluate(() => {
      const el = document.getElementById('figures');
      return { hidden: el.hidden, text: el.textContent };
    });
    await tab.keyboard.press('F1');
    await tab.waitFor('the figures', () => /fps/.test(document.getElementById('figures').textContent), 5000);
    const first = await figures();
    assert.equal(first.hidden, false);
    const lines = first.text.trim().split('\n');
    assert.match(lines[0], /^scene 2 {2}order \d+ {2}row \d+$/);
    assert.match(lines[1], /^tick_counter \d+$/);
    assert.match(lines[2], /^\d+ fps {2}frame \d+\.\d\d ms, max \d+\.\d\d$/);
    // They go on: tick_counter moves.
    await tab.waitFor('tick_counter to move', (before) =>
      document.getElementById('figures').textContent.split('\n')[1] !== before, 5000, lines[1]);
    // The picture is the canvas's alone: the figures are an element over it.
    assert.equal(await tab.evaluate(() => document.getElementById('canvas').parentElement.id), 'display');
    await tab.keyboard.press('F1');
    assert.equal((await figures()).hidden, true);
    assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
    await tab.assertClean();
  });
});

describe('the canvas box', () => {
  // For each URL, viewports and the canvas size expected in them, centred.
  const cases = [
    ['', [[1280, 960, 1280, 960], [1920, 1080, 1440, 1080], [1000, 1000, 1000, 750], [390, 844, 390, 292.5]]],
    ['?square-pixels', [[1920, 1080, 1728, 1080], [1280, 960, 1280, 800]]],
    ['?integer-scale', [[1000, 1000, 960, 720], [1920, 1080, 1280, 960], [300, 200, 320, 240]]],
    ['?integer-scale&square-pixels', [[1000, 700, 960, 600], [1920, 1080, 1600, 1000]]],
  ];
  for (const [query, sizes] of cases) {
    it(`is the largest that fits for "${query}"`, async () => {
      const tab = await session.open(query, { instruments: ['heldKeys'] });
      await tab.ready();
      await tab.evaluate(() => DemoPage.showCanvas());
      const wrong = [];
      for (const [width, height, w, h] of sizes) {
        await tab.setViewport({ width, height });
        const box = await tab.poll((cw) => {
          const r = document.getElementById('canvas').getBoundingClientRect();
          return r.width === cw && { w: r.width, h: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
        }, 2000, w).catch(() => tab.box('#canvas'));
        const expected = { w, h, cx: width / 2, cy: height / 2 };
        if (!isDeepStrictEqual(box, expected)) {
          wrong.push(`${width}x${height}: ${JSON.stringify(box)}, expected ${JSON.stringify(expected)}`);
        }
      }
      assert.deepEqual(wrong, [], 'viewports where the canvas box is wrong');
      await tab.assertClean();
    });
  }
});

describe('fullscreen', () => {
  const cases = [
    ['the button', (tab) => press(tab, '#fullscreen')],
    ['F11', (tab) => tab.keyboard.press('F11')],
    ['Alt+Enter', async (tab) => {
      await tab.keyboard.down('Alt');
      await tab.keyboard.press('Enter');
      await tab.keyboard.up('Alt');
    }],
    ['a double-click on the canvas', (tab) => tab.click('#canvas', { count: 2 })],
  ];
  it('is toggled by each of its ways, on the canvas\'s container', async () => {
    const tab = await startShow();
    const wrong = [];
    for (const [name, act] of cases) {
      for (const expected of ['display', null]) {
        await act(tab);
        const got = await tab.poll((id) => (document.fullscreenElement?.id ?? null) === id, 3000, expected)
          .then(() => expected, () => tab.evaluate(() => document.fullscreenElement?.id ?? null));
        if (got !== expected) wrong.push(`${name}: fullscreen element ${got}, expected ${expected}`);
      }
    }
    assert.deepEqual(wrong, [], 'ways that did not toggle fullscreen');
    assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
    await tab.assertClean();
  });
});

describe('the controls', () => {
  // From a show with the controls gone: what brings them, and how they go.
  const cases = [
    ['a pointer move', DESKTOP, (tab) => tab.move('#canvas', { x: -100, y: 50 })],
    ['a tap on the picture', PHONE, (tab) => tab.tap('#canvas')],
    ['the keyboard\'s focus', DESKTOP, (tab) => tab.keyboard.press('Tab')],
  ];
  for (const [name, viewport, act] of cases) {
    it(`come with ${name} and go again`, async () => {
      const tab = await startShow('', { viewport });
      assert.deepEqual(await controls(tab), CONTROLS_GONE, 'the controls are there before anything brought them');
      await act(tab);
      await controlsAre(tab, `brought by ${name}`, CONTROLS_SHOWN);
      // Focus keeps them for the keyboard until it leaves; the rest go at rest.
      if (name.includes('focus')) await tab.evaluate(() => document.activeElement.blur());
      await controlsAre(tab, 'gone', CONTROLS_GONE);
      assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
      await tab.assertClean();
    });
  }

  it('go at once when the show goes fullscreen, and a move brings them back', async () => {
    const tab = await startShow();
    await tab.move('#canvas', { x: -100, y: 50 });
    await controlsAre(tab, 'brought by the pointer', CONTROLS_SHOWN);
    // The event, not fullscreenElement: WebKit sets that before it tells the page.
    await tab.evaluate(() => document.addEventListener('fullscreenchange', () => { window.__fullscreenChanged = true; }));
    await tab.keyboard.press('F11');
    await tab.waitFor('fullscreen', () => window.__fullscreenChanged && document.fullscreenElement !== null, 3000);
    assert.equal((await controls(tab)).takesPointer, false, 'the controls stayed in fullscreen');
    await tab.move('#canvas', { x: 100, y: -50 });
    await controlsAre(tab, 'brought back by the pointer', CONTROLS_SHOWN);
    await tab.assertClean();
  });
});
