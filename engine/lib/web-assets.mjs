// The client's web/ tree as a table of served paths, looked up the same way
// the desktop shell answers its own origin, plus the media types, the style
// nonce and the content policy that go with the answers. The rules come from
// shared/web-assets.json, which the shell's build reads too.
import { isUtf8 } from 'node:buffer';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { WEB_ASSET_RULES_FILE } from './app-files.mjs';

const RULES = JSON.parse(readFileSync(WEB_ASSET_RULES_FILE, 'utf8'));

export const NONCE_PLACEHOLDER = RULES.stylePlaceholder;
export const PAGE_DOCUMENT = RULES.pageDocument;

const connectSources = (origin) => Object.freeze(RULES.contentPolicy.connectSources[origin].split(' '));
// The hosted site's policy. It reaches the relay and the hosted API by scheme,
// not by host, because the user can change both addresses.
export const HOSTED_CONNECT_SRC = connectSources('hosted');
// The engine's page talks to the engine only; everything else goes through it.
export const ENGINE_CONNECT_SRC = connectSources('engine');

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

const MEDIA_TYPES = Object.freeze({ ...RULES.mediaTypes });

// Every regular file under root but hidden ones (editor swap files, version
// control), keyed by its served path ("/lib/x.mjs"). Built once, so a request
// can only ever name a file that is in the tree.
export function buildAssetTable(root) {
  const table = new Map();
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith(RULES.hiddenPrefix)) continue;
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
// each lookup suffix, and finally the page document; null when the tree has
// no page document either.
export function lookupAsset(table, requestPath) {
  const trimmed = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  const decoded = percentDecode(trimmed);
  const name = decoded.startsWith('/') ? decoded.slice(1) : decoded;
  const candidates = name === ''
    ? [PAGE_DOCUMENT]
    : [`/${name}`, ...RULES.lookupSuffixes.map((suffix) => `/${name}${suffix}`), PAGE_DOCUMENT];
  return candidates.find((served) => table.has(served)) ?? null;
}

// %XX becomes the byte; a "%" not followed by two hex digits stays as it is,
// and bytes that are not UTF-8 can only name a file no tree holds.
export function percentDecode(text) {
  const bytes = Buffer.from(text, 'utf8').toString('latin1')
    .replace(/%([0-9A-Fa-f]{2})/g, (_, hex) => String.fromCharCode(Number.parseInt(hex, 16)));
  return Buffer.from(bytes, 'latin1').toString('utf8');
}

// The media type from the extension (in any case) and, for a name without a
// known one, from whether the bytes are text.
export function mediaType(servedPath, content) {
  const base = servedPath.slice(servedPath.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  const known = dot > 0 ? MEDIA_TYPES[base.slice(dot).toLowerCase()] : undefined;
  return known ?? (isUtf8(content) ? RULES.textMediaType : RULES.binaryMediaType);
}

export function isHtmlMediaType(type) {
  return type.startsWith('text/html');
}

// 128 bits of randomness, base64url: safe inside an attribute and a policy.
export function mintNonce() {
  return randomBytes(16).toString('base64url');
}

export function withNonce(html, nonce) {
  return html.replaceAll(NONCE_PLACEHOLDER, nonce);
}

// The policy string: the shared directives with the given connect-src, and
// the nonce (when there is one) added to the nonce's directive.
export function contentPolicy({ connectSrc, nonce = null }) {
  return RULES.contentPolicy.directives.map(([name, sources]) => {
    const list = sources === null ? connectSrc.join(' ') : sources;
    const withNonceSource = name === RULES.contentPolicy.nonceDirective && nonce ? `${list} 'nonce-${nonce}'` : list;
    return `${name} ${withNonceSource}`;
  }).join('; ');
}
