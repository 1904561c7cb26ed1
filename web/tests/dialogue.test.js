// The text screen and the dialogue: what the core writes, how the page lays
// it out, which arguments the URL gives, and which keys reach the core.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { nativeDialogue, nativeRun } from './lib/native.js';
import { browserForFile } from './lib/session.js';

const session = browserForFile();
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The native output as rows of an 80-column screen: long lines wrap at 80
// columns (one of exactly 80 leaves an empty row, the cursor having wrapped
// before the line feed), and the cursor's row follows the last line feed.
function textRows(output) {
  const rows = [];
  for (const line of output.replace(/\n$/, '').split('\n')) {
    for (let at = 0; at < line.length; at += 80) rows.push(line.slice(at, at + 80));
    if (line.length % 80 === 0) rows.push('');
  }
  rows.push('');
  return rows.map((row) => row.replace(/ +$/, ''));
}

// The output as the 80 x 25 text screen shows it: its last 25 rows.
function onTextScreen(output) {
  return textRows(output).slice(-25).join('\n').replace(/\n+$/, '');
}

describe('the dialogue', () => {
  // The keys answer every question; the native run gets them on its input.
  const cases = [
    ['the card question', '', [], '5'],
    ['all four questions of -S', '?S', ['-S'], '5231'],
    ['-S left to detect by itself', '?S', ['-S'], '1xyz'],
  ];
  for (const [name, query, demoArgs, keys] of cases) {
    it(`shows the native text for ${name}`, async () => {
      const expected = onTextScreen(nativeDialogue(demoArgs, keys));
      const tab = await session.open(query, { instruments: ['keys'] });
      await tab.ready();
      for (const [count, key] of [...keys].entries()) {
        await tab.waitFor(`the question for key ${count + 1}`, () => document.querySelector('.row.menu') !== null);
        await tab.keyboard.press(key);
        await tab.waitFor(`key ${count + 1} taken`, (n) => window.__keysTaken.length > n, 5000, count);
      }
      await tab.waitFor('the show or the exit', () => !document.getElementById('display').hidden || window.demoExit !== undefined);
      assert.equal(await tab.text(), expected, 'the text screen differs from the native dialogue');
      await tab.assertClean();
    });
  }

  it('marks the card lines, and only them, as tappable with their keys', async () => {
    const tab = await session.open();
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    const menus = await tab.evaluate(() => [...document.querySelectorAll('#screen .row')]
      .map((row, index) => [index, row.dataset.key ?? null, getComputedStyle(row).cursor]).filter(([, key]) => key));
    assert.deepEqual(menus.map(([, key]) => key), ['1', '2', '3', '4', '5', '6']);
    assert.ok(menus.every(([, , cursor]) => cursor === 'pointer'), `menu lines without a pointer cursor: ${JSON.stringify(menus)}`);
    await tab.assertClean();
  });

  it('moves the tappable lines to the question being asked', async () => {
    const tab = await session.open('?S', { instruments: ['keys'] });
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await tab.click('.row.menu[data-key="2"]');
    await tab.waitFor('the address question', () => /Select Base I\/O Address/.test(document.getElementById('screen').textContent) &&
      document.querySelector('.row.menu')?.textContent.includes('210h'));
    const menus = await tab.evaluate(() => [...document.querySelectorAll('#screen .row.menu')].map((row) => row.textContent));
    assert.deepEqual(menus, ['   1. 210h', '   2. 220h', '   3. 230h', '   4. 240h', '   5. 250h', '   6. 260h']);
    assert.deepEqual(await tab.evaluate(() => window.__keysTaken), [0x32], 'the click did not give the key "2"');
    await tab.assertClean();
  });
});

describe('keys', () => {
  const cases = [
    ['a letter', 'a', [0x61]],
    ['a shifted letter', 'Shift+A', [0x41]],
    ['a digit', '5', [0x35]],
    ['Enter', 'Enter', [13]],
    ['Escape', 'Escape', [27]],
    ['Backspace', 'Backspace', [8]],
    ['Space', ' ', [32]],
    ['F1', 'F1', [0, 0x3b]],
    ['F10', 'F10', [0, 0x44]],
    ['Up', 'ArrowUp', [0, 0x48]],
    ['Down', 'ArrowDown', [0, 0x50]],
    ['Left', 'ArrowLeft', [0, 0x4b]],
    ['Right', 'ArrowRight', [0, 0x4d]],
    ['Ctrl+C, which copies', 'Control+c', []],
    ['Shift alone', 'Shift', []],
  ];
  it('reach the core as bytes, keys without a character as 0 and a scan code', async () => {
    const tab = await session.open('', { instruments: ['heldKeys'] });
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    const wrong = [];
    for (const [name, chord, bytes] of cases) {
      const keys = chord.split('+');
      for (const key of keys.slice(0, -1)) await tab.keyboard.down(key);
      await tab.keyboard.press(keys.at(-1));
      for (const key of keys.slice(0, -1).reverse()) await tab.keyboard.up(key);
      const taken = await tab.evaluate(() => {
        const out = [];
        for (let key = window.__takeKey(); key >= 0; key = window.__takeKey()) out.push(key);
        return out;
      });
      if (JSON.stringify(taken) !== JSON.stringify(bytes)) {
        wrong.push(`${name}: ${JSON.stringify(taken)}, expected ${JSON.stringify(bytes)}`);
      }
    }
    assert.deepEqual(wrong, [], 'keys that reached the core wrongly');
    await tab.assertClean();
  });

  it('are dropped by clearKeys', async () => {
    const tab = await session.open('', { instruments: ['heldKeys'] });
    await tab.ready();
    await tab.keyboard.press('1');
    await tab.keyboard.press('F1');
    assert.equal(await tab.evaluate(() => {
      DemoPage.clearKeys();
      return window.__takeKey();
    }), -1);
    await tab.assertClean();
  });
});

describe('the text screen', () => {
  // Each case writes on a cleared screen; rows lists the screen's non-blank top, cursor is [row, column].
  const cases = [
    ['a carriage return goes back to the line start', ['abc\r', 'X'], ['Xbc'], [0, 1]],
    ['a backspace steps back', ['ab\bc'], ['ac'], [0, 2]],
    ['a tab goes to the next eighth column', ['a\tb'], ['a       b'], [0, 9]],
    ['a line of 85 wraps at column 80', ['x'.repeat(85)], ['x'.repeat(80), 'xxxxx'], [1, 5]],
    ['a line of exactly 80 leaves the cursor on the next row', ['y'.repeat(80)], ['y'.repeat(80)], [1, 0]],
    ['Unicode text stays as written', ['Blæster ░▒▓█ ┌─┐\n'], ['Blæster ░▒▓█ ┌─┐'], [1, 0]],
    ['the 26th line scrolls the screen up', [Array.from({ length: 30 }, (_, i) => `line ${i + 1}\n`).join('')],
      Array.from({ length: 24 }, (_, i) => `line ${i + 7}`), [24, 0]],
    ['a wrap on the last row scrolls too', ['\n'.repeat(24) + 'z'.repeat(81)],
      [...Array(23).fill(''), 'z'.repeat(80), 'z'], [24, 1]],
  ];
  it('follows the VGA text mode: cursor, wrapping and scrolling', async () => {
    const tab = await session.open();
    await tab.ready();
    const wrong = [];
    for (const [name, writes, rows, cursor] of cases) {
      const seen = await tab.evaluate((parts) => {
        DemoPage.showText();
        for (const part of parts) DemoPage.write(part);
        const rowEls = [...document.querySelectorAll('#screen .row')];
        const cursorEl = document.getElementById('cursor');
        const texts = rowEls.map((row) => row.textContent);
        while (texts.length && texts.at(-1) === '') texts.pop();
        return { rows: texts, cursor: [rowEls.indexOf(cursorEl.parentElement), parseInt(cursorEl.style.left, 10)] };
      }, writes);
      try {
        assert.deepEqual(seen, { rows, cursor });
      } catch {
        wrong.push(`${name}: ${JSON.stringify(seen)}`);
      }
    }
    assert.deepEqual(wrong, [], 'text screen cases that went wrong');
    await tab.assertClean();
  });

  it('is light grey monospace text on black, 80 columns wide, with a live region', async () => {
    const tab = await session.open();
    await tab.ready();
    const look = await tab.evaluate(() => {
      const screen = document.getElementById('screen');
      const style = getComputedStyle(screen);
      const probe = document.createElement('span');
      probe.textContent = 'M'.repeat(80);
      screen.querySelector('.row').append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      return {
        colour: style.color, background: getComputedStyle(document.body).backgroundColor,
        live: screen.getAttribute('aria-live'), rows: screen.querySelectorAll('.row').length,
        fits: width <= screen.clientWidth + 0.5 && screen.getBoundingClientRect().right <= innerWidth,
      };
    });
    assert.deepEqual(look, { colour: 'rgb(170, 170, 170)', background: 'rgb(0, 0, 0)', live: 'polite', rows: 25, fits: true });
    await tab.assertClean();
  });
});

describe('the photosensitivity warning', () => {
  it('stands in the note before the key, as the README gives it, and goes when the show begins', async () => {
    const readme = await readFile(path.join(root, 'README.md'), 'utf8');
    const paragraph = readme.split('\n\n').find((part) => part.startsWith('**Photosensitivity warning.**'));
    assert.ok(paragraph, 'the README has no photosensitivity warning');
    const expected = paragraph.replace(/\*\*/g, '').replace(/\s+/g, ' ').trim();
    const tab = await session.open();
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    const before = await tab.evaluate(() => {
      const warning = document.getElementById('warning');
      const box = warning.getBoundingClientRect();
      return { hidden: warning.hidden, text: warning.textContent.replace(/\s+/g, ' ').trim(), inView: box.bottom <= innerHeight };
    });
    assert.deepEqual(before, { hidden: false, text: expected, inView: true });
    await tab.keyboard.press('5');
    await tab.waitFor('the show', () => !document.getElementById('display').hidden);
    assert.equal(await tab.evaluate(() => document.getElementById('warning').hidden), true);
    await tab.assertClean();
  });
});

describe('the text screen on a phone held upright', () => {
  // Some engines round each glyph's advance to whole pixels, so the 80
  // columns come out wider than the font says; letter spacing does the same here.
  const cases = [
    ['as the font says', ''],
    ['with each column a fifth of a pixel wider', '#terminal { letter-spacing: 0.2px; }'],
    ['with each column a pixel wider', '#terminal { letter-spacing: 1px; }'],
  ];
  for (const [name, style] of cases) {
    it(`fits the width ${name}`, async () => {
      const tab = await session.open('', { viewport: { width: 390, height: 844, isMobile: true, hasTouch: true } });
      await tab.ready();
      if (style) await tab.addStyle(style);
      const fits = () => {
        const row = document.querySelectorAll('#screen .row')[24];
        const probe = document.createElement('span');
        probe.textContent = 'M'.repeat(80);
        row.append(probe);
        const box = probe.getBoundingClientRect();
        probe.remove();
        return box.left >= 0 && box.right <= innerWidth && document.documentElement.scrollWidth <= innerWidth &&
          box.width >= 0.9 * innerWidth;
      };
      await tab.waitFor('80 columns across the width, and within it', fits, 5000);
      await tab.assertClean();
    });
  }
});

describe('arguments from the URL', () => {
  // The query and the command line the core gets after the page's own --data.
  const cases = [
    ['', []],
    ['?fps=70&from-scene=2&square-pixels&integer-scale&headless&args=-S',
      ['--fps=70', '--from-scene=2', '--square-pixels', '--integer-scale', '--headless', '-S', '--record-index', '/index']],
    ['?S', ['-S']],
    ['?s', ['-s']],
    ['?args=-s', ['-s']],
    ['?args=--fps%2070+-S', ['--fps', '70', '-S']],
    ['?fps=&S', ['--fps', '-S']],
    ['?fps=35&fps=70', ['--fps=35', '--fps=70']],
    ['?fps=a%26b', ['--fps=a&b']],
    ['?colour=red&record=/tmp', ['--colour=red', '--record=/tmp']],
    ['?t=95.5&fps=70', ['--at=95.5', '--fps=70']],
    ['?t=1m35s', ['--at=1m35s']],
    [`?args=${encodeURIComponent(`a\\ b 'c "d' "e\\"f" ''`)}`, ['a b', 'c "d', 'e"f', '']],
  ];
  for (const [query, args] of cases) {
    it(`"${query}" gives ${JSON.stringify(args)}`, async () => {
      const tab = await session.open(query);
      await tab.ready();
      assert.deepEqual(await tab.evaluate(() => Module.arguments), ['--data', '/data', ...args]);
    });
  }

  it('a --data of the URL\'s own replaces the page\'s', async () => {
    const tab = await session.open('?args=--data=/elsewhere%20--version');
    await tab.waitFor('the exit', () => window.demoExit !== undefined);
    assert.deepEqual(await tab.evaluate(() => Module.arguments), ['--data=/elsewhere', '--version']);
  });

  // Each query and the native command line it spells. A run that parses would
  // wait for the dialogue's key, so the cases that may parse end in --version.
  const endings = [
    ['?fps=abc', ['--fps', 'abc']],
    ['?args=--bogus', ['--bogus']],
    ['?args=--fps%20abc', ['--fps', 'abc']],
    ['?colour=red', ['--colour=red']],
    ['?headless=1', ['--headless=1']],
    ['?fps=0&headless', ['--fps=0', '--headless']],
    ['?args=--help', ['--help']],
    ['?help', ['--help']],
    ['?fps=35&fps=70&version', ['--fps=35', '--fps=70', '--version']],
    ['?args=--from-scene%202%20--from-scene%203%20--version', ['--from-scene', '2', '--from-scene', '3', '--version']],
    ['?t=-5', ['--at=-5']],
    ['?t=abc', ['--at=abc']],
    ['?t=1:75', ['--at=1:75']],
    ['?t', ['--at']],
    ['?t=95&from-scene=2', ['--at=95', '--from-scene=2']],
  ];
  for (const [query, nativeArgs] of endings) {
    it(`"${query}" ends as the native ${nativeArgs.join(' ')} does, its complaint in sight`, async () => {
      const native = nativeRun(nativeArgs);
      const tab = await session.open(query);
      await tab.waitFor('the exit', () => window.demoExit !== undefined);
      assert.equal(await tab.evaluate(() => window.demoExit), native.code, 'the exit code');
      assert.equal(await tab.text(), onTextScreen(native.stdout + native.stderr));
      // What scrolled off is above the screen, as a terminal keeps it.
      const scrolledOff = await tab.evaluate(() => [...document.querySelectorAll('#scrollback > div')].map((line) => line.textContent));
      assert.deepEqual(scrolledOff, textRows(native.stdout + native.stderr).slice(0, -25));
      const error = await tab.evaluate(() => {
        const el = document.getElementById('error');
        const box = el.getBoundingClientRect();
        return { hidden: el.hidden, text: el.textContent, inView: box.top >= 0 && box.bottom <= innerHeight };
      });
      if (native.code === 0) {
        assert.equal(error.hidden, true, `an error shown for a run that succeeded: ${error.text}`);
      } else {
        assert.deepEqual(error, { hidden: false, text: native.stderr.split('\n')[0], inView: true });
      }
    });
  }
});
