// Files dropped on the page replace the data set's before the show reads it.
import assert from 'node:assert/strict';
import { mkdir, open, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { pictureDifference } from './lib/browser.js';
import {
  dataWith, nativeData, nativeEnding, nativeFrame, nativeIndex, stillOfFirstScene, tempDir,
} from './lib/native.js';
import { browserForFile } from './lib/session.js';

const session = browserForFile();

// Drops files ({name, bytes}) on the text screen as a browser would.
function drop(tab, files) {
  return tab.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of list) {
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    }
    document.getElementById('screen').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') })));
}

// The named file in the core's file system, base64, or null.
const readData = (tab, name) => tab.evaluate((file) => {
  try {
    const bytes = Module.FS.readFile(file);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  } catch {
    return null;
  }
}, '/data/' + name);

const status = (tab) => tab.evaluate(() => document.getElementById('status').textContent);

describe('dropped files', () => {
  // Each drop: the file's name and the data file it replaces (null: ignored).
  const cases = [
    ['BONTUU.PCX', 'bontuu.pcx'],
    ['Sky.Pcx', 'sky.pcx'],
    ['porno.KUL', 'porno.kul'],
    ['DEMO.GDM', 'demo.gdm'],
    ['song.mod', 'demo.gdm'],
    ['tune.XM', 'demo.gdm'],
    ['tune.s3m', 'demo.gdm'],
    ['tune.it', 'demo.gdm'],
    ['tune.mptm', 'demo.gdm'],
    ['gus.mse', 'GUS.MSE'],
    ['Sb16.Mse', 'SB16.MSE'],
    ['readme.txt', null],
    ['bontuu.png', null],
  ];
  it('are stored under the names the demo opens, whatever their case; any module becomes demo.gdm', async () => {
    const tab = await session.open();
    await tab.ready();
    const wrong = [];
    for (const [index, [name, target]] of cases.entries()) {
      const bytes = Buffer.from(`replacement ${index} for ${name}\n`);
      await drop(tab, [{ name, bytes }]);
      if (target) {
        const stored = await tab.poll((file, want) => {
          const bytes = Module.FS.readFile(file);
          // The data set's own file may be too large to spread into arguments.
          return bytes.length < 4096 && btoa(String.fromCharCode(...bytes)) === want;
        }, 3000, '/data/' + target, bytes.toString('base64')).then(() => true, () => false);
        if (!stored) wrong.push(`${name}: /data/${target} holds ${Buffer.from(await readData(tab, target) ?? '', 'base64').subarray(0, 40)}`);
        if (!(await status(tab)).includes(target === name ? target : `${target} (${name})`)) {
          wrong.push(`${name}: the status line does not name it: ${await status(tab)}`);
        }
      } else {
        const noted = await tab.poll((file) => document.getElementById('status').textContent.includes(file), 3000, name)
          .then(() => true, () => false);
        if (!noted) wrong.push(`${name}: not noted as ignored: ${await status(tab)}`);
        if (await readData(tab, name) !== null) wrong.push(`${name}: stored though unknown`);
      }
    }
    assert.deepEqual(wrong, [], 'drops that went wrong');
    assert.match(await status(tab), /Ignored[^.]*readme\.txt/);
    await tab.assertClean();
  });

  it('are refused once the dialogue has taken a key', async () => {
    const tab = await session.open('?S');
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await tab.keyboard.press('1');
    await tab.waitFor('the address question', () => /Select Base I\/O Address/.test(document.getElementById('screen').textContent));
    await drop(tab, [{ name: 'sky.pcx', bytes: Buffer.from('too late\n') }]);
    await tab.waitFor('a note that the files were read', () => /reload/i.test(document.getElementById('status').textContent));
    const original = await readFile(path.join(nativeData, 'sky.pcx'));
    assert.equal(await readData(tab, 'sky.pcx'), original.toString('base64'), 'sky.pcx was replaced after all');
    await tab.assertClean();
  });

  it('a picture dropped before the key is the one the first scene shows, as natively', async () => {
    const sky = await readFile(path.join(nativeData, 'sky.pcx'));
    const dir = await tempDir('demo-data-');
    try {
      const data = await dataWith(dir, { 'bontuu.pcx': sky });
      const [original, replaced] = [stillOfFirstScene(await nativeIndex()), stillOfFirstScene(await nativeIndex(data))];
      assert.notEqual(replaced.crc, original.crc, 'bontuu.pcx is not what the first scene shows: the check proves nothing');
      const expected = (await nativeFrame(replaced.frame, data)).rgba;

      const tab = await session.open();
      await tab.ready();
      await drop(tab, [{ name: 'BONTUU.PCX', bytes: sky }]);
      await tab.waitFor('the replacement noted', () => document.getElementById('status').textContent.includes('bontuu.pcx'));
      await tab.keyboard.press('5');
      await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
      const end = Date.now() + 20000;
      let why;
      while ((why = pictureDifference(await tab.canvasPixels(), expected)) !== null && Date.now() < end) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal(why, null, `the canvas never showed the native frame ${replaced.frame} of the run with the replacement`);
      await tab.assertClean();
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });

  it('a module dropped before the key is the music the show follows, as natively', { timeout: 5 * 60 * 1000 }, async () => {
    // The data set's music at 150 beats a minute instead of 125: each scene ends sooner.
    const module = Buffer.from(await readFile(path.join(nativeData, 'demo.gdm')));
    module.writeUInt16LE(150, 78);
    const dir = await tempDir('demo-data-');
    let expected;
    let original;
    try {
      expected = await nativeIndex(await dataWith(dir, { 'demo.gdm': module }));
      original = await nativeIndex();
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
    // Up to a little past the second scene's first frame.
    const rows = expected.findIndex((row) => row.split(',')[2] === '2') + 50;
    assert.notDeepEqual(expected.slice(0, rows), original.slice(0, rows), 'the faster music changes nothing: the check proves nothing');

    const tab = await session.open('?headless');
    await tab.ready();
    await drop(tab, [{ name: 'tune.xm', bytes: module }]);
    await tab.waitFor('the replacement noted', () => document.getElementById('status').textContent.includes('demo.gdm (tune.xm)'), 10000);
    await tab.keyboard.press('5');
    await tab.waitFor('the second scene in the index', (count) => window.demoIndex.rows.length >= count ||
      window.demoExit !== undefined, 4 * 60 * 1000, rows);
    const seen = (await tab.evaluate(() => window.demoIndex.rows)).slice(0, rows);
    const first = seen.findIndex((row, i) => row !== expected[i]);
    assert.ok(first < 0 && seen.length === rows, `the index differs from the native one with the dropped module ` +
      (first >= 0 ? `first at row ${first}: "${seen[first]}", native "${expected[first]}"` : `(${seen.length} rows)`));
    await tab.assertClean();
  });

  it('a module dropped before the key is the music the timeline\'s chapters follow, as natively', { timeout: 5 * 60 * 1000 }, async () => {
    // The faster music again: each scene begins sooner than with the data set's.
    const module = Buffer.from(await readFile(path.join(nativeData, 'demo.gdm')));
    module.writeUInt16LE(150, 78);
    const sceneStarts = (index) => {
      const starts = [];
      for (const row of index.slice(1)) {
        const [, time, scene] = row.split(',');
        if (scene !== '0' && Number(scene) !== starts.at(-1)?.scene) starts.push({ scene: Number(scene), at: Number(time) * 1000 });
      }
      return starts;
    };
    const dir = await tempDir('demo-data-');
    let starts;
    try {
      starts = sceneStarts(await nativeIndex(await dataWith(dir, { 'demo.gdm': module })));
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
    assert.notEqual(starts[1].at, sceneStarts(await nativeIndex())[1].at, 'the faster music moves no scene: the check proves nothing');
    const tab = await session.open();
    await tab.ready();
    await drop(tab, [{ name: 'tune.xm', bytes: module }]);
    await tab.waitFor('the replacement noted', () => document.getElementById('status').textContent.includes('demo.gdm (tune.xm)'), 10000);
    await tab.keyboard.press('5');
    await tab.waitFor('the chapters', () => document.querySelectorAll('#seek-bar .chapter').length === 7, 60000);
    const chapters = await tab.evaluate(() => [...document.querySelectorAll('#seek-bar .chapter')].map((el) => Number(el.dataset.at)));
    const wrong = chapters.filter((at, i) => Math.abs(at - starts[i].at) > 0.001);
    assert.deepEqual(wrong, [], `chapters away from the scenes' first refreshes with the module dropped ${JSON.stringify(starts)}`);
    await tab.assertClean();
  });

  // A bad file gets the native ending: its last words on the text screen (cleared
  // first if the show had set mode 13h, as mode 03h does) and its exit code.
  const badFiles = [
    ['a module that is not one', 'demo.gdm', () => Buffer.from('not a module at all\n'.repeat(20))],
    ['a cut-off picture', 'bontuu.pcx', async () => (await readFile(path.join(nativeData, 'bontuu.pcx'))).subarray(0, 100)],
  ];
  for (const [what, name, make] of badFiles) {
    it(`${what} ends the show as natively`, async () => {
      const bytes = await make();
      const dir = await tempDir('demo-data-');
      let native;
      try {
        native = nativeEnding(await dataWith(dir, { [name]: bytes }), '5');
      } finally {
        await rm(dir, { recursive: true, force: true });
      }
      const tab = await session.open();
      await tab.ready();
      await drop(tab, [{ name, bytes }]);
      await tab.waitFor('the replacement noted', (file) => document.getElementById('status').textContent.includes(file),
        10000, name);
      await tab.keyboard.press('5');
      await tab.waitFor('the end of the run', () => window.demoExit !== undefined, 60000);
      assert.equal(await tab.evaluate(() => window.demoExit), native.code, 'the exit code');
      const screen = await tab.text();
      const lines = (native.stdout + native.stderr).split('\n').map((line) => line.trimEnd()).filter((line) => line);
      assert.ok(screen.includes(lines.at(-1)), `the text screen lacks "${lines.at(-1)}":\n${screen}`);
      assert.ok(await tab.evaluate(() => document.getElementById('display').hidden), 'the canvas is still shown');
    });
  }
});

describe('files that cannot replace one', () => {
  // What is dropped, and what the status line must say of it.
  const cases = [
    ['a folder', async (dir) => {
      await mkdir(path.join(dir, 'music'));
      await writeFile(path.join(dir, 'music', 'demo.gdm'), 'inside\n');
      return path.join(dir, 'music');
    }, /Not read: music \(a folder: drop the files in it\)/],
    ['a file larger than the browser can hold', async (dir) => {
      const file = await open(path.join(dir, 'huge.mod'), 'w');
      await file.truncate(3 * 2 ** 30);
      await file.close();
      return path.join(dir, 'huge.mod');
    }, /Not read: huge\.mod \(too large for the browser to hold: 3,072 MB\)/],
  ];
  for (const [what, make, said] of cases) {
    it(`${what} is named as what it is, and nothing is replaced`, async (t) => {
      const dir = await tempDir('demo-drop-');
      try {
        const tab = await session.open();
        if (!tab.dropFiles) {
          t.skip(`${tab.engine}'s automation cannot drop files from the disk`);
          return;
        }
        await tab.ready();
        const original = await readData(tab, 'demo.gdm');
        await tab.dropFiles([await make(dir)]);
        await tab.waitFor('a note of the drop', () => /Not read/.test(document.getElementById('status').textContent), 10000);
        assert.match(await status(tab), said);
        assert.doesNotMatch(await status(tab), /Replaced|permission/i);
        assert.equal(await readData(tab, 'demo.gdm'), original, 'demo.gdm was replaced');
        await tab.assertClean();
      } finally {
        await rm(dir, { recursive: true, force: true });
      }
    });
  }

  it('a long name is shortened, and the status line and the picker stay in the viewport', async () => {
    const viewports = [{ width: 1280, height: 960 }, { width: 390, height: 844 }];
    for (const viewport of viewports) {
      const tab = await session.open('', { viewport });
      await tab.ready();
      const name = 'a'.repeat(2500) + 'z'.repeat(2500) + '.mod';
      await drop(tab, [{ name, bytes: Buffer.from('long\n') }, { name: 'b'.repeat(5000) + '.txt', bytes: Buffer.from('x') }]);
      await tab.waitFor('the drop noted', () => /Ignored/.test(document.getElementById('status').textContent) &&
        /Replaced/.test(document.getElementById('status').textContent), 10000);
      const seen = await tab.evaluate(() => {
        const inView = (el) => {
          const box = el.getBoundingClientRect();
          return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
        };
        return {
          status: inView(document.getElementById('status')), picker: inView(document.getElementById('pick')),
          pageWidth: document.documentElement.scrollWidth <= innerWidth,
          length: document.getElementById('status').textContent.length,
        };
      });
      assert.deepEqual({ ...seen, length: seen.length < 400 },
        { status: true, picker: true, pageWidth: true, length: true }, `in ${viewport.width} x ${viewport.height}`);
      assert.match(await status(tab), /demo\.gdm \(a+…a*z+\.mod\)/);
      assert.equal(Buffer.from(await readData(tab, 'demo.gdm'), 'base64').toString(), 'long\n');
      await tab.assertClean();
    }
  });
});
