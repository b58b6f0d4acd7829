// The client's web/ tree as a table of served paths, looked up the same way
// the desktop shell answers its own origin, plus the media types, the style
// nonce and the content policy that go with the answers.
import { randomBytes } from 'node:crypto';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

export const NONCE_PLACEHOLDER = '__KELVRA_STYLE_NONCE__';

// The hosted site's policy. It reaches the relay and the hosted API by scheme,
// not by host, because the user can change both addresses.
export const HOSTED_CONNECT_SRC = Object.freeze(["'self'", 'https:', 'wss:']);
// The engine's page talks to the engine only; everything else goes through it.
export const ENGINE_CONNECT_SRC = Object.freeze(["'self'"]);

const POLICY_DIRECTIVES = Object.freeze([
  ['default-src', ["'self'"]],
  ['script-src', ["'self'"]],
  ['style-src', ["'self'", "'unsafe-inline'"]],
  ['img-src', ["'self'", 'data:']],
  ['connect-src', null],
  ['frame-ancestors', ["'none'"]],
  ['base-uri', ["'none'"]],
  ['form-action', ["'none'"]],
]);

// Headers the hosted site's _headers file sets on every answer; fonts may be
// held for a day because their content never changes.
export const HOSTED_HEADERS = Object.freeze({
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
  'permissions-policy': 'geolocation=(), microphone=(), camera=(), interest-cohort=()',
  'cross-origin-opener-policy': 'same-origin',
  'cache-control': 'no-cache',
  'x-robots-tag': 'noindex, nofollow',
});
export const HOSTED_FONT_CACHE_CONTROL = 'public, max-age=86400, must-revalidate';

export const MEDIA_TYPES = Object.freeze({
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
});
const PLAIN_TEXT = 'text/plain; charset=utf-8';
const UNKNOWN_TYPE = 'application/octet-stream';

// Every regular file under root, keyed by its served path ("/lib/x.mjs").
// Built once, so a request can only ever name a file that is in the tree.
export function buildAssetTable(root) {
  const table = new Map();
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const file = join(dir, entry.name);
      const served = `${prefix}/${entry.name}`;
      if (entry.isDirectory()) walk(file, served);
      else if (entry.isFile()) table.set(served, file);
    }
  };
  walk(root, '');
  return table;
}

// The served path that answers a request path (the part before any query):
// drop one trailing "/", percent-decode, then the exact file, the file with
// ".html", the folder's index.html, and finally the page document itself.
export function lookupAsset(table, requestPath) {
  const name = decodedName(requestPath);
  const candidates = name === null
    ? ['/index.html']
    : [`/${name}`, `/${name}.html`, `/${name}/index.html`, '/index.html'];
  return candidates.find((served) => table.has(served)) ?? null;
}

export function mediaType(servedPath) {
  const base = servedPath.slice(servedPath.lastIndexOf('/') + 1);
  if (base === '_headers') return PLAIN_TEXT;
  const dot = base.lastIndexOf('.');
  return dot < 0 ? UNKNOWN_TYPE : MEDIA_TYPES[base.slice(dot).toLowerCase()] ?? UNKNOWN_TYPE;
}

export function isHtml(servedPath) {
  return mediaType(servedPath).startsWith('text/html');
}

// 128 bits of randomness, base64url: safe inside an attribute and a policy.
export function mintNonce() {
  return randomBytes(16).toString('base64url');
}

export function withNonce(html, nonce) {
  return html.replaceAll(NONCE_PLACEHOLDER, nonce);
}

// The policy string: the hosted directives with the given connect-src, and
// the nonce (when there is one) added to style-src.
export function contentPolicy({ connectSrc, nonce = null }) {
  return POLICY_DIRECTIVES.map(([name, sources]) => {
    const list = name === 'connect-src' ? connectSrc
      : name === 'style-src' && nonce ? [...sources, `'nonce-${nonce}'`]
        : sources;
    return `${name} ${list.join(' ')}`;
  }).join('; ');
}

function decodedName(requestPath) {
  const trimmed = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  let decoded;
  try {
    decoded = decodeURIComponent(trimmed);
  } catch {
    return null;
  }
  const name = decoded.startsWith('/') ? decoded.slice(1) : decoded;
  return name === '' ? null : name;
}
