// The page's core under node: its whole headless show, RUNS times on one
// compiled module, as the native `demo --headless` runs it. The card's key
// comes once the dialogue has waited for it, so that the core does the work
// it does while a dialogue waits, as the native program always does. The
// first run warms the engine's tiers up; the rest are timed from the core's
// start to its exit, less the time the event loop stood idle (the dialogue's
// wait, the yields' turns): what the core computed. Prints one JSON line: the
// seconds of each timed run and their median.
//   node web/bench/show.js CORE_JS DATA_DIR [RUNS] [-- MORE ARGUMENTS]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [core, data, runsText = '7', ...rest] = process.argv.slice(2);
const runs = Number(runsText);
const more = rest[0] === '--' ? rest.slice(1) : rest;
if (!core || !data || !(runs >= 1)) {
  console.error('usage: node web/bench/show.js CORE_JS DATA_DIR [RUNS] [-- MORE ARGUMENTS]');
  process.exit(2);
}

// What the core asks of the page in a headless show: its text screen (kept
// out of the way), the card's key once the dialogue asks for one, and the
// recording index where --record-index asks for one. Anything else is a
// fault of the harness, said at once.
let keys = [];
let waited = 0;
let written = '';
const page = {
  write(text) {
    written += text;
  },
  takeKey: () => (waited++ > 0 && keys.length ? keys.shift() : -1),
  clearKeys() {
    keys = [];
  },
  indexRow() {},
};
globalThis.DemoPage = new Proxy(page, {
  get(target, name) {
    if (name in target) return target[name];
    throw new Error(`show.js: the core asked the page for ${String(name)}`);
  },
});

const require = createRequire(import.meta.url);
const createDemo = require(path.resolve(core));
const compiled = await WebAssembly.compile(readFileSync(path.resolve(core).replace(/\.js$/, '.wasm')));

function show() {
  keys = [0x31];  // "1": the Gravis Ultrasound, as the native benchmark answers
  waited = 0;
  written = '';
  return new Promise((resolve, reject) => {
    const start = performance.eventLoopUtilization();
    createDemo({
      arguments: ['--headless', '--data', path.resolve(data), ...more],
      instantiateWasm(imports, success) {
        WebAssembly.instantiate(compiled, imports).then((instance) => success(instance), reject);
        return {};
      },
      print: () => {},
      printErr: (text) => process.stderr.write(text + '\n'),
      onExit(code) {
        const seconds = performance.eventLoopUtilization(start).active / 1000;
        if (code === 0) resolve(seconds);
        else reject(new Error(`show.js: the core exited with ${code}: ${written.slice(-500)}`));
      },
      onAbort: (what) => reject(new Error(`show.js: the core aborted: ${what}`)),
      // The core's exit ends its run, not this process.
      quit(status, toThrow) {
        throw toThrow;
      },
    });
  });
}

await show();
const seconds = [];
for (let i = 1; i < runs; i++) seconds.push(await show());
const sorted = [...seconds].sort((a, b) => a - b);
const median = sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
console.log(JSON.stringify({ seconds, median }));
