// WebKitGTK for the tests: its MiniBrowser on a virtual X display, driven by
// WebKitWebDriver over classic W3C WebDriver. The client here has only what
// the tests use; a tab made from it answers the same calls as a puppeteer
// tab (see browser.js).
//
// MiniBrowser's window cannot be made narrower than about 450 px, so every
// tab holds the page in an iframe sized to the viewport asked for, in a
// window at least that large; commands then run in the frame.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// WebDriver's code points for the keys the tests press (puppeteer's names).
const KEYS = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Pause: '\uE00B', Escape: '\uE00C', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Insert: '\uE016',
  Delete: '\uE017', Meta: '\uE03D',
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xe031 + i)])),
};

function keyValue(key) {
  if (KEYS[key]) return KEYS[key];
  if ([...key].length !== 1) throw new Error(`no WebDriver key for "${key}"`);
  return key;
}

export function findMiniBrowser() {
  if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
  const lib = '/usr/lib/x86_64-linux-gnu';
  const dirs = existsSync(lib) ? readdirSync(lib).filter((name) => /^webkit2?gtk-[\d.]+$/.test(name)).sort().reverse() : [];
  for (const dir of dirs) {
    if (existsSync(`${lib}/${dir}/MiniBrowser`)) return `${lib}/${dir}/MiniBrowser`;
  }
  throw new Error('no WebKitGTK MiniBrowser: install webkit2gtk-driver (scripts/web-deps) or set MINIBROWSER');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Xvfb on a display it picks itself; resolves to {display, stop()}.
function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve, reject) => {
    let number = '';
    child.once('error', (error) => reject(new Error(`cannot run Xvfb (install xvfb): ${error.message}`)));
    child.once('exit', (code) => reject(new Error(`Xvfb exited ${code}: ${stderr}`)));
    child.stdio[3].on('data', (chunk) => {
      number += chunk;
      if (number.includes('\n')) {
        resolve({ display: `:${number.trim()}`, stop: () => stopChild(child), kill: () => child.kill('SIGKILL') });
      }
    });
  });
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

class WebDriverError extends Error {}

// A W3C WebDriver server at url: call(method, path, body) → the value. A
// call fails after a time longer than any the driver takes itself: a browser
// that died may leave a call unanswered.
function client(url) {
  return async (method, path, body) => {
    const response = await fetch(url + path, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(180000),
    }).catch((error) => {
      throw new WebDriverError(`WebDriver ${method} ${path}: ${error.message}`);
    });
    const { value } = await response.json();
    if (!response.ok || value?.error) {
      throw new WebDriverError(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
    }
    return value;
  };
}

// WebKitWebDriver on a fresh Xvfb, its browsers' home, caches and settings
// in the folder given; resolves to {newTab(url, viewport), downloads, close()},
// where downloads is the folder every tab's downloads go to.
export async function startWebKit(home) {
  const binary = findMiniBrowser();
  const config = path.join(home, 'config');
  const downloads = path.join(home, 'downloads');
  await mkdir(config, { recursive: true });
  await mkdir(downloads, { recursive: true });
  // WebKitGTK saves downloads in GLib's download folder, named here.
  await writeFile(path.join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const xvfb = await startXvfb();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, 'cache'), XDG_DATA_HOME: path.join(home, 'data'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr.on('data', (chunk) => { driverLog = (driverLog + chunk).slice(-4000); });
  // Neither may outlive the tests, however they end.
  const orphans = () => {
    driver.kill('SIGKILL');
    xvfb.kill();
  };
  process.once('exit', orphans);
  const call = client(`http://127.0.0.1:${port}`);
  try {
    const started = new Promise((_, reject) => {
      driver.once('error', (error) => reject(new Error(`cannot run WebKitWebDriver (install webkit2gtk-driver): ${error.message}`)));
    });
    const deadline = Date.now() + 20000;
    for (;;) {
      const ready = await Promise.race([call('GET', '/status').then((status) => status.ready, () => false), started]);
      if (ready) break;
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer within 20 s: ${driverLog}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } catch (error) {
    process.off('exit', orphans);
    await stopChild(driver);
    await xvfb.stop();
    throw error;
  }
  return {
    // A MiniBrowser of its own for each tab, so tabs share no state.
    newTab: (url, viewport) => openTab(call, binary, url, viewport),
    downloads,
    async close() {
      process.off('exit', orphans);
      await stopChild(driver);
      await xvfb.stop();
    },
  };
}

async function openTab(call, binary, url, viewport) {
  const { sessionId } = await call('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', '--autoplay-policy=allow'] },
        timeouts: { script: 120000, pageLoad: 120000 },
      },
    },
  });
  const at = `/session/${sessionId}`;
  const send = (method, path, body) => call(method, at + path, body);
  let frame;
  const enterFrame = async () => {
    frame = await send('POST', '/element', { using: 'css selector', value: '#frame' });
    await send('POST', '/frame', { id: frame });
  };
  const find = async (selector) => (await send('POST', '/element', { using: 'css selector', value: selector }))[ELEMENT];
  const pointer = (type, selector, count) => find(selector).then((element) => {
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    return send('POST', '/actions', {
      actions: [{
        type: 'pointer', id: type, parameters: { pointerType: type },
        actions: [{ type: 'pointerMove', x: 0, y: 0, origin: { [ELEMENT]: element } },
          ...Array.from({ length: count }, () => press).flat()],
      }],
    });
  });
  const keys = (actions) => send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });

  async function setViewport({ width, height }) {
    await send('POST', '/frame/parent', {});
    // The window's chrome (the toolbar) takes some of its height.
    const chrome = await send('POST', '/execute/sync', { script: 'return outerHeight - innerHeight;', args: [] });
    await send('POST', '/window/rect', { width: Math.max(width, 480), height: height + chrome });
    await send('POST', '/execute/sync', {
      script: 'const f = document.getElementById("frame"); f.style.width = arguments[0] + "px"; f.style.height = arguments[1] + "px";',
      args: [width, height],
    });
    await send('POST', '/frame', { id: frame });
  }

  try {
    await send('POST', '/window/rect', { width: Math.max(viewport.width, 480), height: viewport.height + 40 });
    const split = url.indexOf('?');
    const [page, query] = split < 0 ? [url, ''] : [url.slice(0, split), url.slice(split)];
    const frameUrl = new URL('frame.html', page);
    frameUrl.search = new URLSearchParams({ width: viewport.width, height: viewport.height, query }).toString();
    await send('POST', '/url', { url: frameUrl.href });
    // The frame's page must be loaded before commands go to it.
    const deadline = Date.now() + 60000;
    while (!(await send('POST', '/execute/sync', {
      script: 'const d = document.getElementById("frame").contentDocument; return d !== null && d.readyState === "complete" && d.URL !== "about:blank";',
      args: [],
    }))) {
      if (Date.now() > deadline) throw new Error(`the framed page ${url} did not load within 60 s`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await enterFrame();
    await setViewport(viewport);
    // Keys go to the focused frame.
    await send('POST', '/execute/sync', { script: 'window.focus();', args: [] });
  } catch (error) {
    await call('DELETE', at).catch(() => {});
    throw error;
  }

  return {
    async evaluate(fn, ...args) {
      const result = await send('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
            .then((value) => done({ value, undefined: value === undefined }),
              (error) => done({ error: String(error && error.stack || error) }));`,
        args,
      });
      if (result.error) throw new Error(`evaluation failed in the page: ${result.error}`);
      return result.undefined ? undefined : result.value;
    },
    keyboard: {
      down: (key) => keys([{ type: 'keyDown', value: keyValue(key) }]),
      up: (key) => keys([{ type: 'keyUp', value: keyValue(key) }]),
      press: (key) => keys([{ type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) }]),
    },
    click: (selector, { count = 1 } = {}) => pointer('mouse', selector, count),
    move: (selector, { x = 0, y = 0 } = {}) => find(selector).then((element) => send('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: { [ELEMENT]: element } }],
      }],
    })),
    tap: (selector) => pointer('touch', selector, 1),
    async screenshot(selector) {
      // WebKit takes the picture last painted: let a change just made show first.
      await send('POST', '/execute/async', {
        script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
        args: [],
      });
      return Buffer.from(await send('GET', `/element/${await find(selector)}/screenshot`), 'base64');
    },
    setViewport,
    async close() {
      await call('DELETE', at).catch(() => {});
    },
  };
}
