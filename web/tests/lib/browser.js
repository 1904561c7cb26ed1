// The browser side of the tests: one engine (DEMO_BROWSER: chromium, the
// default, firefox or webkit), the built site served on 127.0.0.1, and tabs
// that answer the same calls in every engine, with helpers that read the page.
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { INSTRUMENTS } from './instruments.js';
import { startPuppeteer } from './puppeteer.js';
import { serve } from './server.js';
import { startWebKit } from './webdriver.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const siteDir = path.resolve(process.env.DEMO_SITE || path.join(root, 'build-web/site'));
const SITE_FILES = ['index.html', 'page.css', 'page.js', 'timeline.js', 'timeline-worker.js', 'audio-worklet.js', 'demo-core.js', 'demo-core.wasm', 'demo-core.data'];

export const ENGINES = ['chromium', 'firefox', 'webkit'];
export const engine = process.env.DEMO_BROWSER || 'chromium';
if (!ENGINES.includes(engine)) throw new Error(`DEMO_BROWSER is "${engine}", not one of ${ENGINES.join(', ')}`);

const DESKTOP = { width: 1280, height: 960 };

// One browser and one server for a test file; close() removes the profile too.
// One tab at a time: opening a tab closes the one before, whose show would
// otherwise run on beside it.
export async function startSession() {
  const missing = SITE_FILES.filter((name) => !existsSync(path.join(siteDir, name)));
  if (missing.length) throw new Error(`the site ${siteDir} lacks ${missing.join(', ')}: build it with scripts/web`);
  const server = await serve(siteDir);
  const profile = await mkdtemp(path.join(os.tmpdir(), `demo-${engine}-`));
  let browser;
  try {
    browser = engine === 'webkit' ? await startWebKit(profile) : await startPuppeteer(engine, profile);
  } catch (error) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  let current;
  return {
    engine,
    url: server.url,
    // A page of the site in a fresh browser context, e.g. open('?S', {viewport}).
    // With downloads, what the page downloads goes to the empty folder
    // tab.downloads.
    async open(query = '', { viewport = DESKTOP, instruments = [], downloads = false } = {}) {
      // A frozen page may not let its tab close.
      await within(10000, current?.close()).catch(() => {});
      current = undefined;
      const names = engine === 'webkit' ? ['problems', ...instruments] : instruments;
      const site = server.addTab(names.map((name) => `(${INSTRUMENTS[name]})();`));
      let folder;
      if (downloads && browser.downloads) {
        // WebKit's tabs all download into one folder, emptied for each.
        folder = browser.downloads;
        await rm(folder, { recursive: true, force: true });
        await mkdir(folder);
      } else if (downloads) {
        folder = await mkdtemp(path.join(profile, 'downloads-'));
      }
      const driver = await browser.newTab(site.url + query, viewport, { downloads: folder });
      current = makeTab(driver, site.failures, {
        downloads: folder,
        touchScreen: Boolean(viewport.hasTouch) && engine !== 'webkit',
      });
      return current;
    },
    async close() {
      await within(10000, current?.close()).catch(() => {});
      await browser.close().catch(() => {});
      await server.close();
      await rm(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

class TimeoutError extends Error {}

// Resolves to what promise does, or rejects once ms have passed: a page that
// hangs never answers at all.
function within(ms, promise) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new TimeoutError(`no answer within ${ms / 1000} s`)), ms);
  })]).finally(() => clearTimeout(timer));
}

// Longer than any evaluation in the tests takes: a page that has not answered
// by then is frozen.
const ANSWER_MS = 30000;

function makeTab(driver, failures, { downloads, touchScreen }) {
  const problems = () => driver.problems ?? [];
  // Every call to the page, which a frozen page never answers.
  const answer = (promise) => within(ANSWER_MS, promise).catch((error) => {
    if (error instanceof TimeoutError) throw new TimeoutError(`the page in ${engine} did not answer for ${ANSWER_MS / 1000} s`);
    throw error;
  });
  const evaluate = (fn, ...args) => answer(driver.evaluate(fn, ...args));
  const tab = {
    engine,
    // The folder the tab's downloads go to, if open() asked for one.
    downloads,
    // Whether the tab is a touch screen, as a viewport with hasTouch asks:
    // WebKit's automation cannot make one.
    touchScreen,
    evaluate,
    keyboard: {
      down: (key) => answer(driver.keyboard.down(key)),
      up: (key) => answer(driver.keyboard.up(key)),
      press: (key) => answer(driver.keyboard.press(key)),
    },
    // Clicks the middle of the element (count 2: a double-click), once it
    // can take the click: an element still fading in is not interactable to
    // WebKitWebDriver.
    async click(selector, options) {
      await tab.interactable(selector);
      return answer(driver.click(selector, options));
    },
    // Drops files from the disk by path, where the engine's automation can.
    dropFiles: driver.dropFiles && ((paths) => answer(driver.dropFiles(paths))),
    // Moves the mouse to the middle of the element, or x and y pixels from it.
    move: (selector, offset) => answer(driver.move(selector, offset)),
    // Taps the middle of the element with a finger, once it can take the tap.
    async tap(selector) {
      await tab.interactable(selector);
      return answer(driver.tap(selector));
    },
    // Waits until the element is there, wholly opaque, and the one a pointer
    // at its middle would hit.
    interactable: (selector) => tab.waitFor(`${selector} to be interactable`, (s) => {
      const element = document.querySelector(s);
      const box = element?.getBoundingClientRect();
      if (!box || box.width === 0 || box.height === 0) return false;
      for (let e = element; e; e = e.parentElement) {
        if (Number(getComputedStyle(e).opacity) < 1) return false;
      }
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && element.contains(hit);
    }, 10000, selector),
    // The element's picture on the screen, PNG.
    screenshot: (selector) => answer(driver.screenshot(selector)),
    setViewport: (viewport) => answer(driver.setViewport(viewport)),
    close: () => driver.close(),
    // The element's box in the viewport: {x, y, width, height}.
    box: (selector) => evaluate((s) => {
      const { x, y, width, height } = document.querySelector(s).getBoundingClientRect();
      return { x, y, width, height };
    }, selector),
    addStyle: (css) => evaluate((text) => {
      const style = document.createElement('style');
      style.textContent = text;
      document.head.append(style);
    }, css),
    title: () => evaluate(() => document.title),
    // The browser's own lifecycle states for the page, where its automation can set them (else null).
    setLifecycle: engine === 'chromium' ? (state) => driver.setLifecycle(state) : null,
    // A CDP session on the tab, in Chromium only (for web/bench's profiles), else null.
    cdp: engine === 'chromium' ? () => driver.cdp() : null,
    // The console's warnings: the engine's own where its automation reports
    // them, and the page's console.warn (with the warnings instrument).
    async warnings() {
      return [...(driver.warnings ?? []), ...(await driver.evaluate(() => window.__warnings ?? []))];
    },
    // What fn (run in the page) gives once it is truthy, polled; rejects with
    // a TimeoutError after timeout ms, also when the page does not answer.
    // While the page changes, fn may throw: that counts as not yet.
    async poll(fn, timeout, ...args) {
      const end = Date.now() + timeout;
      for (;;) {
        const { value, error } = await within(Math.max(end - Date.now(), 1), evaluate(async (source, list) => {
          try {
            return { value: await (0, eval)(`(${source})`)(...list) };
          } catch (thrown) {
            return { error: String(thrown) };
          }
        }, fn.toString(), args));
        if (value) return value;
        if (Date.now() >= end) throw new TimeoutError(error ? `it threw ${error}` : `still ${JSON.stringify(value)}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    // As poll, but a time-out says what was awaited and what the page showed.
    async waitFor(what, fn, timeout = 30000, ...args) {
      try {
        return await tab.poll(fn, timeout, ...args);
      } catch (error) {
        if (!(error instanceof TimeoutError)) throw error;
        const state = await within(5000, tab.state()).catch((e) => ({ unreadable: e.message }));
        throw new Error(`timed out after ${timeout / 1000} s waiting for ${what} in ${engine} (${error.message}); the page: ` +
          `${JSON.stringify(state)}; problems: ${JSON.stringify(problems())}`, { cause: error });
      }
    },
    ready: () => tab.waitFor('the core to be ready (window.demoReady)', () => window.demoReady === true),
    // The text screen's 25 rows as text, cursor and all kept out.
    rows: () => evaluate(() => [...document.querySelectorAll('#screen .row')].map((row) => row.textContent)),
    // The text screen without its trailing blank rows.
    async text() {
      const rows = await tab.rows();
      while (rows.length && rows.at(-1) === '') rows.pop();
      return rows.join('\n');
    },
    state: () => evaluate(() => ({
      text: [...document.querySelectorAll('#screen .row')].map((row) => row.textContent).join('\n').trimEnd(),
      canvasShown: !document.getElementById('display').hidden,
      exit: window.demoExit,
      status: document.getElementById('status').textContent,
    })),
    canvasShown: () => evaluate(() => !document.getElementById('display').hidden),
    // The canvas's own pixels, RGBA.
    async canvasPixels() {
      const base64 = await evaluate(() => {
        const canvas = document.getElementById('canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let binary = '';
        for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(binary);
      });
      return new Uint8Array(Buffer.from(base64, 'base64'));
    },
    // Every console error, uncaught exception and failed request seen so far.
    async problems() {
      const seen = [...problems(), ...failures];
      if (engine === 'webkit') seen.push(...await evaluate(() => window.__problems));
      return seen;
    },
    // Fails with every console error, uncaught exception and failed request seen so far.
    async assertClean() {
      const seen = await tab.problems();
      if (seen.length) throw new Error(`the page reported problems in ${engine}:\n  ${seen.join('\n  ')}`);
    },
  };
  return tab;
}

// How two 320 x 200 RGBA pictures differ: null when equal, else the count of
// differing pixels and the first of them.
export function pictureDifference(actual, expected, width = 320) {
  if (actual.length !== expected.length) return `sizes differ: ${actual.length} and ${expected.length} bytes`;
  let count = 0;
  let first = null;
  for (let i = 0; i < actual.length; i += 4) {
    if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2] ||
        actual[i + 3] !== expected[i + 3]) {
      count++;
      if (!first) {
        const p = i / 4;
        first = `(${p % width}, ${Math.floor(p / width)}) is ${[...actual.subarray(i, i + 4)]}, ` +
          `expected ${[...expected.subarray(i, i + 4)]}`;
      }
    }
  }
  return count ? `${count} pixels differ, first ${first}` : null;
}
