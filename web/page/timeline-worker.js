// The timeline's second run of the show: the same core, headless in virtual
// time from the show's start, with the viewer's arguments, dialogue keys and
// dropped files. It hands the page each scene's first refresh and a small
// picture every so often (web_backend.cpp's watch_for_timeline) and the
// show's length, then ends.
'use strict';

self.onmessage = async ({ data }) => {
  self.onmessage = null;
  const { args, keys, files, every } = data;
  const replaced = await Promise.all(files.map(async ([name, file]) => [name, new Uint8Array(await file.arrayBuffer())]));
  const queue = [...keys];
  const nothing = () => 0;
  self.DemoPage = {
    write() {},
    takeKey: () => (queue.length ? queue.shift() : -1),
    clearKeys() {},
    sleep: (ms) => new Promise((wake) => setTimeout(wake, ms)),
    turnDue: nothing,
    turn: () => Promise.resolve(),
    figuresWanted: nothing,
    breakRequested: nothing,
    indexRow() {},
    pictureEvery: () => every,
    sceneAt: (scene, at) => postMessage({ type: 'scene', scene, at }),
    smallPicture: (at, pixels, width, height) => postMessage({ type: 'picture', at, pixels, width, height }, [pixels.buffer]),
    showEnded: (at) => postMessage({ type: 'length', at }),
  };
  self.Module = {
    arguments: args,
    print() {},
    printErr() {},
    // The data set is in place by now: the dropped files go over it.
    onRuntimeInitialized() {
      for (const [name, bytes] of replaced) {
        const path = '/data/' + name;
        if (FS.analyzePath(path).exists) FS.unlink(path);
        FS.writeFile(path, bytes, { canOwn: true });
      }
    },
    onExit: (code) => postMessage({ type: 'end', code }),
    onAbort: () => postMessage({ type: 'end', code: -1 }),
  };
  importScripts('demo-core.js');
};
