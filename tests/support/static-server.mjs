// The hosted web client as a plain browser sees it: the web/ tree served
// unchanged (no meta elements, the style placeholder left as it is) with the
// header rules of the hosted deployment, on a loopback port of its own.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import {
  HOSTED_CONNECT_SRC, HOSTED_FONT_CACHE_CONTROL, HOSTED_HEADERS,
  buildAssetTable, contentPolicy, lookupAsset, mediaType,
} from '../../engine/lib/web-assets.mjs';

const WEB_ROOT = fileURLToPath(new URL('../../web/', import.meta.url));
const RULES = JSON.parse(readFileSync(new URL('../../shared/web-assets.json', import.meta.url), 'utf8'));
// The desktop shell's policy for its stored client: it may reach a service or
// an engine on this machine.
export const DESKTOP_CONNECT_SRC = Object.freeze(RULES.contentPolicy.connectSources.desktop.split(' '));

// connectSrc: the policy's connect sources, the hosted site's unless a case
// serves the page as another host does.
export function startStaticServer({ root = WEB_ROOT, connectSrc = HOSTED_CONNECT_SRC } = {}) {
  const table = buildAssetTable(root);
  const policy = contentPolicy({ connectSrc });
  const server = createServer((req, res) => {
    answer(table, policy, req, res).catch((error) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' });
      res.end(String(error?.message ?? error));
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        port,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

async function answer(table, policy, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { allow: 'GET, HEAD' }).end();
    return;
  }
  const served = lookupAsset(table, new URL(req.url, 'http://host').pathname);
  const body = await readFile(table.get(served));
  res.writeHead(200, {
    ...HOSTED_HEADERS,
    'content-security-policy': policy,
    'content-type': mediaType(served, body),
    'content-length': body.length,
    ...(served.startsWith('/fonts/') ? { 'cache-control': HOSTED_FONT_CACHE_CONTROL } : {}),
  });
  res.end(req.method === 'HEAD' ? undefined : body);
}
