// A ?headless run hands the page the same recording index as a native
// --headless --record-index run: every frame's timing and CRC-32.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { nativeIndex } from './lib/native.js';
import { browserForFile } from './lib/session.js';

const session = browserForFile();

describe('the headless index', () => {
  it('equals the native one, row by row', { timeout: 15 * 60 * 1000 }, async () => {
    const expected = await nativeIndex();
    const tab = await session.open('?headless');
    await tab.ready();
    await tab.waitFor('the card menu', () => document.querySelectorAll('.row.menu').length === 6);
    await tab.keyboard.press('5');
    // The whole show, unpaced in virtual time.
    await tab.waitFor('the end of the run', () => window.demoExit !== undefined, 10 * 60 * 1000);
    assert.equal(await tab.evaluate(() => window.demoExit), 0, 'the headless run did not end normally');
    const rows = await tab.evaluate(() => window.demoIndex.rows);
    const first = rows.findIndex((row, i) => row !== expected[i]);
    assert.ok(first < 0 && rows.length === expected.length,
      `the index differs from the native one (${rows.length} rows, native ${expected.length})` +
      (first >= 0 ? ` first at row ${first}: "${rows[first]}", native "${expected[first]}"` : ''));
    assert.equal(await tab.canvasShown(), false, 'a headless run showed the canvas');
    await tab.assertClean();
  });
});
