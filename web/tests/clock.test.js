// The page's clock and sound: the worklet that plays it, the browser's holds
// on the show (a frozen page, a suspended context), the unpaced show, and a
// browser that gives no sound at all.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { browserForFile } from './lib/session.js';

const session = browserForFile();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The show from the Gravis Ultrasound's key, F1's figures shown.
async function startShow(query = '', instruments = []) {
  const tab = await session.open(query, { instruments: ['audio', 'warnings', ...instruments] });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  await tab.keyboard.press('F1');
  return tab;
}

// F1's figures as numbers, with the page's time (ms) they were read at.
async function figures(tab) {
  await tab.waitFor('the figures', () => /tick_counter/.test(document.getElementById('figures').textContent), 5000);
  const { text, at, title } = await tab.evaluate(() => ({
    text: document.getElementById('figures').textContent, at: performance.now(), title: document.title,
  }));
  const number = (pattern) => Number(pattern.exec(text)[1]);
  return { at, title, ticks: number(/tick_counter (\d+)/), order: number(/order (\d+)/), fps: number(/(\d+) fps/) };
}

// Ticks a second while the show runs.
async function tickRate(tab) {
  const a = await figures(tab);
  await sleep(1500);
  const b = await figures(tab);
  return ((b.ticks - a.ticks) * 1000) / (b.at - a.at);
}

describe('the sound', () => {
  it('plays through the worklet, without a console warning', async () => {
    const tab = await startShow();
    await tab.waitFor('the music at the audio destination', () => window.__audioPeak > 0.01, 10000);
    assert.equal(await tab.evaluate(() => DemoPage.audio.workletState()), 1);
    assert.deepEqual(await tab.warnings(), []);
    await tab.assertClean();
  });

  it('that never starts is named, and the show runs on silently on its own clock', async () => {
    const tab = await startShow('', ['silentAudio']);
    await tab.waitFor('the word that there is no sound', () => /No sound/.test(document.getElementById('notice').textContent) &&
      !document.getElementById('notice').hidden, 10000);
    assert.match(await tab.evaluate(() => document.getElementById('status').textContent), /No sound/);
    const rate = await tickRate(tab);
    assert.ok(rate > 0, 'the ticks stand without sound');
    // The music's order moves on with the clock: the first scene ends.
    await tab.waitFor('the second order', () => /order [1-9]/.test(document.getElementById('figures').textContent), 30000);
    assert.equal(await tab.evaluate(() => window.__audioPeak), 0, 'sound was heard after all');
    await tab.assertClean();
  });
});

describe('the browser\'s holds', () => {
  const HELD_MS = 2500;
  const cases = [
    ['the page is frozen', (tab) => tab.setLifecycle('frozen'), (tab) => tab.setLifecycle('active'),
      (tab) => !tab.setLifecycle && `${tab.engine}'s automation cannot freeze a page`],
    // A context that has run: one suspended before it ever started (Firefox's output can take
    // seconds to start under load) holds nothing, as no sound was cut off.
    ['its audio context is suspended', async (tab) => {
      await tab.waitFor('the audio context running', () => Module.SDL2.audioContext.state === 'running', 30000);
      await tab.evaluate(() => Module.SDL2.audioContext.suspend());
    },
      (tab) => tab.evaluate(() => Module.SDL2.audioContext.resume()), () => false],
  ];
  for (const [name, hold, release, lacking] of cases) {
    it(`stand the show still while ${name}, and it runs on in step`, async (t) => {
      const tab = await startShow();
      const why = lacking(tab);
      if (why) {
        t.skip(why);
        return;
      }
      const rate = await tickRate(tab);
      const before = await figures(tab);
      await hold(tab);
      await sleep(HELD_MS);
      await release(tab);
      const after = await figures(tab);
      // Without the hold the ticks would have run on through it.
      const running = Math.max(0, after.at - before.at - HELD_MS) + 1000;
      assert.ok(after.ticks - before.ticks <= (rate * running) / 1000,
        `${after.ticks - before.ticks} ticks in ${(after.at - before.at).toFixed(0)} ms, ${HELD_MS} ms of them held, ` +
        `at ${rate.toFixed(1)} a second`);
      assert.ok(after.order <= before.order + 1, `the order heard went from ${before.order} to ${after.order}`);
      await tab.waitFor('the title without "(paused)"', () => !document.title.endsWith('(paused)'), 5000);
      await tab.evaluate(() => { window.__audioPeak = 0; });
      await tab.waitFor('the music again', () => window.__audioPeak > 0.01, 5000);
      // The music can come back a tick's time before the ticks do.
      await tab.waitFor('the ticks after the hold', (held) => {
        const ticks = /tick_counter (\d+)/.exec(document.getElementById('figures').textContent);
        return ticks !== null && Number(ticks[1]) > held;
      }, 5000, after.ticks);
      await tab.assertClean();
    });
  }

  it('leave a pause the viewer took as it was', async () => {
    const tab = await startShow();
    await tab.keyboard.press(' ');
    await tab.waitFor('the title with "(paused)"', () => document.title.endsWith('(paused)'), 5000);
    await tab.evaluate(() => Module.SDL2.audioContext.suspend());
    await sleep(300);
    await tab.evaluate(() => Module.SDL2.audioContext.resume());
    await sleep(500);
    const held = await figures(tab);
    await sleep(1000);
    assert.equal((await figures(tab)).ticks, held.ticks, 'the show ran on');
    assert.ok(held.title.endsWith('(paused)'));
  });
});

describe('the unpaced show (?fps=0)', () => {
  // How often it paints is the machine's: a small one with software GL
  // cannot promise any rate. What must hold is that it paints at all.
  it('paints, plays on at the music\'s pace and takes Esc', async () => {
    const tab = await startShow('?fps=0');
    await tab.evaluate(() => {
      window.__paints = 0;
      const count = () => {
        window.__paints++;
        requestAnimationFrame(count);
      };
      requestAnimationFrame(count);
    });
    // A tab that does not answer never gets past these.
    await tab.waitFor('animation frames', () => window.__paints >= 3, 10000);
    const before = await figures(tab);
    await tab.waitFor('the figures to move on', (fps) => {
      const text = document.getElementById('figures').textContent;
      return /tick_counter/.test(text) && text !== fps;
    }, 10000, await tab.evaluate(() => document.getElementById('figures').textContent));
    assert.ok(before.fps > 0, 'no frames counted');
    await tab.waitFor('the music', () => window.__audioPeak > 0.01, 10000);
    // The first order lasts some seconds; a show whose sound runs dry crawls
    // through it (Firefox's, when its animation frames were held back).
    await tab.waitFor('the second order', () => /order [1-9]/.test(document.getElementById('figures').textContent), 30000);
    await tab.keyboard.press('Escape');
    await tab.waitFor('the end of the show', () => window.demoExit !== undefined, 10000);
    assert.equal(await tab.evaluate(() => window.demoExit), 255);
    await tab.assertClean();
  });
});
