// The browser for one test file: started, once the native demo is known to
// be there, before the file's tests and closed after them.
import { after, before } from 'node:test';

import { startSession } from './browser.js';
import { checkNative } from './native.js';

export function browserForFile() {
  let session;
  before(async () => {
    checkNative();
    session = await startSession();
  }, { timeout: 180000 });
  after(() => session?.close(), { timeout: 60000 });
  return {
    open: (...args) => session.open(...args),
    get engine() {
      return session.engine;
    },
  };
}
