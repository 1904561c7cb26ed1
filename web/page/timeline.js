// The show as a video player has it: its keys, and a timeline over the
// bottom of the picture that comes and goes with the other controls (the
// elapsed time and the length, the scenes as chapters, a small picture of
// the moment under the pointer, a link to the moment shown). The chapters
// and the small pictures come from the show itself: a second core runs it
// headless from its start in a worker (timeline-worker.js), once.
'use strict';

window.DemoTimeline = (function () {
  // What the page asks of the core, by number from 1 (canvas_display.cpp's page_controls).
  const CONTROLS = [
    'pause', 'step', 'frameBack', 'seekBack', 'seekForward', 'seekBackFar', 'seekForwardFar', 'seekStart',
    'seek10', 'seek20', 'seek30', 'seek40', 'seek50', 'seek60', 'seek70', 'seek80', 'seek90',
    'mute', 'volumeUp', 'volumeDown', 'seekTo',
  ];
  const SCENES = ['Still picture', 'Tunnel', 'Swaying tunnel', 'Shaking picture', 'Sky', 'Credits', 'Greetings'];
  // The seeks relative to where the show is (or is going), in ms.
  const SHIFTS = { seekBack: -5000, seekForward: 5000, seekBackFar: -10000, seekForwardFar: 10000 };
  // Keys that go on as they repeat, and keys taken once a press.
  const REPEATING = {
    ArrowLeft: 'seekBack', ArrowRight: 'seekForward', j: 'seekBackFar', J: 'seekBackFar', l: 'seekForwardFar',
    L: 'seekForwardFar', ',': 'frameBack', '.': 'step', ArrowUp: 'volumeUp', ArrowDown: 'volumeDown',
  };
  const ONCE = { Home: 'seekStart', 0: 'seekStart', m: 'mute', M: 'mute' };
  for (let digit = 1; digit <= 9; digit++) ONCE[digit] = 'seek' + digit * 10;
  // A small picture every half second of the show.
  const PICTURE_EVERY_MS = 500;
  // The worker starts once the show's first pictures are on the screen.
  const WORKER_AFTER_MS = 1000;

  // 95.4 s as "1:35"; with tenths, "1:35.4".
  function clock(ms, tenths = false) {
    const total = Math.max(0, ms) / 1000;
    const minutes = Math.floor(total / 60);
    const seconds = total - minutes * 60;
    const text = tenths ? (Math.floor(seconds * 10) / 10).toFixed(1) : String(Math.floor(seconds));
    return minutes + ':' + (seconds < 10 ? '0' : '') + text;
  }

  // A refresh's moment as --at reads it: seconds, to the millisecond at or
  // before it (the refresh before is 14 ms earlier).
  const atText = (ms) => String(Math.floor(ms) / 1000);

  function element(tag, props = {}, children = []) {
    const el = document.createElement(tag);
    for (const [name, value] of Object.entries(props)) {
      if (name === 'class') el.className = value;
      else if (name === 'text') el.textContent = value;
      else el.setAttribute(name, value);
    }
    el.append(...children);
    return el;
  }

  // page: {display, request(name, at), showControls(), showNotice(text), run()}
  function make(page) {
    const played = element('div', { class: 'played' });
    const handle = element('div', { class: 'handle' });
    const chaptersEl = element('div', { class: 'chapters' });
    const track = element('div', { class: 'track' }, [chaptersEl, played, handle]);
    const slider = element('div', {
      id: 'seek-bar', role: 'slider', tabindex: '0', 'aria-label': 'Show time', 'aria-valuemin': '0',
      'aria-valuemax': '0', 'aria-valuenow': '0', 'aria-valuetext': '0:00',
    }, [track]);
    const timeEl = element('span', { id: 'time', text: '0:00 / 0:00' });
    const chapterEl = element('span', { id: 'chapter' });
    const link = element('a', { id: 'copy-link', href: location.href, title: 'Copy the address of the moment shown' },
      ['Copy link']);
    const previewCanvas = element('canvas', { width: '160', height: '100' });
    const previewTime = element('span', { class: 'preview-time' });
    const previewScene = element('span', { class: 'preview-scene' });
    const preview = element('div', { id: 'preview', 'aria-hidden': 'true' }, [previewCanvas, previewTime, previewScene]);
    preview.hidden = true;
    const root = element('div', { id: 'timeline' }, [
      preview, slider, element('div', { class: 'readout' }, [timeEl, chapterEl, link]),
    ]);
    page.display.append(root);
    const previewContext = previewCanvas.getContext('2d');

    const state = {
      live: false,     // the show is on the canvas
      shown: 0,        // ms: the moment of the frame on the screen
      now: 0,
      length: 0,
      paused: false,
      target: null,    // ms: a seek asked for and not yet shown
      taken: false,    // the core has taken that seek
      chapters: [],    // [{scene, at}], in order, from the worker
      end: 0,          // ms: the show's length as the worker found it
      pictures: [],    // [{at, image}], in order
      worker: null,
      workerTimer: 0,
      dragging: false,
      loaded: location.href,
      renderedAt: -Infinity,
    };
    // While the controls are away the bar is drawn twice a second, not at every
    // refresh: what is not seen costs the browser's compositing little.
    const HIDDEN_RENDER_MS = 500;
    const visible = () => page.display.classList.contains('active') || root.contains(document.activeElement);

    // The show's end as the worker found it, else the music's length the core gives.
    const length = () => state.end || state.length;
    const showing = () => (state.target ?? state.now);

    function sceneAt(ms) {
      let scene = 0;
      for (const chapter of state.chapters) {
        if (chapter.at <= ms) scene = chapter.scene;
        else break;
      }
      return scene;
    }
    const sceneName = (scene) => SCENES[scene - 1] ?? '';

    // The address loaded, its other parameters as they were written, with t= the moment shown
    // in place of where it started (a start at a scene and one at a moment cannot go together).
    function momentLink() {
      const url = new URL(state.loaded);
      const pieces = url.search.replace(/^\?/, '').split('&')
        .filter((piece) => piece !== '' && !/^(t|from-scene)(=|$)/.test(piece));
      url.search = '?' + [...pieces, 't=' + atText(state.shown)].join('&');
      return url.href;
    }

    function render() {
      state.renderedAt = performance.now();
      const total = length();
      const at = Math.min(showing(), total || Infinity);
      const fraction = total > 0 ? Math.min(1, at / total) : 0;
      played.style.width = fraction * 100 + '%';
      handle.style.left = fraction * 100 + '%';
      timeEl.textContent = clock(at) + ' / ' + clock(total);
      const name = sceneName(sceneAt(at));
      chapterEl.textContent = name;
      slider.setAttribute('aria-valuemax', (total / 1000).toFixed(1));
      slider.setAttribute('aria-valuenow', (at / 1000).toFixed(3));
      slider.setAttribute('aria-valuetext', clock(at) + ' of ' + clock(total) + (name ? ', ' + name : ''));
      // Busy while a seek has not shown its moment yet.
      slider.setAttribute('aria-busy', String(state.target !== null));
      link.href = momentLink();
    }

    function renderChapters() {
      const total = length();
      chaptersEl.replaceChildren();
      if (!total) return;
      const starts = state.chapters.filter((chapter) => chapter.scene > 0);
      // The last scene ends where the ending (scene 0 again) begins.
      const ending = state.chapters.find((chapter, i) => i > 0 && chapter.scene === 0)?.at ?? total;
      starts.forEach((chapter, i) => {
        const next = starts[i + 1]?.at ?? ending;
        const el = element('div', { class: 'chapter', title: sceneName(chapter.scene), 'data-at': String(chapter.at) });
        el.style.left = (chapter.at / total) * 100 + '%';
        el.style.width = (Math.max(0, Math.min(next, total) - chapter.at) / total) * 100 + '%';
        chaptersEl.append(el);
      });
    }

    // While paused the address carries the moment, so that a reload comes back to it.
    function keepAddress() {
      const address = state.live && state.paused ? momentLink() : state.loaded;
      if (address !== location.href) history.replaceState(history.state, '', address);
    }

    // A seek asked for: shown at once where it goes (a frame back, only once it is there).
    function seek(name, at = 0) {
      const total = length();
      if (name in SHIFTS) at = showing() + SHIFTS[name];
      else if (name === 'seekStart') at = 0;
      else if (/^seek\d+$/.test(name)) at = ((state.length || total) * Number(name.slice(4))) / 100;
      if (name !== 'frameBack') state.target = Math.max(0, total ? Math.min(at, total) : at);
      state.taken = false;
      page.request(name, at);
      render();
      page.showControls();
    }

    // --- the pointer on the bar: hover shows the moment, click, drag and tap seek
    function momentAt(event) {
      const box = track.getBoundingClientRect();
      return Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) * length();
    }

    function showPreview(ms) {
      const box = track.getBoundingClientRect();
      const total = length();
      const scene = sceneAt(ms);
      previewTime.textContent = clock(ms, true);
      previewScene.textContent = sceneName(scene);
      let picture = null;
      for (const candidate of state.pictures) {
        if (candidate.at <= ms) picture = candidate;
        else break;
      }
      previewCanvas.hidden = !picture;
      if (picture) previewContext.putImageData(picture.image, 0, 0);
      preview.hidden = false;
      const width = preview.offsetWidth;
      const x = total ? (ms / total) * box.width : 0;
      preview.style.left = Math.min(Math.max(0, x - width / 2), Math.max(0, box.width - width)) + 'px';
    }

    slider.addEventListener('pointermove', (event) => {
      if (!length()) return;
      const ms = momentAt(event);
      showPreview(ms);
      if (state.dragging) {
        const fraction = ms / length();
        played.style.width = fraction * 100 + '%';
        handle.style.left = fraction * 100 + '%';
      }
    });
    slider.addEventListener('pointerleave', () => {
      if (!state.dragging) preview.hidden = true;
    });
    slider.addEventListener('pointerdown', (event) => {
      if (!length() || event.button !== 0) return;
      // No focus for the pointer's seek, which would keep the controls up.
      event.preventDefault();
      slider.setPointerCapture(event.pointerId);
      state.dragging = true;
      showPreview(momentAt(event));
    });
    const release = (event, seekThere) => {
      if (!state.dragging) return;
      state.dragging = false;
      if (slider.hasPointerCapture(event.pointerId)) slider.releasePointerCapture(event.pointerId);
      if (event.pointerType !== 'mouse') preview.hidden = true;
      if (seekThere) seek('seekTo', momentAt(event));
      else render();
    };
    slider.addEventListener('pointerup', (event) => release(event, true));
    slider.addEventListener('pointercancel', (event) => release(event, false));
    // The keyboard's own slider keys, beside the player's (key() below).
    slider.addEventListener('keydown', (event) => {
      const step = { PageUp: 'seekForwardFar', PageDown: 'seekBackFar' }[event.key];
      if (step) seek(step);
      else if (event.key === 'End') seek('seekTo', length());
      else return;
      event.preventDefault();
      event.stopPropagation();
    });
    slider.addEventListener('focus', () => page.showControls());

    link.addEventListener('click', (event) => {
      event.preventDefault();
      const address = momentLink();
      link.href = address;
      const copied = navigator.clipboard?.writeText(address);
      if (copied) copied.then(() => page.showNotice('Link copied: ' + clock(state.shown, true)), () => page.showNotice(address));
      else page.showNotice(address);
      link.blur();
    });

    // --- the worker: the show once more, for the chapters and small pictures
    function startWorker() {
      if (state.worker || typeof Worker !== 'function') return;
      const run = page.run();
      const worker = new Worker('timeline-worker.js');
      state.worker = worker;
      worker.onmessage = ({ data }) => {
        if (data.type === 'scene') {
          state.chapters.push({ scene: data.scene, at: data.at });
          renderChapters();
          render();
        } else if (data.type === 'length') {
          state.end = data.at;
          renderChapters();
          render();
        } else if (data.type === 'picture') {
          const image = new ImageData(new Uint8ClampedArray(data.pixels.buffer), data.width, data.height);
          state.pictures.push({ at: data.at, image });
        } else if (data.type === 'end') {
          worker.terminate();
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        console.warn('the timeline\'s worker failed:', event.message);
        worker.terminate();
      };
      worker.postMessage({ ...run, every: PICTURE_EVERY_MS });
    }

    return {
      // The key's control, if it is one of a player's: true when taken.
      key(event) {
        if (event.metaKey || event.ctrlKey || event.altKey) return false;
        const name = REPEATING[event.key] ?? (event.repeat ? undefined : ONCE[event.key]);
        if (!name) return false;
        if (/^seek/.test(name) || (name === 'frameBack' && state.paused)) seek(name);
        else if (name !== 'frameBack') page.request(name);
        return true;
      },
      taken(name) {
        if (/^seek/.test(name) || name === 'frameBack') state.taken = true;
      },
      moment(shown, now, total) {
        const settled = state.taken;
        state.shown = shown;
        state.now = now;
        state.length = total;
        if (settled) {
          state.target = null;
          state.taken = false;
        }
        if (!state.dragging && (settled || visible() || performance.now() - state.renderedAt >= HIDDEN_RENDER_MS)) {
          render();
        }
        if (state.paused) keepAddress();
      },
      paused(paused) {
        state.paused = paused;
        keepAddress();
      },
      showStarted() {
        state.live = true;
        root.hidden = false;
        render();
        if (!state.workerTimer && !state.worker) state.workerTimer = setTimeout(startWorker, WORKER_AFTER_MS);
      },
      ended() {
        state.live = false;
        state.paused = false;
        state.target = null;
        state.dragging = false;
        preview.hidden = true;
        root.hidden = true;
        clearTimeout(state.workerTimer);
        state.worker?.terminate();
        keepAddress();
      },
    };
  }

  return { CONTROLS, SCENES, make };
})();
