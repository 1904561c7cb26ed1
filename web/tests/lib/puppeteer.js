// Chromium (over CDP) and Firefox (over WebDriver BiDi) for the tests, both
// through puppeteer-core and Debian's own browsers. A tab made here answers
// the same calls as a WebKit tab (see webdriver.js and browser.js).
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

function onPath(names, variable, what) {
  if (process.env[variable]) return process.env[variable];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      if (existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error(`no ${what} on PATH: install it (scripts/web-deps) or set ${variable}`);
}

const LAUNCH = {
  chromium: (profile) => {
    const args = [
      '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--headless=new',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--disable-quic',
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid?.() === 0) args.unshift('--no-sandbox');
    return {
      executablePath: onPath(['chromium', 'chromium-browser'], 'CHROMIUM', 'chromium'),
      userDataDir: profile, headless: true, args,
    };
  },
  firefox: (profile, touch) => ({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: onPath(['firefox-esr', 'firefox'], 'FIREFOX', 'firefox-esr'),
    userDataDir: profile,
    headless: true,
    extraPrefsFirefox: {
      // Sound may start without a gesture, as Chromium's flag above allows.
      'media.autoplay.default': 0,
      'media.autoplay.blocking_policy': 0,
      // Firefox's automation cannot make a tab a touch screen, but a
      // profile can make the whole browser one: a coarse pointer without
      // hover, and touch events.
      ...(touch ? { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1, 'dom.w3c_touch_events.enabled': 1 } : {}),
    },
  }),
};

// The named browser with its profiles in the folder given; resolves to
// {newTab(url, viewport, {downloads}), close()}. Firefox's tabs on a touch
// screen come from a second Firefox, started when first needed.
export async function startPuppeteer(engine, profile) {
  const launch = async (name, touch) => {
    const dir = path.join(profile, name);
    await mkdir(dir);
    return puppeteer.launch(LAUNCH[engine](dir, touch));
  };
  const browser = await launch('main', false);
  let touchBrowser;
  return {
    async newTab(url, viewport, options) {
      if (engine !== 'firefox' || !viewport.hasTouch) return openTab(browser, url, viewport, options);
      touchBrowser ??= launch('touch', true);
      return openTab(await touchBrowser, url, viewport, options);
    },
    async close() {
      await browser.close();
      if (touchBrowser) await (await touchBrowser).close();
    },
  };
}

async function openTab(browser, url, viewport, { downloads } = {}) {
  const context = await browser.createBrowserContext(
    downloads ? { downloadBehavior: { policy: 'allow', downloadPath: downloads } } : {});
  try {
    const page = await context.newPage();
    const problems = [];
    const warnings = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
      if (message.type() === 'warn' || message.type() === 'warning') warnings.push(message.text());
    });
    page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
    page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
    await page.setViewport(viewport);
    await page.goto(url);
    return {
      problems,
      warnings,
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      // Chromium's page lifecycle ('frozen', 'active'). A page it froze it
      // leaves hidden; an emulated focus shows it again.
      async setLifecycle(state) {
        const cdp = await page.createCDPSession();
        await cdp.send('Page.setWebLifecycleState', { state });
        if (state === 'active') await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true });
      },
      cdp: () => page.createCDPSession(),
      keyboard: page.keyboard,
      click: (selector, options) => page.click(selector, options),
      async move(selector, { x = 0, y = 0 } = {}) {
        const box = await (await page.$(selector)).boundingBox();
        await page.mouse.move(box.x + box.width / 2 + x, box.y + box.height / 2 + y);
      },
      async tap(selector) {
        const box = await (await page.$(selector)).boundingBox();
        await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      },
      // Files from the disk dropped on the page as the browser's own drag and
      // drop hands them over (a folder as a folder): only CDP can do this.
      dropFiles: browser.protocol !== 'cdp' ? undefined : async (paths) => {
        const cdp = await page.createCDPSession();
        const data = { items: [], files: paths, dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await cdp.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
        }
        await cdp.detach();
      },
      screenshot: async (selector) => Buffer.from(await (await page.$(selector)).screenshot({ type: 'png' })),
      setViewport: (size) => page.setViewport(size),
      close: () => context.close(),
    };
  } catch (error) {
    await context.close().catch(() => {});
    throw error;
  }
}
