// Seeking on the page as in a video player: ?t= and the seeks in virtual time
// against the native runs' indexes, the player's keys, the timeline, the
// link to a moment, and a moment past the show's end.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { pictureDifference } from './lib/browser.js';
import { nativeIndex, nativeRun } from './lib/native.js';
import { browserForFile } from './lib/session.js';

const session = browserForFile();
const SCENES = ['Still picture', 'Tunnel', 'Swaying tunnel', 'Shaking picture', 'Sky', 'Credits', 'Greetings'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const menuReady = (tab) => tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);

async function startShow(query = '', options = {}) {
  const tab = await session.open(query, options);
  await tab.ready();
  await menuReady(tab);
  await tab.keyboard.press('5');
  await tab.waitFor('the canvas', () => !document.getElementById('display').hidden);
  return tab;
}

// The timeline's slider as a screen reader has it: value and length in seconds, and its words.
const slider = (tab) => tab.evaluate(() => {
  const el = document.getElementById('seek-bar');
  return {
    role: el.getAttribute('role'), now: Number(el.getAttribute('aria-valuenow')),
    max: Number(el.getAttribute('aria-valuemax')), text: el.getAttribute('aria-valuetext'),
  };
});
// Until the slider's value, in seconds, lies within [low, high], and no seek is on its way.
const valueWithin = (tab, what, low, high) => tab.waitFor(what, (range) => {
  const el = document.getElementById('seek-bar');
  const now = Number(el.getAttribute('aria-valuenow'));
  return now >= range[0] && now <= range[1] && el.getAttribute('aria-busy') === 'false';
}, 20000, [low, high]);
const titled = (tab, paused) => tab.waitFor(`the title ${paused ? 'with' : 'without'} "(paused)"`,
  (want) => document.title.endsWith('(paused)') === want, 5000, paused);

// Each scene's first refresh in a native index, in ms: [{scene, at}].
function sceneStarts(index) {
  const starts = [];
  for (const row of index.slice(1)) {
    const [, time, scene] = row.split(',');
    if (Number(scene) !== (starts.at(-1)?.scene ?? 0)) starts.push({ scene: Number(scene), at: Number(time) * 1000 });
  }
  return starts;
}

async function headlessIndex(tab) {
  await tab.ready();
  await menuReady(tab);
  await tab.keyboard.press('5');
  await tab.waitFor('the end of the run', () => window.demoExit !== undefined, 10 * 60 * 1000);
  assert.equal(await tab.evaluate(() => window.demoExit), 0, 'the headless run did not end normally');
  return tab.evaluate(() => window.demoIndex.rows);
}

function assertSameIndex(rows, expected) {
  const first = rows.findIndex((row, i) => row !== expected[i]);
  assert.ok(first < 0 && rows.length === expected.length,
    `the index differs from the native one (${rows.length} rows, native ${expected.length})` +
    (first >= 0 ? ` first at row ${first}: "${rows[first]}", native "${expected[first]}"` : ''));
}

describe('a start at a moment and seeks in virtual time', () => {
  // The page's address, the native run's arguments and DEMO_TEST_KEYS (the
  // page's from its #keys=).
  const cases = [
    ['?t= in seconds, mid-scene', '?headless&t=95.5', ['--at', '95.5'], null],
    ['?t= as 1m35s', '?headless&t=1m35s', ['--at', '1m35s'], null],
    ['?t= at a scene\'s first refresh', '?headless&t=76.862379', ['--at', '76.862379'], null],
    ['seeks on and back over a scene change, and to a tenth', '?headless#keys=300:l,1000:j,1100:left,1500:4', [],
      '300:l,1000:j,1100:left,1500:4'],
  ];
  for (const [name, query, args, testKeys] of cases) {
    it(`${name}: the index equals the native one, row by row`, { timeout: 15 * 60 * 1000 }, async () => {
      const expected = await nativeIndex(undefined, { args, testKeys });
      const tab = await session.open(query, { instruments: testKeys ? ['testKeys'] : [] });
      assertSameIndex(await headlessIndex(tab), expected);
      await tab.assertClean();
    });
  }

  it('a moment past the end ends the page as the native usage error does, its complaint in sight', async () => {
    const native = nativeRun(['--headless', '--at', '999'], '5');
    const tab = await session.open('?t=999');
    await tab.ready();
    await menuReady(tab);
    await tab.keyboard.press('5');
    await tab.waitFor('the exit', () => window.demoExit !== undefined, 120000);
    assert.equal(await tab.evaluate(() => window.demoExit), native.code);
    const error = await tab.evaluate(() => {
      const el = document.getElementById('error');
      return { hidden: el.hidden, text: el.textContent };
    });
    assert.deepEqual(error, { hidden: false, text: native.stderr.split('\n')[0] });
    assert.match(error.text, /--at .* past the end of the show, which is 2:18\.9 long/);
  });
});

describe('the player\'s keys', () => {
  it('seek on, back, to a tenth and to the start, as the slider says', async () => {
    const tab = await startShow('?t=30');
    await valueWithin(tab, 'the show at 30 s', 30, 40);
    const { max } = await slider(tab);
    // Each key, and where it takes the show from where it is: [low, high] in s.
    const cases = [
      ['l', (at) => [at + 9.5, at + 12]],
      ['ArrowRight', (at) => [at + 4.5, at + 7]],
      ['j', (at) => [at - 10.5, at - 8]],
      ['ArrowLeft', (at) => [at - 5.5, at - 3]],
      ['7', () => [max * 0.7 - 1, max * 0.7 + 3]],
      ['Home', () => [0, 3]],
    ];
    for (const [key, range] of cases) {
      const [low, high] = range((await slider(tab)).now);
      await tab.keyboard.press(key);
      await valueWithin(tab, `${key} to take the show to ${low.toFixed(1)} to ${high.toFixed(1)} s`, low, high);
    }
    assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
    await tab.assertClean();
  });

  it('while paused: Right seeks and stays paused, comma and period step a frame back and on', async () => {
    const tab = await startShow('?t=20');
    await valueWithin(tab, 'the tunnel', 20, 30);
    await tab.keyboard.press(' ');
    await titled(tab, true);
    await sleep(300);
    const { now } = await slider(tab);
    await tab.keyboard.press('ArrowRight');
    await valueWithin(tab, 'Right to seek 5 s on', now + 4.8, now + 5.3);
    await sleep(500);
    assert.ok((await tab.title()).endsWith('(paused)'), 'no longer paused after the seek');
    const held = await tab.canvasPixels();
    const before = (await slider(tab)).now;
    await tab.keyboard.press(',');
    await tab.waitFor('a frame back', (was) => {
      const el = document.getElementById('seek-bar');
      return Number(el.getAttribute('aria-valuenow')) < was && el.getAttribute('aria-busy') === 'false';
    }, 10000, before);
    await sleep(500);
    const back = await tab.canvasPixels();
    assert.notEqual(pictureDifference(back, held), null, 'a frame back showed the same picture');
    assert.ok((await tab.title()).endsWith('(paused)'), 'no longer paused after a frame back');
    // A step is a frame's time: one the browser spends elsewhere passes unseen, so a few may be needed.
    let stepped = back;
    for (let tries = 0; tries < 4 && pictureDifference(stepped, back) === null; tries++) {
      await tab.keyboard.press('.');
      await sleep(300);
      stepped = await tab.canvasPixels();
    }
    assert.notEqual(pictureDifference(stepped, back), null, 'four steps never moved the picture');
    assert.ok((await tab.title()).endsWith('(paused)'), 'no longer paused after a step');
    await tab.assertClean();
  });

  it('M, Up and Down change what is heard and say so briefly', async () => {
    const tab = await startShow('?t=20', { instruments: ['audio'] });
    await tab.waitFor('the music', () => window.__audioPeak > 0.01, 10000);
    const notice = (want) => tab.waitFor(`the notice "${want}"`, (text) => {
      const el = document.getElementById('notice');
      return !el.hidden && el.textContent === text;
    }, 5000, want);
    await tab.keyboard.press('ArrowDown');
    await notice('Volume 90%');
    await tab.keyboard.press('m');
    await notice('Muted');
    await sleep(300);
    await tab.evaluate(() => { window.__audioPeak = 0; });
    await sleep(500);
    assert.ok(await tab.evaluate(() => window.__audioPeak) < 0.001, 'the music was heard while muted');
    await tab.keyboard.press('m');
    await notice('Volume 90%');
    await tab.waitFor('the music again', () => window.__audioPeak > 0.01, 5000);
    await tab.keyboard.press('ArrowUp');
    await notice('Volume 100%');
    await tab.waitFor('the notice to go', () => document.getElementById('notice').hidden, 5000);
    await tab.assertClean();
  });
});

describe('the timeline', () => {
  let expected;
  before(async () => {
    expected = sceneStarts(await nativeIndex());
  }, { timeout: 180000 });

  it('is a slider whose value moves with the show and whose words name the time and the scene', async () => {
    const tab = await startShow();
    const first = await slider(tab);
    assert.equal(first.role, 'slider');
    await tab.waitFor('the value to move', (was) =>
      Number(document.getElementById('seek-bar').getAttribute('aria-valuenow')) > was + 1, 10000, first.now);
    await tab.waitFor('the scene in its words', () =>
      document.getElementById('seek-bar').getAttribute('aria-valuetext').includes(','), 60000);
    const later = await slider(tab);
    assert.match(later.text, /^0:0\d of 2:\d\d, Still picture$/);
    assert.equal(await tab.evaluate(() => document.getElementById('time').textContent), later.text.split(',')[0].replace(' of ', ' / '));
    await tab.assertClean();
  });

  it('marks the seven scenes where the show itself has them, with their names', async () => {
    const tab = await startShow();
    await tab.waitFor('the chapters', () => document.querySelectorAll('#seek-bar .chapter').length === 7, 60000);
    const chapters = await tab.evaluate(() => [...document.querySelectorAll('#seek-bar .chapter')]
      .map((el) => ({ name: el.title, at: Number(el.dataset.at) })));
    assert.deepEqual(chapters.map((chapter) => chapter.name), SCENES);
    const starts = expected.filter((start) => start.scene > 0);
    const wrong = chapters.filter((chapter, i) => Math.abs(chapter.at - starts[i].at) > 0.001);
    assert.deepEqual(wrong, [], `chapters away from the native scenes' first refreshes ${JSON.stringify(starts)}`);
    await tab.assertClean();
  });

  it('shows the time, the scene and a small picture under the pointer', async () => {
    const tab = await startShow();
    await tab.waitFor('the small pictures', () => document.querySelectorAll('#seek-bar .chapter').length === 7, 60000);
    await tab.move('#canvas');
    await tab.waitFor('the timeline', () => getComputedStyle(document.getElementById('timeline')).opacity === '1', 5000);
    await tab.move('#seek-bar');
    const preview = await tab.waitFor('the preview', () => {
      const el = document.getElementById('preview');
      const canvas = el.querySelector('canvas');
      if (el.hidden || canvas.hidden) return false;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const colours = new Set();
      for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return { time: el.querySelector('.preview-time').textContent, scene: el.querySelector('.preview-scene').textContent, colours: colours.size };
    }, 5000);
    const { max } = await slider(tab);
    const middle = max / 2;
    const scene = SCENES[expected.filter((start) => start.at <= middle * 1000).at(-1).scene - 1];
    assert.equal(preview.scene, scene);
    assert.match(preview.time, /^\d:\d\d\.\d$/);
    assert.ok(preview.colours > 1, 'the small picture is of one colour');
    await tab.assertClean();
  });

  // What brings the controls, and what seeks on the bar's middle.
  const seekCases = [
    ['a click', { width: 1280, height: 960 }, (tab) => tab.move('#canvas'), (tab) => tab.click('#seek-bar')],
    ['a tap on a phone', { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
      (tab) => tab.tap('#canvas'), (tab) => tab.tap('#seek-bar')],
  ];
  for (const [name, viewport, bring, act] of seekCases) {
    it(`${name} on the bar seeks there`, async (t) => {
      const tab = await startShow('', { viewport });
      if (viewport.hasTouch && !tab.touchScreen) {
        t.diagnostic(`${tab.engine} cannot act a touch screen: a tap is not checked`);
        return;
      }
      await tab.waitFor('the length', () => Number(document.getElementById('seek-bar').getAttribute('aria-valuemax')) > 0, 10000);
      await bring(tab);
      await tab.waitFor('the timeline', () => getComputedStyle(document.getElementById('timeline')).opacity === '1', 5000);
      const { max } = await slider(tab);
      await act(tab);
      await valueWithin(tab, `${name} to seek to the middle`, max / 2 - 2, max / 2 + 3);
      assert.equal(await tab.evaluate(() => window.demoExit), undefined, 'the show ended');
      await tab.assertClean();
    });
  }

  it('takes the keyboard: Page Up and Page Down seek 10 s on the focused slider', async () => {
    const tab = await startShow('?t=40');
    await valueWithin(tab, 'the show at 40 s', 40, 50);
    await tab.evaluate(() => document.getElementById('seek-bar').focus());
    const cases = [['PageUp', 9.5, 12], ['PageDown', -10.5, -8]];
    for (const [key, low, high] of cases) {
      const { now } = await slider(tab);
      await tab.keyboard.press(key);
      await valueWithin(tab, `${key} to seek`, now + low, now + high);
    }
    await tab.assertClean();
  });
});

describe('a link to the moment', () => {
  // The frame a seek shows is the straight run's at its refresh (one the show
  // came to in real time may have read the ticks a little later).
  it('is in the address while paused, and a reload there shows the paused frame again', async () => {
    const tab = await startShow('?fps=35&t=20', { instruments: ['firstPicture'] });
    await valueWithin(tab, 'the tunnel', 20, 30);
    await tab.keyboard.press(' ');
    await titled(tab, true);
    const { now } = await slider(tab);
    await tab.keyboard.press('ArrowRight');
    await valueWithin(tab, 'Right to seek 5 s on', now + 4.8, now + 5.3);
    await sleep(300);
    const held = await tab.canvasPixels();
    const address = await tab.evaluate(() => location.href);
    // The other parameters as they were written, the moment last.
    assert.match(new URL(address).search, /^\?fps=35&t=\d+(\.\d+)?$/);
    const moment = new URL(address).searchParams.get('t');
    assert.ok(Number(moment) > 20, `the address carries t=${moment}`);
    assert.equal(await tab.evaluate(() => document.getElementById('copy-link').href), address);
    // Copied where the browser lets the page write the clipboard, else shown to be copied by hand.
    await tab.move('#canvas');
    await tab.click('#copy-link');
    const said = await tab.waitFor('the notice of the link', () => {
      const el = document.getElementById('notice');
      return !el.hidden && el.textContent;
    }, 5000);
    assert.ok(said.startsWith('Link copied: ') || said === address, `the notice says "${said}"`);
    assert.equal(await tab.evaluate(() => location.href), address, 'the click left the address');
    await tab.evaluate(() => setTimeout(() => location.reload(), 0));
    // Until the new page answers: the old one goes away under the calls.
    for (let tries = 0; ; tries++) {
      const reloaded = await tab.evaluate(() => document.getElementById('display').hidden && window.demoReady === true)
        .catch(() => false);
      if (reloaded) break;
      assert.ok(tries < 300, 'the page did not come back within 30 s');
      await sleep(100);
    }
    await menuReady(tab);
    await tab.keyboard.press('5');
    await tab.waitFor('the first picture', () => window.__firstPicture !== undefined, 30000);
    const first = new Uint8Array(Buffer.from(await tab.evaluate(() => window.__firstPicture), 'base64'));
    assert.equal(pictureDifference(first, held), null, 'the reload showed another frame first');
    await tab.keyboard.press(' ');
    await titled(tab, true);
    await tab.keyboard.press(' ');
    await titled(tab, false);
    assert.equal(await tab.evaluate(() => location.search), new URL(address).search, 'running, the address is not the one loaded');
    await tab.assertClean();
  });
});
