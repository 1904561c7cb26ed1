// Every scene's start (?from-scene=N: the silent run-up in virtual time, then
// the show with its sound), loaded again and again in one tab: none may end
// the core. WebKitGTK's optimizing tier once broke one load in 25 to 60.
import assert from 'node:assert/strict';
import { it } from 'node:test';

import { engine } from './lib/browser.js';
import { browserForFile } from './lib/session.js';

const session = browserForFile();
const SCENES = [1, 2, 3, 4, 5, 6, 7];
const LOADS_PER_SCENE = 3;
// The failures came 56 to 172 ms after the key; the run-up and the first
// order scan are over well within this.
const WATCHED_MS = 1000;

// Until the new page answers and is ready; a call that meets the navigation
// fails, as the old page's context goes with it.
async function reload(tab) {
  await tab.evaluate(() => {
    window.__reloading = true;
    setTimeout(() => location.reload());
  });
  const end = Date.now() + 60000;
  for (;;) {
    const ready = await tab.evaluate(() => window.__reloading === undefined && window.demoReady === true).catch(() => false);
    if (ready) return;
    if (Date.now() > end) throw new Error(`the page did not load again in ${tab.engine}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// WebKitGTK's optimizing tier still breaks about one load in 50 to 70 on a
// busy machine (docs/page.md): there the failures are reported, as a todo,
// without failing the run, until there is a way round it.
const todo = engine === 'webkit' && 'WebKitGTK\'s optimizing tier breaks a load now and then (docs/page.md)';

it(`starts every scene ${LOADS_PER_SCENE} times without a failure of the core`, { timeout: 600000, todo }, async () => {
  const failures = [];
  for (const scene of SCENES) {
    const tab = await session.open(`?from-scene=${scene}`);
    for (let load = 0; load < LOADS_PER_SCENE; load++) {
      if (load > 0) await reload(tab);
      await tab.ready();
      await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
      await tab.keyboard.press('1');
      await tab.waitFor('the canvas or a failure', () => !document.getElementById('display').hidden || window.demoFailed !== undefined, 30000);
      await new Promise((resolve) => setTimeout(resolve, WATCHED_MS));
      const { failed, exit } = await tab.evaluate(() => ({ failed: window.demoFailed, exit: window.demoExit }));
      // The reload that follows cuts off what was still loading (the timeline's worker fetches
      // its own core a second after the first picture): the browser's doing, not the core's.
      const problems = (await tab.problems()).filter(
        (problem) => !/^request failed: .* (NS_BINDING_ABORTED|NS_BASE_STREAM_CLOSED|net::ERR_ABORTED)/.test(problem));
      // Loosely: WebDriver gives undefined as null.
      if (failed != null || exit != null || problems.length) {
        failures.push(`scene ${scene}, load ${load + 1}: ${failed ?? `exit ${exit}`} ${problems.join(' | ').slice(0, 500)}`);
      }
    }
  }
  assert.deepEqual(failures, [], `${failures.length} of ${SCENES.length * LOADS_PER_SCENE} loads failed`);
});
