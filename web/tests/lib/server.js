// A static file server for the tests, on 127.0.0.1 only, with the MIME types
// the page needs (the wasm must come as application/wasm to stream-compile).
//
// Each tab gets the site under a path of its own, /tab/<n>/, so that what the
// tab asked for and what failed is known per tab, and so that test-only
// scripts can go into that tab's index.html before the page's own script: the
// one way of doing so that every engine's automation allows. A tab that needs
// a viewport narrower than its browser's window opens /tab/<n>/frame.html,
// which holds the page in an iframe of that size.
import { createReadStream } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const FRAME_PAGE = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>frame</title></head>
<body style="margin:0;overflow:hidden;background:#000">
<iframe id="frame" allow="autoplay; fullscreen" allowfullscreen
  style="display:block;border:0;width:0;height:0"></iframe>
<script>
  const frame = document.getElementById('frame');
  const want = new URLSearchParams(location.search);
  frame.style.width = want.get('width') + 'px';
  frame.style.height = want.get('height') + 'px';
  frame.src = 'index.html' + (want.get('query') || '');
</script>
</body></html>
`;

// Serves root on a free port; resolves to {url, addTab(scripts), close()}.
// addTab returns {url, failures}: the tab's site URL and the requests of it
// that failed.
export async function serve(root) {
  const base = path.resolve(root);
  const tabs = new Map();
  const server = http.createServer(async (request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const match = /^\/tab\/(\d+)(\/.*)$/.exec(pathname);
    const tab = match && tabs.get(match[1]);
    const name = tab ? match[2] : pathname;
    const fail = (code, text) => {
      tab?.failures.push(`HTTP ${code}: ${name}`);
      response.writeHead(code, { 'content-type': 'text/plain' }).end(text + '\n');
    };
    if (request.method !== 'GET') return fail(405, 'GET only');
    if (tab && name === '/frame.html') {
      response.writeHead(200, { 'content-type': TYPES['.html'], 'cache-control': 'no-store' }).end(FRAME_PAGE);
      return;
    }
    const file = path.join(base, name.endsWith('/') ? name + 'index.html' : name);
    const found = file.startsWith(base + path.sep) && (await stat(file).catch(() => null));
    if (!found || !found.isFile()) return fail(404, 'not found');
    const headers = { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' };
    if (tab && path.basename(file) === 'index.html' && tab.scripts.length) {
      const html = (await readFile(file, 'utf8')).replace(/<head>/i,
        (head) => head + tab.scripts.map((script) => `<script>${script}</script>`).join(''));
      response.writeHead(200, headers).end(html);
      return;
    }
    response.writeHead(200, { ...headers, 'content-length': found.size });
    createReadStream(file).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const url = `http://127.0.0.1:${server.address().port}/`;
  let count = 0;
  return {
    url,
    addTab(scripts = []) {
      const id = String(++count);
      const tab = { scripts, failures: [] };
      tabs.set(id, tab);
      return { url: `${url}tab/${id}/`, failures: tab.failures };
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
