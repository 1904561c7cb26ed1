// The page around the demo's wasm core. demo-core.js (emscripten, not
// modularised) reads its settings from `Module` and calls `DemoPage` for its
// text screen, keys, canvas, audio latency and recording index.
'use strict';

(function () {
  const COLS = 80;
  const ROWS = 25;
  const PICTURE_BYTES = 320 * 200 * 4;

  // The command line the URL spells, as the native program would get it:
  // each parameter is the option of its name ("fps=70" is --fps=70,
  // "headless" --headless), "s" and "S" are the demo's own -s and -S, and
  // "args" is a whole command line, split into words as a shell splits them,
  // and "t" is the moment the show starts at (--at), as a video's address has it.
  // Bad, unknown and repeated ones go to the core as written, so that its
  // parser answers them as it answers natively.
  function commandLineFromUrl(search) {
    const decode = (text) => {
      try {
        return decodeURIComponent(text.replace(/\+/g, ' '));
      } catch {
        return text;
      }
    };
    const words = [];
    for (const piece of search.replace(/^\?/, '').split('&')) {
      if (piece === '') continue;
      const equals = piece.indexOf('=');
      const name = decode(equals < 0 ? piece : piece.slice(0, equals));
      const value = equals < 0 ? '' : decode(piece.slice(equals + 1));
      if (name === 'args') words.push(...splitWords(value));
      else if (name === 's' || name === 'S') words.push('-' + name);
      else if (name === 't') words.push(value === '' ? '--at' : '--at=' + value);
      // "?fps" and "?fps=" alike: the option without a value.
      else words.push(value === '' ? '--' + name : '--' + name + '=' + value);
    }
    return words;
  }

  // Words as a POSIX shell splits them: blanks between, '...' taken as it
  // stands, "..." with \" and \\ inside, and \ quoting the next character.
  function splitWords(line) {
    const words = [];
    let word = null;
    let quote = null;
    for (let i = 0; i < line.length; i++) {
      const c = line[i];
      if (quote === "'") {
        if (c === "'") quote = null;
        else word += c;
      } else if (quote === '"') {
        if (c === '"') quote = null;
        else if (c === '\\' && (line[i + 1] === '"' || line[i + 1] === '\\')) word += line[++i];
        else word += c;
      } else if (/\s/.test(c)) {
        if (word !== null) words.push(word);
        word = null;
      } else {
        word ??= '';
        if (c === "'" || c === '"') quote = c;
        else if (c === '\\' && i + 1 < line.length) word += line[++i];
        else word += c;
      }
    }
    if (word !== null) words.push(word);
    return words;
  }

  const given = (words, option) => words.some((word) => word === option || word.startsWith(option + '='));
  const userArguments = commandLineFromUrl(location.search);
  const headless = userArguments.includes('--headless');
  const squarePixels = userArguments.includes('--square-pixels');
  const integerScale = userArguments.includes('--integer-scale');

  // The page's own: its data set, and the index a headless run hands over.
  function coreArguments() {
    const args = given(userArguments, '--data') ? [] : ['--data', '/data'];
    args.push(...userArguments);
    if (headless && !given(userArguments, '--record-index')) args.push('--record-index', '/index');
    return args;
  }

  // --- the text screen: 25 rows of 80 columns, VGA teletype rules ---------

  const screenEl = document.getElementById('screen');
  const statusEl = document.getElementById('status');
  const rowEls = [];
  for (let r = 0; r < ROWS; r++) {
    const el = document.createElement('div');
    el.className = 'row';
    screenEl.append(el);
    rowEls.push(el);
  }
  // Kept out of the rows' text so that copying and screen readers get only the screen.
  const cursorEl = document.createElement('span');
  cursorEl.id = 'cursor';
  cursorEl.setAttribute('aria-hidden', 'true');

  const blankRow = () => new Array(COLS).fill(' ');
  let cells = Array.from({ length: ROWS }, blankRow);
  const rowTexts = new Array(ROWS).fill('');
  let cursorRow = 0;
  let cursorCol = 0;
  const dirtyRows = new Set();
  // Rows that scrolled off the top, kept above the screen as a terminal keeps
  // them: a usage text longer than the screen can be read from its start.
  const terminalEl = document.getElementById('terminal');
  const scrollbackEl = document.getElementById('scrollback');
  const SCROLLBACK_ROWS = 1000;
  const scrolledOff = [];

  function lineFeed() {
    cursorCol = 0;
    if (cursorRow < ROWS - 1) {
      cursorRow++;
      return;
    }
    scrolledOff.push(cells.shift().join('').replace(/ +$/, ''));
    cells.push(blankRow());
    for (let r = 0; r < ROWS; r++) dirtyRows.add(r);
  }

  function put(ch) {
    cells[cursorRow][cursorCol] = ch;
    dirtyRows.add(cursorRow);
    if (++cursorCol === COLS) lineFeed();
  }

  function tab() {
    do put(' '); while (cursorCol % 8 !== 0);
  }

  // Text written while the canvas is shown, such as the "^C" of a break, is
  // kept for the text screen that follows.
  let heldText = '';

  function write(text) {
    if (!textShown) {
      heldText += text;
      return;
    }
    for (const ch of String(text)) {
      if (ch === '\n') lineFeed();
      else if (ch === '\r') cursorCol = 0;
      else if (ch === '\b') cursorCol = Math.max(0, cursorCol - 1);
      else if (ch === '\t') tab();
      else if (ch >= ' ' && ch !== '\x7f') put(ch);
    }
    render();
  }

  function clearScreen() {
    scrollbackEl.replaceChildren();
    scrolledOff.length = 0;
    cells = Array.from({ length: ROWS }, blankRow);
    cursorRow = 0;
    cursorCol = 0;
    for (let r = 0; r < ROWS; r++) dirtyRows.add(r);
    render();
  }

  // A dialogue line such as "   1. Gravis Ultrasound": its key, then ")", ".", " -" or ":".
  const MENU_LINE = /^ *([0-9A-Za-z])(?:\)|\.| -|:)/;

  function render() {
    if (scrolledOff.length) {
      const atBottom = terminalEl.scrollTop + terminalEl.clientHeight >= terminalEl.scrollHeight - 2;
      for (const text of scrolledOff) {
        const line = document.createElement('div');
        line.textContent = text;
        scrollbackEl.append(line);
      }
      scrolledOff.length = 0;
      while (scrollbackEl.childElementCount > SCROLLBACK_ROWS) scrollbackEl.firstChild.remove();
      if (atBottom) terminalEl.scrollTop = terminalEl.scrollHeight;
    }
    for (const r of dirtyRows) {
      rowTexts[r] = cells[r].join('').replace(/ +$/, '');
      rowEls[r].textContent = rowTexts[r];
    }
    dirtyRows.clear();
    rowEls[cursorRow].append(cursorEl);
    cursorEl.style.left = cursorCol + 'ch';
    markMenuLines();
  }

  // Only the question being asked is tappable: the block of lines that ends
  // at the cursor and starts after the last blank line above it.
  function markMenuLines() {
    let first = ROWS;
    let last = -1;
    if (acceptingKeys()) {
      last = cursorCol === 0 ? cursorRow - 1 : cursorRow;
      first = last;
      while (first >= 0 && rowTexts[first] !== '') first--;
      first++;
    }
    rowEls.forEach((el, r) => {
      const match = r >= first && r <= last ? MENU_LINE.exec(rowTexts[r]) : null;
      el.classList.toggle('menu', match !== null);
      if (match) {
        el.dataset.key = match[1];
        el.title = 'Choose ' + match[1];
      } else {
        delete el.dataset.key;
        el.removeAttribute('title');
      }
    });
  }

  // --- keys and taps -------------------------------------------------------

  const keys = [];
  let running = false;  // main() has started and not exited
  let exited = false;
  let textShown = true;
  let firstKeyTaken = false;
  let breakRequested = false;
  // What the viewer asks of the show (pause, step, the seeks, the volume), by
  // name, taken by the core in order; a seek to a moment carries it in ms.
  const requests = [];
  let requestMoment = 0;
  const request = (name, at = 0) => requests.push({ name, at });
  // Every key the core took, for the timeline's second run of the show.
  const takenKeys = [];

  const acceptingKeys = () => running && textShown;

  // Keys without a character: 0, then their PC scan code.
  const SCAN_CODES = {
    F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
    Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f,
    ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };
  const CONTROL_KEYS = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  function keyBytes(event) {
    // Ctrl or Alt alone make browser shortcuts (Ctrl+C copies); both are AltGr.
    if (event.metaKey || event.ctrlKey !== event.altKey || event.isComposing) return null;
    if (event.key.length === 1) {
      const code = event.key.charCodeAt(0);
      return code >= 0x20 && code < 0x7f ? [code] : null;
    }
    if (event.key in CONTROL_KEYS) return [CONTROL_KEYS[event.key]];
    if (event.key in SCAN_CODES) return [0, SCAN_CODES[event.key]];
    return null;
  }

  // --- the sound: Web Audio, through the page's worklet where there is one --

  // Gecko's outputLatency waits on its audio thread's lock, which can hold the
  // page for ever: there the base latency and an allowance for the output stand
  // in, as they do where the browser gives no output latency (WebKitGTK's is 0).
  const GECKO = /\bFirefox\//.test(navigator.userAgent);
  const OUTPUT_ALLOWANCE_S = 0.03;
  const LATENCY_ASKED_EVERY_MS = 2000;

  const audio = {
    context: null,
    node: null,
    // 1: the worklet's module is loaded, 0: it is loading, -1: no worklet (SDL's path plays).
    state: -1,
    channels: 2,
    step: 1,       // card frames per context frame
    open: false,
    rate: 44100,
    waiting: [],     // what was posted before the node was made
    playing: false,
    started: false,  // the context has run at some time
    report: null,    // the worklet's last word on what it has played
    generation: 0,   // restarts of the stream: a report from before the last is stale
    latency: 0,
    latencyAskedAt: -Infinity,
  };

  // Chrome lets audio start after any gesture, Safari only inside one: the
  // context (also the one SDL's fallback uses) is resumed here, while the
  // gesture lasts, and made here where it was not made before. Resuming holds
  // the page a while in some engines, so the first resume waits until the
  // show's first picture is on the screen: a timer set within a gesture still
  // counts as the gesture in every engine.
  const FIRST_RESUME_AFTER_MS = 150;
  let firstResumeSet = false;
  function allowAudio() {
    if (headless) return;
    if (!(Module.SDL2 && Module.SDL2.audioContext) && !makeContext()) return;
    if (firstResumeSet) {
      resumeAudio();
      return;
    }
    firstResumeSet = true;
    setTimeout(resumeAudio, FIRST_RESUME_AFTER_MS);
  }

  function makeContext() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return false;
    const context = new Context();
    const sdl = Module.SDL2 || (Module.SDL2 = {});
    sdl.audioContext = audio.context = context;
    context.addEventListener('statechange', audioStateChanged);
    if (context.audioWorklet && window.AudioWorkletNode) {
      audio.state = 0;
      context.audioWorklet.addModule('audio-worklet.js').then(() => {
        audio.state = 1;
        if (audio.open && !audio.node) makeNode();
      }, () => {
        audio.state = -1;
      });
    }
    return true;
  }

  // WebKit makes its output when a context first starts or is suspended, which
  // holds the page 50 to 100 ms, and starts a context made within a gesture
  // at once: made in the key's handler, it holds the show's first picture.
  // There the context is made, and its output with it, while the dialogue
  // waits for its key (other engines would warn of a context made before a
  // gesture, and make theirs quickly).
  const WEBKIT = /\bAppleWebKit\//.test(navigator.userAgent) && !/\b(Chrome|Chromium|Edg)\//.test(navigator.userAgent);
  function prepareAudio() {
    if (headless || !WEBKIT || !makeContext()) return;
    audio.context.suspend().catch(() => {});
  }

  // A page that goes (a reload, another address) leaves no audio behind: the
  // context and its worklet's thread would otherwise stay until collected,
  // and each reload in one window would start beside them.
  function closeAudio() {
    const context = audio.context || (Module.SDL2 && Module.SDL2.audioContext);
    if (audio.node) {
      audio.node.port.postMessage({ type: 'close' });
      audio.node.port.onmessage = null;
      audio.node.disconnect();
      audio.node = null;
    }
    audio.open = false;
    audio.waiting = [];
    if (context && context.state !== 'closed') context.close().catch(() => {});
  }
  // A page the browser keeps to come back to (its back-forward cache) keeps them.
  window.addEventListener('pagehide', (event) => {
    if (!event.persisted) closeAudio();
  });

  function resumeAudio() {
    const context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state === 'suspended') {
      context.resume().catch(() => {});
    }
  }

  // A context that ran and was then suspended by the browser holds the show.
  function audioStateChanged() {
    const state = audio.context.state;
    if (state === 'running') {
      audio.started = true;
      browserHold('sound', false);
    } else if (audio.started && state !== 'closed') {
      browserHold('sound', true);
    }
  }

  // The worklet's node, made at the device's opening or, while its module
  // still loads, once it has loaded: what is posted meanwhile waits for it.
  function makeNode() {
    try {
      audio.node = new AudioWorkletNode(audio.context, 'demo-output', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { rate: audio.rate, channels: audio.channels, generation: audio.generation },
      });
    } catch {
      audio.state = -1;
      return false;
    }
    audio.step = audio.rate / audio.context.sampleRate;
    audio.node.port.onmessage = ({ data }) => {
      if (data.generation === audio.generation) audio.report = data;
    };
    audio.node.connect(audio.context.destination);
    for (const [message, transfer] of audio.waiting) audio.node.port.postMessage(message, transfer);
    audio.waiting = [];
    return true;
  }

  function send(message, transfer = []) {
    if (audio.node) audio.node.port.postMessage(message, transfer);
    else if (audio.open) audio.waiting.push([message, transfer]);
  }

  const audioOut = {
    get channels() {
      return audio.channels;
    },
    workletState: () => audio.state,
    open(rate, channels) {
      Object.assign(audio, { open: true, rate, channels, playing: false, report: null, waiting: [] });
      return audio.state === 1 ? makeNode() : audio.state === 0;
    },
    post(samples) {
      const block = samples.slice();
      send({ type: 'block', samples: block }, [block.buffer]);
    },
    play(muted) {
      audio.playing = true;
      send({ type: 'play', muted });
    },
    hold() {
      audio.playing = false;
      send({ type: 'hold' });
    },
    // A new stream on the same node (a seek): nothing of the old one plays.
    restart() {
      audio.generation++;
      audio.report = null;
      audio.playing = false;
      if (audio.node) audio.node.port.postMessage({ type: 'restart', generation: audio.generation });
      else audio.waiting = [];
    },
    volume(volume) {
      send({ type: 'volume', volume });
    },
    close() {
      audio.open = false;
      audio.waiting = [];
      if (!audio.node) return;
      audio.node.port.postMessage({ type: 'close' });
      audio.node.disconnect();
      audio.node = null;
    },
    // The card frames played by now: the worklet's last report, and the
    // context's frames since it, up to what it held then.
    played() {
      const report = audio.report;
      if (!report) return 0;
      if (!audio.playing) return report.played;
      const since = Math.max(0, audio.context.currentTime * audio.context.sampleRate - report.frame);
      return report.played + Math.min(report.queued, Math.floor(report.fraction + since * audio.step));
    },
    // Sound has started: the context runs (or has run) and the worklet plays.
    started() {
      audio.started ||= audio.context.state === 'running';
      return audio.started && audio.node !== null;
    },
    silent() {
      audioOut.close();
      noSound = true;
      const text = 'No sound: the browser gives this page no audio output. The show runs on silently.';
      showNotice(text);
      setState(text);
    },
    latency() {
      const now = performance.now();
      const context = audio.context;
      if (context && now - audio.latencyAskedAt >= LATENCY_ASKED_EVERY_MS) {
        audio.latencyAskedAt = now;
        const base = context.baseLatency || 0;
        const output = GECKO ? 0 : context.outputLatency || 0;
        audio.latency = base + (output > 0 ? output : OUTPUT_ALLOWANCE_S);
      }
      return audio.latency;
    },
  };

  // --- time: the core's sleeps, the browser's turns and holds ---------------

  // Timers nested a few deep fire 4 ms late at the earliest: each timer here
  // hands over to a message, from which the core is woken, so that none is
  // ever nested. Engines take a timer's delay in whole milliseconds, so a
  // sleep's timer is aimed to fire within half a millisecond of the time
  // asked, its usual lateness learned as it goes; one that fires early leaves
  // the rest, half a millisecond at most, to messages, which is the only
  // wait that spins. A wake-up late by a millisecond would cost a 100 ms wait
  // (the shaking picture's frame) 1% of its pace.
  const TURN_MS = 16;          // the most the core computes without a turn (a 60 Hz display's refresh)
  const FRAME_WAIT_MS = 50;    // a turn waits this long at most for the browser to paint
  const SPIN_MS = 0.5;         // the most of a sleep left to messages
  const wakeChannel = new MessageChannel();
  const wakeQueue = [];
  wakeChannel.port1.onmessage = () => wakeQueue.shift()();
  const soon = (callback) => {
    wakeQueue.push(callback);
    wakeChannel.port2.postMessage(0);
  };
  let timerLateness = 0;  // ms after the whole milliseconds asked, learned
  let lastTurnAt = performance.now();
  let lastFrameAt = performance.now();  // the page's last animation frame

  // A sleep that need not be exact (the end of a frame that kept its budget,
  // whose lateness the core takes up) never spins: its timer is aimed not to
  // fire early, and one that does is followed by another, a millisecond on.
  function sleep(ms, exact = true) {
    return new Promise((wake) => {
      const deadline = performance.now() + ms;
      const tick = () => {
        const now = performance.now();
        const left = deadline - now;
        if (left <= 0) {
          lastTurnAt = now;
          wake();
        } else if (left <= SPIN_MS && exact) {
          soon(tick);
        } else {
          // Not exact: a whole millisecond at least, or a clock that counts
          // whole milliseconds would have it fire again and again before the
          // time asked.
          const delay = exact ? Math.max(0, Math.round(left - timerLateness)) : Math.max(1, Math.ceil(left - timerLateness));
          setTimeout(() => {
            const late = performance.now() - now - delay;
            timerLateness = Math.min(4, Math.max(0, timerLateness * 0.9 + late * 0.1));
            soon(tick);
          }, delay);
        }
      };
      tick();
    });
  }

  // A turn for the browser: the picture presented is painted first. An
  // animation frame comes at least every other display refresh even with no
  // new picture: Firefox holds its rendering back while the core's messages
  // keep coming (at fps=0, 12 frames a second), and with it the worklet's
  // reports, so that the sound ran dry and the show crawled.
  const FRAME_DUE_MS = 2 * TURN_MS;
  function turn() {
    return new Promise((wake) => {
      const done = () => {
        lastTurnAt = performance.now();
        wake();
      };
      const frameDue = performance.now() - lastFrameAt > FRAME_DUE_MS;
      if ((pictureWaiting || frameDue) && !document.hidden) {
        afterPaint(done, FRAME_WAIT_MS);
      } else {
        soon(done);
      }
    });
  }

  // The browser's holds on the show: a frozen or hidden page, a suspended context.
  const holds = new Set();
  function browserHold(reason, held) {
    const before = holds.size > 0;
    if (held) holds.add(reason);
    else holds.delete(reason);
    const after = holds.size > 0;
    if (before !== after && running && typeof Module._demo_browser_hold === 'function') {
      Module._demo_browser_hold(after ? 1 : 0);
    }
  }
  document.addEventListener('freeze', () => browserHold('frozen', true));
  document.addEventListener('resume', () => browserHold('frozen', false));
  document.addEventListener('visibilitychange', () => browserHold('hidden', document.hidden));

  document.addEventListener('keydown', (event) => {
    if (!running) return;
    // A video player's keys (timeline.js), some going on as they repeat.
    if (!textShown && timeline.key(event)) {
      event.preventDefault();
      return;
    }
    if (event.repeat) return;
    if (!textShown) {
      if (event.key === ' ' || event.key === 'Pause') {
        event.preventDefault();
        request('pause');
      } else if (event.key === 'F1') {
        event.preventDefault();
        figuresEl.hidden = !figuresEl.hidden;
      } else if (event.key === 'Escape') {
        breakRequested = true;
        event.preventDefault();
      } else if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
        event.preventDefault();
        toggleFullscreen();
      }
      return;
    }
    const bytes = keyBytes(event);
    if (!bytes) return;
    event.preventDefault();
    keys.push(...bytes);
    allowAudio();
    askFullscreenOnce();
  });

  screenEl.addEventListener('click', (event) => {
    const line = event.target.closest('.row.menu');
    // A click that ends a text selection is for copying, not choosing.
    if (!line || !acceptingKeys() || !window.getSelection().isCollapsed) return;
    keys.push(line.dataset.key.charCodeAt(0));
    allowAudio();
    askFullscreenOnce();
  });

  // After the first key, any gesture resumes a context the browser suspended.
  for (const type of ['pointerdown', 'keydown']) {
    document.addEventListener(type, () => {
      if (firstResumeSet) resumeAudio();
    }, true);
  }

  // --- files dropped or chosen: they replace the data set's before the show reads it

  const DATA_FILES = [
    'bontuu.pcx', 'tunna.pcx', 'bounty.pcx', 'rgblght1.pcx', 'onan.pcx', 'sky.pcx', 'kredex.pcx',
    'grit.pcx', 'porno.kul', 'demo.gdm',
  ];
  const DRIVER_FILES = ['GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'PAS.MSE'];
  // The module player takes any of these formats, read under the one name the demo opens.
  const MODULE_NAME = /\.(gdm|mod|s3m|xm|it|mptm|stm|stk|nst|m15|wow|ult|669|mtm|med|far|mdl|ams|dsm|amf|okt|dmf|ptm|psm|mt2|dbm|digi|imf|j2b|plm|sfx|mms|dtm|gt2|gtk|ice|umx|mo3)$/i;

  function canonicalName(name) {
    const lower = name.toLowerCase();
    if (DATA_FILES.includes(lower)) return lower;
    if (DRIVER_FILES.includes(name.toUpperCase())) return name.toUpperCase();
    if (MODULE_NAME.test(name)) return 'demo.gdm';
    return null;
  }

  // Each file read goes straight into the core's memory, piece by piece
  // (never whole in the page's), and the show's file system finds it there
  // under the name the demo opens: the core reads it in place, so the file is
  // held once. Until the core is there, only the File (which the browser keeps
  // on the disk) waits.
  const replacements = new Map();  // canonical name -> the name it came as
  const droppedFiles = new Map();  // canonical name -> the File placed under it
  const latestRead = new Map();  // canonical name -> the newest read of it, which wins
  const ignoredFiles = [];
  const unreadFiles = [];
  let pendingReads = 0;
  let coreIsReady;
  const coreReady = new Promise((resolve) => { coreIsReady = resolve; });
  let fileNote = '';

  // Its bytes in the core's memory, at a place the caller frees.
  async function readIntoCore(file) {
    const size = file.size;
    const at = Module._malloc(Math.max(size, 1));
    if (!at) throw new RangeError('no room in the core\'s memory');
    try {
      // Into one piece of the page's memory, again and again, where the
      // browser can: the pieces of a stream of its own are garbage that may
      // stay a while.
      const stream = file.stream();
      let piece = null;
      let reader;
      try {
        reader = stream.getReader({ mode: 'byob' });
        piece = new Uint8Array(1 << 20);
      } catch {
        reader = stream.getReader();
      }
      let filled = 0;
      for (;;) {
        const { done, value } = await (piece ? reader.read(piece) : reader.read());
        if (done) break;
        if (filled + value.length > size) throw new DOMException('the file grew as it was read', 'NotReadableError');
        // The core's memory may have grown meanwhile: its view is taken anew.
        Module.HEAPU8.set(value, at + filled);
        filled += value.length;
        if (piece) piece = new Uint8Array(value.buffer);
      }
      if (filled !== size) throw new DOMException('the file shrank as it was read', 'NotReadableError');
      return at;
    } catch (error) {
      Module._free(at);
      throw error;
    }
  }

  const EACCES = 2;  // the file system's code for a refused access

  // The file system's file of this name, its bytes those at `at` in the
  // core's memory: read, or mapped in place, from there.
  function placeInFileSystem(name, at, size) {
    const FS = Module.FS;
    const path = '/data/' + name;
    const before = FS.analyzePath(path);
    if (before.exists) {
      FS.unlink(path);
      if (before.object.heldAt) Module._free(before.object.heldAt);
    }
    const node = FS.create(path, 0o444);
    node.usedBytes = size;
    node.heldAt = at;
    node.stream_ops = {
      ...node.stream_ops,
      read(stream, buffer, offset, length, position) {
        const count = Math.min(size - position, length);
        if (count <= 0) return 0;
        new Uint8Array(buffer.buffer, buffer.byteOffset + offset, count)
          .set(Module.HEAPU8.subarray(at + position, at + position + count));
        return count;
      },
      write() {
        throw new FS.ErrnoError(EACCES);
      },
      mmap(stream, address, length, position, prot) {
        if (prot & 2 /* PROT_WRITE */) throw new FS.ErrnoError(EACCES);
        return { ptr: at + position, allocated: false };
      },
      msync: () => 0,
    };
  }

  // A name as long as a line at most: its start and its end, where the type is.
  function shortName(name) {
    const chars = [...name];
    return chars.length <= 60 ? name : chars.slice(0, 40).join('') + '…' + chars.slice(-19).join('');
  }

  // Up to a handful of names, then how many more: a drop of hundreds stays a line or two.
  function nameList(names) {
    const shown = names.slice(0, 5).map(shortName).join(', ');
    return names.length > 5 ? shown + ' and ' + (names.length - 5) + ' more' : shown;
  }

  function describeFiles() {
    const parts = [];
    if (replacements.size) {
      parts.push('Replaced: ' + [...replacements].map(([name, from]) =>
        from === name ? name : name + ' (' + shortName(from) + ')').join(', ') + '.');
    }
    if (ignoredFiles.length) parts.push('Ignored, not a file the demo reads: ' + nameList(ignoredFiles) + '.');
    if (unreadFiles.length) parts.push('Not read: ' + nameList(unreadFiles) + '.');
    fileNote = parts.join(' ');
    showStatus();
  }

  // Why a file could not be read, in the words of what happened.
  function readFailure(file, error) {
    if (error.name === 'NotFoundError') return 'moved or deleted since it was dropped';
    if (error instanceof RangeError) return 'too large for the browser to hold (' + megabytes(file.size) + ')';
    return 'the browser could not read it (' + (error.name || error.message) + ')';
  }

  const megabytes = (bytes) => (bytes / (1024 * 1024)).toLocaleString('en', { maximumFractionDigits: 1 }) + ' MB';

  // The most a tab's array may hold; a larger file cannot be read whole.
  const READABLE_BYTES = 2 ** 31 - 1;

  // files: [{file, folder}], folder true for a dropped directory.
  function acceptFiles(files) {
    if (!files.length) return;
    if (firstKeyTaken || exited) {
      fileNote = 'The show has read its files already: reload the page to replace them.';
      showStatus();
      return;
    }
    for (const { file, folder } of files) {
      if (folder) {
        unreadFiles.push(shortName(file.name) + ' (a folder: drop the files in it)');
        continue;
      }
      const name = canonicalName(file.name);
      if (!name) {
        ignoredFiles.push(file.name);
        continue;
      }
      if (file.size > READABLE_BYTES) {
        unreadFiles.push(shortName(file.name) + ' (too large for the browser to hold: ' + megabytes(file.size) + ')');
        continue;
      }
      const read = {};
      latestRead.set(name, read);
      pendingReads++;
      const newest = () => latestRead.get(name) === read;
      coreReady.then(async () => {
        if (!newest()) return;
        const at = await readIntoCore(file);
        if (!newest()) {
          Module._free(at);
          return;
        }
        placeInFileSystem(name, at, file.size);
        replacements.set(name, file.name);
        droppedFiles.set(name, file);
      }).catch((error) => {
        unreadFiles.push(shortName(file.name) + ' (' + readFailure(file, error) + ')');
      }).finally(() => {
        pendingReads--;
        describeFiles();
      });
    }
    describeFiles();
  }

  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  // A dropped folder comes as a File too, one that cannot be read; only its entry tells.
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    const transfer = event.dataTransfer;
    const entries = [...transfer.items].filter((item) => item.kind === 'file').map((item) => item.webkitGetAsEntry?.());
    acceptFiles([...transfer.files].map((file, i) => ({ file, folder: Boolean(entries[i]?.isDirectory) })));
  });
  const pickEl = document.getElementById('pick');
  const filesInput = document.getElementById('files');
  filesInput.addEventListener('change', () => {
    acceptFiles([...filesInput.files].map((file) => ({ file, folder: false })));
    filesInput.value = '';
  });

  // --- the note below the text screen: the warning, an error, the state -----

  const warningEl = document.getElementById('warning');
  const errorEl = document.getElementById('error');
  let stateNote = 'Loading…';
  // The machine's first complaint on its error output ("demo: ..."): shown
  // apart from what follows it, such as the usage text that fills the screen.
  let complaint = '';

  function showStatus() {
    statusEl.textContent = fileNote ? stateNote + ' ' + fileNote : stateNote;
  }

  function setState(text) {
    stateNote = text;
    showStatus();
  }

  function endingNote(code) {
    const above = scrollbackEl.childElementCount;
    const scroll = above ? ' Scroll the screen up for the ' + above + (above === 1 ? ' line' : ' lines') + ' above it.' : '';
    if (code === 2) return 'The demo has ended (exit code 2, a usage error): correct the address and load it again.' + scroll;
    return 'The demo has ended (exit code ' + code + ')' + (noSound ? ', without sound' : '') +
      '. Reload the page to run it again.' + scroll;
  }

  // --- the canvas: mode 13h, scaled to the largest box that fits ------------

  const displayEl = document.getElementById('display');
  const textModeEl = document.getElementById('text-mode');
  const canvas = document.getElementById('canvas');
  // Only ever written whole by putImageData: a canvas in memory takes that as
  // a copy, where one drawn by the GPU (WebKitGTK's, Mesa's llvmpipe where
  // there is no GPU) took 2 to 3 ms of the page's thread for each picture.
  const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  let image = context.createImageData(canvas.width, canvas.height);
  // --crt: the canvas is as many pixels as its box has device pixels, and the
  // core draws the scan lines at that size; "Save picture" keeps the exact
  // 320 x 200 (as F12 does in the window), held here.
  const crt = userArguments.includes('--crt');
  const exactImage = crt ? new ImageData(320, 200) : image;
  let canvasPixels = 0;
  // The first picture drawn makes the canvas's surface, which can take a
  // browser 100 ms and more (WebKitGTK's in software GL): made while the
  // dialogue waits, with the black the canvas holds anyway.
  context.putImageData(image, 0, 0);

  function layout() {
    const width = displayEl.clientWidth;
    const height = displayEl.clientHeight;
    if (!width || !height) return;
    const boxHeight = squarePixels ? 200 : 240;  // 320 x 200 shown 4:3 unless its pixels are square
    let w;
    let h;
    if (integerScale) {
      const k = Math.max(1, Math.floor(Math.min(width / 320, height / boxHeight)));
      w = 320 * k;
      h = boxHeight * k;
    } else {
      w = Math.min(width, height * 320 / boxHeight);
      h = w * boxHeight / 320;
    }
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    const ratio = window.devicePixelRatio || 1;
    canvasPixels = Math.round(w * ratio) << 16 | Math.round(h * ratio);
  }
  new ResizeObserver(layout).observe(displayEl);

  // Some engines round each glyph's advance to whole pixels (WebKitGTK makes
  // the 4.8 px columns of a phone's 390 px 5 px each, 400 in all): where the
  // 80 columns come out wider than the page, the screen is drawn scaled to fit.
  const columnsEl = document.querySelector('#columns span');
  function fitTerminal() {
    const natural = Math.max(terminalEl.offsetWidth, columnsEl.offsetWidth);
    const room = textModeEl.clientWidth;
    // Rounded down, so that no fraction of a pixel is left over the edge.
    const scale = Math.floor((room / natural) * 1000) / 1000;
    terminalEl.style.transform = natural > room && room > 0 ? 'scale(' + scale + ')' : '';
  }
  const fitObserver = new ResizeObserver(fitTerminal);
  for (const el of [textModeEl, terminalEl, columnsEl]) fitObserver.observe(el);
  document.fonts?.ready.then(fitTerminal);

  // --fullscreen: the browser grants fullscreen only within a gesture, so it
  // is asked at the first key (or tap) of the dialogue, for the whole page,
  // which then shows the rest of the dialogue and the show's canvas.
  const fullscreenAsked = userArguments.includes('--fullscreen');
  let fullscreenAskedFor = null;
  function askFullscreenOnce() {
    if (!fullscreenAsked || fullscreenAskedFor !== null || !document.fullscreenEnabled) return;
    fullscreenAskedFor = document.documentElement;
    fullscreenAskedFor.requestFullscreen().catch((error) => console.warn('no fullscreen:', error.message));
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.fullscreenEnabled) {
      displayEl.requestFullscreen().catch((error) => console.warn('no fullscreen:', error.message));
    }
  }

  function savePicture() {
    const exact = crt ? document.createElement('canvas') : canvas;
    if (crt) {
      exact.width = 320;
      exact.height = 200;
      exact.getContext('2d').putImageData(exactImage, 0, 0);
    }
    exact.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'demo-' + new Date().toISOString().replace(/[:.]/g, '-') + '.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  const fullscreenButton = document.getElementById('fullscreen');
  fullscreenButton.hidden = !document.fullscreenEnabled;
  const pauseButton = document.getElementById('pause');
  const figuresEl = document.getElementById('figures');
  const pageTitle = document.title;
  // Buttons give up focus at once, so that Space and Enter never press them again.
  const buttonActions = [
    [fullscreenButton, toggleFullscreen],
    [document.getElementById('save'), savePicture],
    [pauseButton, () => request('pause')],
    [document.getElementById('stop'), () => { breakRequested = true; }],
  ];
  for (const [button, action] of buttonActions) {
    button.addEventListener('click', () => {
      button.blur();
      action();
    });
  }
  canvas.addEventListener('dblclick', toggleFullscreen);

  // --- the controls: there while the pointer moves and after a tap, gone
  // two seconds after, and at once when the show goes fullscreen.
  const toolsEl = document.getElementById('tools');
  const CONTROLS_SHOWN_MS = 2000;
  let controlsTimer = 0;
  let pointerAt = '';
  let pointerType = '';

  function showControls() {
    displayEl.classList.add('active');
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(restControls, CONTROLS_SHOWN_MS);
  }

  function hideControls() {
    clearTimeout(controlsTimer);
    displayEl.classList.remove('active');
  }

  // A mouse resting on a control keeps them; a finger leaves a hover behind
  // that means nothing.
  function restControls() {
    if (pointerType === 'mouse' && displayEl.querySelector('#tools:hover, #timeline:hover')) showControls();
    else hideControls();
  }

  displayEl.addEventListener('pointermove', (event) => {
    pointerType = event.pointerType;
    // Browsers send a move of their own when the layout changes under a resting pointer.
    const at = event.screenX + ',' + event.screenY;
    if (at === pointerAt) return;
    pointerAt = at;
    showControls();
  });
  displayEl.addEventListener('pointerdown', (event) => {
    pointerType = event.pointerType;
    showControls();
  });
  document.addEventListener('fullscreenchange', hideControls);

  function showPaused(paused) {
    document.title = paused ? pageTitle + ' (paused)' : pageTitle;
    document.body.dataset.paused = paused ? '1' : '0';
    pauseButton.textContent = paused ? 'Resume' : 'Pause';
    pauseButton.title = paused ? 'Run the show on (Space); , and . step a frame back and on' : 'Pause the show (Space)';
    timeline.paused(paused);
  }

  // The show is over, however it ended: nothing of its states stays behind.
  function endShow() {
    showPaused(false);
    figuresEl.hidden = true;
    figuresEl.textContent = '';
    keys.length = 0;
    requests.length = 0;
    timeline.ended();
    breakRequested = false;
    warningEl.hidden = true;
    pickEl.hidden = true;
    hideControls();
  }

  // Presented pictures are painted in the browser's animation frames; whoever
  // waits for the paint runs after it.
  let pictureWaiting = false;
  let paintRequested = false;
  let paintWaiters = [];

  function requestPaint() {
    if (paintRequested) return;
    paintRequested = true;
    requestAnimationFrame(() => {
      lastFrameAt = performance.now();
      paintRequested = false;
      if (pictureWaiting) {
        context.putImageData(image, 0, 0);
        pictureWaiting = false;
      }
      const waiters = paintWaiters;
      paintWaiters = [];
      for (const waiter of waiters) waiter.done();
    });
  }

  // `callback` after the next paint, or after `limit` ms where the browser paints nothing.
  function afterPaint(callback, limit) {
    const waiter = {
      done() {
        if (this.called) return;
        this.called = true;
        clearTimeout(this.timer);
        soon(callback);
      },
    };
    waiter.timer = setTimeout(() => waiter.done(), limit);
    paintWaiters.push(waiter);
    requestPaint();
  }

  // A word over the picture that fades after a while (it is also kept in the status line).
  let noSound = false;
  const noticeEl = document.createElement('p');
  noticeEl.id = 'notice';
  noticeEl.setAttribute('role', 'status');
  noticeEl.hidden = true;
  displayEl.append(noticeEl);
  let noticeTimer = 0;
  function showNotice(text, ms = 6000) {
    noticeEl.textContent = text;
    noticeEl.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      noticeEl.hidden = true;
    }, ms);
  }

  const timeline = DemoTimeline.make({
    display: displayEl,
    request,
    showControls,
    showNotice: (text) => showNotice(text, 1500),
    // The show once more, headless, from its start: as the viewer's, with the
    // dialogue's keys and the files dropped.
    run() {
      const args = [];
      const words = coreArguments();
      for (let i = 0; i < words.length; i++) {
        if (words[i] === '--at' || words[i] === '--from-scene') i++;
        else if (!/^--(at|from-scene)=/.test(words[i])) args.push(words[i]);
      }
      return { args: [...args, '--headless'], keys: takenKeys, files: [...droppedFiles] };
    },
  });

  function showCanvas() {
    warningEl.hidden = true;
    hideControls();
    textShown = false;
    textModeEl.hidden = true;
    displayEl.hidden = false;
    layout();
    markMenuLines();
    if (!headless) timeline.showStarted();
  }

  function showText(clear) {
    const fullscreen = document.fullscreenElement;
    if (fullscreen && (fullscreen === displayEl || fullscreen === fullscreenAskedFor)) document.exitFullscreen();
    displayEl.hidden = true;
    textModeEl.hidden = false;
    textShown = true;
    if (clear) clearScreen();
    const held = heldText;
    heldText = '';
    write(held);
  }

  // --- a core that failed: a trap in its code or an abort ------------------

  // The core's code traps (an access outside its memory, a null table entry)
  // as a RuntimeError thrown out of whatever called it last, which
  // emscripten's onAbort never sees: from a sleep's or a turn's wake-up it
  // reaches Module.quit, as does any error thrown out of the core there.
  let failure = null;
  let usageFollows = false;

  // `where`: the error's stack, for whoever reads the console.
  function coreFailed(what, where = '') {
    if (failure !== null) return;
    failure = what;
    const wasRunning = running;
    running = false;
    exited = true;
    console.error('demo: the page\'s core has failed: ' + what + (where ? '\n' + where : ''));
    endShow();
    if (!textShown) showText(false);
    write('\n' + what + '\n');
    markMenuLines();
    errorEl.textContent = 'The demo has failed (' + what + '). Reload the page to run it again.';
    errorEl.hidden = false;
    setState(wasRunning ? 'The demo has stopped with an error.' : 'The demo could not start.');
    closeAudio();
    window.demoFailed = what;
    window.demoFailedAt = where;
  }

  // From the page's own calls into the core (a hold), a trap reaches the
  // window; the other errors there (a ResizeObserver's loop) are not the core's.
  const isTrap = (error) => error instanceof WebAssembly.RuntimeError;
  window.addEventListener('error', (event) => {
    if (!isTrap(event.error)) return;
    event.preventDefault();
    coreFailed(event.error.message, event.error.stack);
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (!isTrap(event.reason)) return;
    event.preventDefault();
    coreFailed(event.reason.message, event.reason.stack);
  });

  // --- the core's side -------------------------------------------------------

  window.demoIndex = { rows: [] };

  window.DemoPage = {
    write,
    takeKey() {
      // Keys wait until every dropped file is in place.
      if (pendingReads > 0 || keys.length === 0) return -1;
      firstKeyTaken = true;
      // Files can no longer replace the show's.
      pickEl.hidden = true;
      const key = keys.shift();
      takenKeys.push(key);
      return key;
    },
    clearKeys() {
      keys.length = 0;
    },
    showCanvas,
    // The newest picture is painted at the display's next refresh. The core
    // hands over only a picture that differs from the one before it.
    present(pointer, exact, width, height) {
      if (image.width !== width || image.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
      }
      image.data.set(Module.HEAPU8.subarray(pointer, pointer + width * height * 4));
      if (crt) exactImage.data.set(Module.HEAPU8.subarray(exact, exact + PICTURE_BYTES));
      pictureWaiting = true;
      requestPaint();
    },
    canvasPixels: () => (crt ? canvasPixels : 0),
    sleep,
    turnDue: () => performance.now() - lastTurnAt >= TURN_MS,
    turn,
    audio: audioOut,
    showText() {
      showText(true);
    },
    figuresWanted() {
      return figuresEl.hidden ? 0 : 1;
    },
    showFigures(text) {
      figuresEl.textContent = text;
    },
    takeRequest() {
      const next = requests.shift();
      if (!next) return 0;
      requestMoment = next.at;
      timeline.taken(next.name);
      return DemoTimeline.CONTROLS.indexOf(next.name) + 1;
    },
    requestMoment: () => requestMoment,
    showNotice(text) {
      showNotice(text, 1500);
    },
    showMoment(shown, now, length) {
      timeline.moment(shown, now, length);
    },
    showPaused(pausedFlag) {
      showPaused(Boolean(pausedFlag));
    },
    breakRequested() {
      const requested = breakRequested;
      breakRequested = false;
      return requested ? 1 : 0;
    },
    indexRow(line) {
      window.demoIndex.rows.push(line);
    },
  };

  window.Module = {
    arguments: coreArguments(),
    // The core's own console is DemoPage.write; what comes here (usage
    // errors, --help) goes on the text screen too, or the screen stays blank.
    print: (text) => {
      console.log(text);
      write(text + '\n');
    },
    printErr: (text) => {
      // What a failed core still says was told once, by coreFailed.
      if (failure !== null) return;
      // The usage text after a complaint fills the screen, not the console.
      usageFollows ||= text.startsWith('usage: demo ');
      if (!usageFollows) console.error(text);
      write(text + '\n');
      if (!complaint && text.startsWith('demo: ')) complaint = text;
    },
    setStatus: (text) => {
      if (text) setState(text);
    },
    onRuntimeInitialized() {
      coreIsReady();
      running = true;
      setState('Press a key or tap a line to choose. Files dropped on the page replace the demo’s own.');
      window.demoReady = true;
      markMenuLines();
      prepareAudio();
    },
    onExit(code) {
      running = false;
      exited = true;
      endShow();
      // Whatever ended the show wrote its last words on the text screen.
      if (!textShown) showText(false);
      markMenuLines();
      if (code !== 0 && complaint) {
        errorEl.textContent = complaint;
        errorEl.hidden = false;
      }
      setState(endingNote(code));
      window.demoExit = code;
    },
    onAbort(what) {
      coreFailed(String(what), new Error().stack);
    },
    // Emscripten ends the program here, with its exit status or with what was
    // thrown out of the core's code (a trap, an abort), which it would
    // otherwise throw on to the browser as an uncaught error.
    quit(status, thrown) {
      if (thrown?.name === 'ExitStatus') throw thrown;
      coreFailed(thrown?.message ?? String(thrown), thrown?.stack);
    },
  };
  showStatus();
})();
