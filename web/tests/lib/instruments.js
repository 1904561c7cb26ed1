// Test-only scripts that a tab runs before the page's own script. Each is a
// function whose source goes into the tab's index.html (see server.js), so
// it may use nothing from this file's scope.
export const INSTRUMENTS = {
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
  // Makes the core fail inside one of its calls to the page (the one that
  // asks whether a turn is due, at each of the clock's waits), once the test
  // sets window.__failNext: 'trap' frees a pointer past the core's memory, so
  // that its own code traps reading there; 'abort' calls emscripten's abort().
  // (An error thrown by the test's own script would be one the engine keeps
  // from the page's error events.)
  failure: () => {
    window.__failNext = null;
    let wrapped;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => wrapped,
      set: (page) => {
        wrapped = { ...page };
        wrapped.turnDue = () => {
          const fail = window.__failNext;
          window.__failNext = null;
          if (fail === 'trap') Module._free(0xfffffff0);
          if (fail === 'abort') abort('a test abort');
          return page.turnDue();
        };
      },
    });
  },
  // The page's console.warn calls, in window.__warnings.
  warnings: () => {
    window.__warnings = [];
    const warn = console.warn;
    console.warn = (...args) => {
      window.__warnings.push(args.map(String).join(' '));
      warn.apply(console, args);
    };
  },
  // An audio context that never starts, as where the browser has no audio
  // output: it stays suspended and never says its state changed.
  silentAudio: () => {
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(options) {
        super(options);
        super.suspend();
      }
      get state() {
        return 'suspended';
      }
      resume() {
        return Promise.resolve();
      }
      addEventListener(type, ...rest) {
        if (type !== 'statechange') super.addEventListener(type, ...rest);
      }
    };
  },
  // For web/bench: the first key, the first picture presented that is not all
  // black (the mode's first frames are) and the animation frame after it (the
  // one that paints it), in window.__firstFrame.
  firstFrame: () => {
    window.__firstFrame = {};
    document.addEventListener('keydown', () => {
      window.__firstFrame.key ??= performance.now();
    }, true);
    let page;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => page,
      set: (value) => {
        page = { ...value };
        page.present = (pointer, ...rest) => {
          value.present(pointer, ...rest);
          if (window.__firstFrame.presented !== undefined) return;
          const pixels = new Uint32Array(window.Module.HEAPU8.buffer, pointer, 320 * 200);
          if (!pixels.some((pixel) => (pixel & 0xffffff) !== 0)) return;
          window.__firstFrame.presented = performance.now();
          requestAnimationFrame(() => {
            window.__firstFrame.painted = performance.now();
          });
        };
      },
    });
  },
  // For web/bench: the canvas is never painted, to tell the browser's paints
  // and compositing from the rest of the page's pace.
  noPaint: () => {
    CanvasRenderingContext2D.prototype.putImageData = () => {};
  },
  // For web/bench: what the page's main thread spends its time on, in
  // window.__pageCost (read() gives ms per second of wall time and counts
  // per second since reset()): the core's runs between its waits, the sleep's
  // timers and wake-up messages, the pictures presented and painted, the
  // sound blocks posted.
  pageCost: () => {
    const cost = {};
    let since = 0;
    let awake = null;  // when the core was last woken
    const reset = () => {
      for (const key of Object.keys(cost)) delete cost[key];
      since = performance.now();
    };
    const add = (key, value = 1) => {
      cost[key] = (cost[key] || 0) + value;
    };
    const timed = (key, fn) => function (...args) {
      const start = performance.now();
      try {
        return fn.apply(this, args);
      } finally {
        add(key + ' ms', performance.now() - start);
        add(key);
      }
    };
    window.__pageCost = {
      reset,
      read() {
        const wall = (performance.now() - since) / 1000;
        return Object.fromEntries(Object.entries(cost).map(([key, value]) => [key, Math.round(value / wall * 100) / 100]));
      },
    };
    reset();
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, ...rest) {
      add(typeof message === 'number' ? 'wake messages' : 'port messages');
      return post.call(this, message, ...rest);
    };
    const setTimer = window.setTimeout;
    window.setTimeout = (...args) => {
      add('timers');
      return setTimer(...args);
    };
    const frame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => frame((time) => {
      add('animation frames');
      callback(time);
    });
    const putImageData = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = timed('putImageData', putImageData);
    let page;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => page,
      set: (value) => {
        page = { ...value, audio: { ...value.audio } };
        // The core runs from a wake-up to its next wait.
        const wait = (key, fn) => (...args) => {
          const now = performance.now();
          if (awake !== null) add('core ms', now - awake);
          awake = null;
          add(key);
          return fn(...args).then(() => {
            awake = performance.now();
          });
        };
        page.sleep = wait('sleeps', value.sleep);
        page.turn = wait('turns', value.turn);
        page.present = timed('present', value.present);
        page.audio.post = timed('audio post', value.audio.post);
        Object.defineProperty(page.audio, 'channels', { get: () => value.audio.channels });
      },
    });
  },
  // For web/bench: the core keeps a --sync-log, read into window.__syncLog
  // when the show ends.
  syncLog: () => {
    let module;
    Object.defineProperty(window, 'Module', {
      configurable: true,
      get: () => module,
      // The runtime's own `var Module` sets it again, to the same object.
      set: (value) => {
        if (value === module) return;
        module = value;
        value.arguments.push('--sync-log', '/sync.txt');
        const onExit = value.onExit;
        value.onExit = (code) => {
          window.__syncLog = module.FS.readFile('/sync.txt', { encoding: 'utf8' });
          onExit(code);
        };
      },
    });
    // When the card's frames were heard: [frames played, ms] at each of the
    // worklet's reports, its context frame placed by the engine's output
    // timestamp (which allows for the output's latency), asked 4 times a second.
    // The stream's first sound is window.__firstSound, in card frames from its
    // start: the page's stream and the native one begin with different
    // stretches of silence, and the music is the same from its first sound on.
    window.__heard = [];
    const Node = window.AudioWorkletNode;
    if (!Node) return;
    window.AudioWorkletNode = class extends Node {
      constructor(context, name, options) {
        super(context, name, options);
        const { channels } = options.processorOptions;
        let posted = 0;
        const post = this.port.postMessage.bind(this.port);
        this.port.postMessage = (message, transfer) => {
          if (message.type === 'block' && window.__firstSound === undefined) {
            const at = message.samples.findIndex((sample) => sample !== 0);
            if (at >= 0) window.__firstSound = posted + Math.floor(at / channels);
            posted += message.samples.length / channels;
          }
          post(message, transfer);
        };
        let stamp = null;
        // Beside them: each report's arrival [frames played, ms], for an engine
        // whose stamps do not advance; the stamps [context s, ms]; and with each
        // stamp what the page itself takes as heard by then [ms, card frames
        // played, its latency allowance in s].
        window.__arrived = [];
        window.__stamps = [];
        window.__estimates = [];
        window.__cardRate = options.processorOptions.rate;
        // Gecko's stamp comes from its outputLatency, which can deadlock the
        // page: there it is asked once, after the sound has run a while.
        const gecko = /\bFirefox\//.test(navigator.userAgent);
        let asked = 0;
        const ask = () => {
          asked += 1;
          const due = !gecko || (asked >= 20 && !stamp && context.state === 'running');
          if (context.getOutputTimestamp && due) {
            stamp = context.getOutputTimestamp();
            window.__stamps.push([stamp.contextTime, stamp.performanceTime]);
          }
          const audio = window.DemoPage?.audio;
          if (audio) window.__estimates.push([performance.now(), audio.played(), audio.latency()]);
        };
        setInterval(ask, 250);
        this.port.addEventListener('message', ({ data }) => {
          window.__arrived.push([data.played, performance.now()]);
          if (!stamp || !stamp.contextTime) return;
          const at = stamp.performanceTime + (data.frame / context.sampleRate - stamp.contextTime) * 1000;
          window.__heard.push([data.played, at]);
        });
      }
    };
  },
  // DEMO_TEST_KEYS for the core, from the address's #keys=...: the keys a
  // native run takes from its environment, at the refreshes they name.
  testKeys: () => {
    const keys = /^#keys=(.*)$/.exec(location.hash)?.[1];
    let module;
    Object.defineProperty(window, 'Module', {
      configurable: true,
      get: () => module,
      set: (value) => {
        if (value === module) return;
        module = value;
        value.preRun = [() => {
          window.ENV.DEMO_TEST_KEYS = decodeURIComponent(keys);
        }];
      },
    });
  },
  // The first picture presented that is not all black, in window.__firstPicture (RGBA).
  firstPicture: () => {
    let page;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => page,
      set: (value) => {
        page = { ...value };
        page.present = (pointer, ...rest) => {
          value.present(pointer, ...rest);
          if (window.__firstPicture) return;
          const pixels = new Uint32Array(window.Module.HEAPU8.buffer, pointer, 320 * 200);
          if (!pixels.some((pixel) => (pixel & 0xffffff) !== 0)) return;
          const bytes = new Uint8Array(pixels.slice().buffer);
          let binary = '';
          for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          window.__firstPicture = btoa(binary);
        };
      },
    });
  },
  // For web/bench: window.__seek(ms) asks the core for a seek there as the
  // timeline does, and window.__seeks has, for each, when it was asked, when
  // the core took it, and when its first picture was presented and painted.
  seekTimes: () => {
    window.__seeks = [];
    let pending = null;
    let moment = null;
    window.__seek = (at) => {
      pending = { asked: performance.now(), at };
      window.__seeks.push(pending);
    };
    let page;
    Object.defineProperty(window, 'DemoPage', {
      configurable: true,
      get: () => page,
      set: (value) => {
        page = { ...value };
        page.takeRequest = () => {
          moment = null;
          if (!pending) return value.takeRequest();
          pending.taken = performance.now();
          moment = pending.at;
          pending = null;
          return window.DemoTimeline.CONTROLS.indexOf('seekTo') + 1;
        };
        page.requestMoment = () => moment ?? value.requestMoment();
        // The first moment the core reports after a seek comes from its first
        // wait there, just after its picture was presented (or found to be the
        // one on the screen already): the next animation frame paints it.
        page.showMoment = (...args) => {
          value.showMoment(...args);
          const seek = window.__seeks.at(-1);
          if (!seek?.taken || seek.live !== undefined) return;
          seek.live = performance.now();
          requestAnimationFrame(() => {
            seek.painted = performance.now();
          });
        };
      },
    });
  },
  // What an engine's automation cannot report from outside: console errors,
  // uncaught exceptions and rejections, and resources that failed to load.
  problems: () => {
    const problems = [];
    window.__problems = problems;
    const error = console.error;
    console.error = (...args) => {
      problems.push(`console error: ${args.map(String).join(' ')}`);
      error.apply(console, args);
    };
    addEventListener('error', (event) => {
      if (event.target !== window && event.target?.tagName) {
        problems.push(`request failed: ${event.target.src || event.target.href || event.target.tagName}`);
      } else {
        problems.push(`uncaught: ${event.message}`);
      }
    }, true);
    addEventListener('unhandledrejection', (event) => problems.push(`uncaught: ${event.reason?.message ?? event.reason}`));
  },
};
