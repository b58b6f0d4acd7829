// The engine's HTTP server on loopback: the client page from web/ and the
// JSON routes, behind a Host check and the session token.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createApiRoutes, reply } from './api-routes.mjs';
import { createLocalChat } from './local-chat.mjs';
import { createNoteStore } from './note-store.mjs';
import { PAGE_DOCUMENT, localPage } from './page.mjs';
import { readBody } from './read-body.mjs';
import { tokenMatches } from './session-token.mjs';
import {
  ENGINE_CONNECT_SRC, HOSTED_HEADERS, buildAssetTable, contentPolicy, isHtmlMediaType, lookupAsset, mediaType, mintNonce, withNonce,
} from './web-assets.mjs';

export const TOKEN_HEADER = 'x-kelvra-token';
// A whole note travels in one body; 8 MiB is far above any note a person
// writes and low enough that a runaway client cannot exhaust memory.
export const BODY_CAP = 8 * 1024 * 1024;

const API_PREFIX = '/api/';
const JSON_HEADERS = Object.freeze({
  'content-type': 'application/json; charset=utf-8',
  'cache-control': 'no-store',
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
});
// The liveness route is read by the desktop window from its own origin; it
// tells nothing but the service name and version.
const OPEN_HEADERS = Object.freeze({ 'access-control-allow-origin': '*' });

// stateDir: where the conversation's spawn ledger and the kill switch live;
// without it the page has no conversation route.
export function createEngineServer({ root, webRoot, token, version, hostedRoutes, stateDir, log = () => {} }) {
  const assets = buildAssetTable(webRoot);
  const store = createNoteStore(root);
  const chat = stateDir ? createLocalChat({ store, dir: stateDir }) : undefined;
  const routes = createApiRoutes({ store, version, hostedRoutes, chat });
  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      log(`kelvra: ${req.method} ${req.url} failed: ${error?.stack ?? error}`);
      if (!res.headersSent) sendJson(res, reply(500, { error: 'The engine could not answer that request.' }));
      else res.destroy();
    });
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });

  async function handle(req, res) {
    const { port } = server.address();
    if (!hostAllowed(req.headers.host, port)) {
      sendJson(res, reply(421, { error: `This engine answers only on 127.0.0.1:${port} and localhost:${port}.` }));
      return;
    }
    const url = requestUrl(req.url, port);
    if (!url) {
      sendJson(res, reply(400, { error: 'The request names an address the engine cannot read.' }));
      return;
    }
    if (url.pathname.startsWith(API_PREFIX)) await answerApi(req, res, url);
    else await answerPage(req, res, url);
  }

  async function answerApi(req, res, url) {
    const methods = Object.hasOwn(routes, url.pathname) ? routes[url.pathname] : null;
    const route = methods && Object.hasOwn(methods, req.method) ? methods[req.method] : null;
    if (!route?.open && !tokenMatches(token, req.headers[TOKEN_HEADER])) {
      sendJson(res, reply(401, { error: 'missing or wrong session token: send the X-Kelvra-Token header this engine printed at start.' }));
      return;
    }
    if (!methods) {
      sendJson(res, reply(404, { error: `There is no route ${url.pathname}.` }));
      return;
    }
    if (!route) {
      sendJson(res, reply(405, { error: `${url.pathname} does not answer ${req.method}.` }), { allow: Object.keys(methods).join(', ') });
      return;
    }
    let body;
    if (route.body) {
      const read = await readJsonBody(req);
      if (!read.ok) {
        sendJson(res, reply(read.status, { error: read.error }));
        return;
      }
      body = read.value;
    }
    const answered = await route.run({ query: url.searchParams, body, req });
    if (answered.stream) await sendLines(res, answered);
    else sendJson(res, answered, route.open ? OPEN_HEADERS : {});
  }

  async function answerPage(req, res, url) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      sendJson(res, reply(405, { error: `The page does not answer ${req.method}.` }), { allow: 'GET, HEAD' });
      return;
    }
    const served = lookupAsset(assets, url.pathname);
    if (served === null) {
      sendJson(res, reply(404, { error: 'The client files hold no page document.' }));
      return;
    }
    let body = await readFile(assets.get(served));
    const headers = { ...HOSTED_HEADERS, 'content-type': mediaType(served, body) };
    if (isHtmlMediaType(headers['content-type'])) {
      const nonce = mintNonce();
      const html = body.toString('utf8');
      body = Buffer.from(served === PAGE_DOCUMENT ? localPage(html, { token, nonce }) : withNonce(html, nonce));
      headers['content-security-policy'] = contentPolicy({ connectSrc: ENGINE_CONNECT_SRC, nonce });
    }
    res.writeHead(200, { ...headers, 'content-length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  }

  return server;
}

// A request target the URL parser refuses ("//%", "http://[") is the
// sender's mistake, not the engine's failure.
function requestUrl(target, port) {
  const base = `http://127.0.0.1:${port}`;
  return URL.canParse(target, base) ? new URL(target, base) : null;
}

function hostAllowed(host, port) {
  const name = String(host ?? '').toLowerCase();
  return name === `127.0.0.1:${port}` || name === `localhost:${port}`;
}

function sendJson(res, { status, body }, extra = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { ...JSON_HEADERS, ...extra, 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// One JSON object a line, each written as soon as it exists.
async function sendLines(res, { status, stream }) {
  res.writeHead(status, { ...JSON_HEADERS, 'content-type': 'application/x-ndjson; charset=utf-8' });
  await stream((line) => res.write(`${JSON.stringify(line)}\n`));
  res.end();
}

// → { ok: true, value } with a JSON object, or { ok: false, status, error }.
async function readJsonBody(req) {
  const read = await readBody(req, BODY_CAP);
  if (read.ok) return parseObject(read.bytes);
  return read.tooLarge
    ? { ok: false, status: 413, error: 'The request body is larger than 8 MiB.' }
    : { ok: false, status: 400, error: 'The request body did not arrive whole.' };
}

// Decoded strictly: replacement marks written in place of bytes that were
// not text would be a silent change of what the sender meant.
function parseObject(bytes) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return { ok: false, status: 400, error: 'The request body is not valid UTF-8 text, so nothing was written.' };
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, status: 400, error: 'The request body is not valid JSON.' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { ok: false, status: 400, error: 'The request body must be a JSON object.' };
  }
  if (!allStringsWellFormed(value)) {
    return { ok: false, status: 400, error: 'The request body holds a lone surrogate (a broken \\u escape), which is not text, so nothing was written.' };
  }
  return { ok: true, value };
}

// JSON.parse accepts "\ud800" alone, which no UTF-8 file can hold. Keys and
// values are checked without recursion, so no nesting depth can overflow.
function allStringsWellFormed(root) {
  const pending = [root];
  while (pending.length > 0) {
    const value = pending.pop();
    if (typeof value === 'string') {
      if (!value.isWellFormed()) return false;
    } else if (value !== null && typeof value === 'object') {
      for (const [key, inner] of Object.entries(value)) pending.push(key, inner);
    }
  }
  return true;
}
