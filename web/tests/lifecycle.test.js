// How the page ends and goes: a core that fails (a trap in its code, an
// abort) says so once and what to do, a usage error is logged once, and a
// reload leaves no sound of the page before it behind.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { browserForFile } from './lib/session.js';

const session = browserForFile();

async function startShow(query = '', instruments = []) {
  const tab = await session.open(query, { instruments });
  await tab.ready();
  await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
  await tab.keyboard.press('1');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  return tab;
}

describe('a core that fails', () => {
  // A trap throws a RuntimeError of the engine's own out of the core, which
  // emscripten's onAbort never sees; abort() one of emscripten's.
  const cases = [
    ['a trap in its code', 'trap', /out of bounds/i],
    ['an abort', 'abort', /a test abort/],
  ];
  for (const [name, strike, said] of cases) {
    it(`after ${name} shows an error that says to reload, logged once`, async () => {
      const tab = await startShow('', ['failure']);
      await tab.evaluate((how) => { window.__failNext = how; }, strike);
      await tab.waitFor('the failure', () => window.demoFailed !== undefined, 10000);
      const page = await tab.evaluate(() => ({
        error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
        status: document.getElementById('status').textContent,
        canvasShown: !document.getElementById('display').hidden,
        failed: window.demoFailed,
      }));
      assert.match(page.failed, said);
      assert.match(page.error ?? '', /Reload the page/);
      assert.match(page.error ?? '', said);
      assert.doesNotMatch(page.status, /Press a key/);
      assert.equal(page.canvasShown, false, 'the dead show is still on the screen');
      // Whatever the dead core and the engine still throw is not told again.
      await new Promise((resolve) => setTimeout(resolve, 500));
      const problems = await tab.problems();
      assert.equal(problems.length, 1, `logged ${problems.length} times:\n${problems.join('\n')}`);
      assert.match(problems[0], said);
    });
  }
});

describe('a usage error', () => {
  const cases = [
    ['an unknown option', '?colour', 'demo: unknown option --colour'],
    ['the window\'s --scale', '?scale=2', 'demo: --scale is the window\'s option, and the page has no window'],
    ['the window\'s --present', '?present=vsync', 'demo: --present is the window\'s option, and the page has no window'],
  ];
  for (const [name, query, message] of cases) {
    it(`for ${name} ends with exit 2 and logs its message once`, async () => {
      const tab = await session.open(query);
      await tab.waitFor('the exit', () => window.demoExit !== undefined, 30000);
      assert.equal(await tab.evaluate(() => window.demoExit), 2);
      assert.equal(await tab.evaluate(() => document.getElementById('error').textContent), message);
      const problems = await tab.problems();
      assert.equal(problems.length, 1, `logged ${problems.length} times:\n${problems.join('\n').slice(0, 2000)}`);
      assert.match(problems[0], new RegExp(message.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    });
  }

  it('--help has every line within the 80 columns, none filling the last', async () => {
    const tab = await session.open('?help');
    await tab.waitFor('the exit', () => window.demoExit !== undefined, 30000);
    const lines = await tab.evaluate(() => [
      ...[...document.querySelectorAll('#scrollback > div')].map((line) => line.textContent),
      ...[...document.querySelectorAll('#screen .row')].map((row) => row.textContent),
    ]);
    const text = lines.join('\n');
    assert.match(text, /^usage: demo /m);
    const wide = lines.filter((line) => line.length > 80);
    assert.deepEqual(wide, [], 'lines wider than the screen');
    // Wrapped by the usage itself, never by the screen: no line is full to its last column.
    assert.deepEqual(lines.filter((line) => line.length === 80), [], 'lines the screen may have wrapped');
    await tab.assertClean();
  });
});

describe('a page that goes', () => {
  // As a reload or another address has it go; a page the browser keeps to
  // come back to (persisted) keeps its sound.
  it('closes its audio context, and the worklet\'s thread with it', async () => {
    const tab = await startShow();
    await tab.waitFor('the audio context to run', () => Module.SDL2?.audioContext?.state === 'running', 10000);
    await tab.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
    assert.equal(await tab.evaluate(() => Module.SDL2.audioContext.state), 'running', 'a persisted page lost its sound');
    await tab.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
    await tab.waitFor('the audio context to close', () => Module.SDL2.audioContext.state === 'closed', 5000);
    await tab.assertClean();
  });
});
