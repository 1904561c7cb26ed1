// The browser side of the tests: Debian's chromium through puppeteer-core,
// the built site served on 127.0.0.1, and helpers that read the page.
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

import { serve } from './server.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const siteDir = path.resolve(process.env.DEMO_SITE || path.join(root, 'build-web/site'));
const SITE_FILES = ['index.html', 'page.css', 'page.js', 'demo-core.js', 'demo-core.wasm', 'demo-core.data'];

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error('no chromium on PATH: install it (scripts/web-deps) or set CHROMIUM');
}

// One browser and one server for a test file; close() removes the profile too.
export async function startSession() {
  const missing = SITE_FILES.filter((name) => !existsSync(path.join(siteDir, name)));
  if (missing.length) throw new Error(`the site ${siteDir} lacks ${missing.join(', ')}: build it with scripts/web`);
  const executablePath = findChromium();
  const server = await serve(siteDir);
  const profile = await mkdtemp(path.join(os.tmpdir(), 'demo-chromium-'));
  const args = [
    '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--headless=new',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-quic',
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, userDataDir: profile, headless: true, args });
  } catch (error) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  const tabs = new Set();
  return {
    browser,
    url: server.url,
    // A page of the site in a fresh browser context, e.g. open('?S', {viewport}).
    async open(query = '', options = {}) {
      const tab = await openTab(browser, server.url + query, options);
      tabs.add(tab);
      return tab;
    },
    async close() {
      for (const tab of tabs) await tab.close().catch(() => {});
      await browser.close().catch(() => {});
      await server.close();
      await rm(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

// Test-only instruments, installed before the page's own script runs.
const INSTRUMENTS = {
  // Records every byte that DemoPage.takeKey hands to the core.
  keys: () => {
    window.__keysTaken = [];
    let wrapped;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => wrapped,
      set: (page) => {
        wrapped = { ...page };
        wrapped.takeKey = () => {
          const key = page.takeKey();
          if (key >= 0) window.__keysTaken.push(key);
          return key;
        };
      },
    });
  },
  // Keeps the keys from the core, which would act on them; the test takes
  // them itself with window.__takeKey, the function the core would call.
  heldKeys: () => {
    let wrapped;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => wrapped,
      set: (page) => {
        wrapped = { ...page, takeKey: () => -1 };
        window.__takeKey = page.takeKey;
      },
    });
  },
  // An AnalyserNode beside every connection to an audio destination, so the
  // test can see the samples that really reach Web Audio.
  audio: () => {
    const taps = [];
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (destination, ...rest) {
      const result = connect.call(this, destination, ...rest);
      if (destination instanceof AudioDestinationNode) {
        const tap = this.context.createAnalyser();
        tap.fftSize = 2048;
        connect.call(this, tap);
        taps.push(tap);
      }
      return result;
    };
    window.__audioPeak = 0;
    const samples = new Float32Array(2048);
    setInterval(() => {
      for (const tap of taps) {
        tap.getFloatTimeDomainData(samples);
        for (const s of samples) window.__audioPeak = Math.max(window.__audioPeak, Math.abs(s));
      }
    }, 50);
  },
};

async function openTab(browser, url, { viewport = { width: 1280, height: 960 }, instruments = [] } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.setViewport(viewport);
  for (const name of instruments) await page.evaluateOnNewDocument(INSTRUMENTS[name]);
  await page.goto(url);
  const tab = {
    page,
    problems,
    close: () => context.close(),
    // Waits for fn (run in the page) to be truthy; a time-out says what was awaited and what the page showed.
    async waitFor(what, fn, timeout = 30000, ...args) {
      try {
        return await page.waitForFunction(fn, { timeout, polling: 50 }, ...args);
      } catch (error) {
        const state = await tab.state().catch((e) => ({ unreadable: e.message }));
        throw new Error(`timed out after ${timeout / 1000} s waiting for ${what}; the page: ${JSON.stringify(state)}; ` +
          `problems: ${JSON.stringify(problems)}`, { cause: error });
      }
    },
    ready: () => tab.waitFor('the core to be ready (window.demoReady)', () => window.demoReady === true),
    // The text screen's 25 rows as text, cursor and all kept out.
    rows: () => page.$$eval('#screen .row', (rows) => rows.map((row) => row.textContent)),
    // The text screen without its trailing blank rows.
    async text() {
      const rows = await tab.rows();
      while (rows.length && rows.at(-1) === '') rows.pop();
      return rows.join('\n');
    },
    state: () => page.evaluate(() => ({
      text: [...document.querySelectorAll('#screen .row')].map((row) => row.textContent).join('\n').trimEnd(),
      canvasShown: !document.getElementById('display').hidden,
      exit: window.demoExit,
      status: document.getElementById('status').textContent,
    })),
    canvasShown: () => page.$eval('#display', (display) => !display.hidden),
    // The canvas's own pixels, RGBA.
    async canvasPixels() {
      const base64 = await page.$eval('#canvas', (canvas) => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let binary = '';
        for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(binary);
      });
      return new Uint8Array(Buffer.from(base64, 'base64'));
    },
    // Fails with every console error, uncaught exception and failed request seen so far.
    assertClean() {
      if (problems.length) throw new Error(`the page reported problems:\n  ${problems.join('\n  ')}`);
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
