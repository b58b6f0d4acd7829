// The lookup rules, media types, nonce and policy of the served client tree,
// and the hosted-site stand-in the browser tests use.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  ENGINE_CONNECT_SRC, HOSTED_CONNECT_SRC, NONCE_PLACEHOLDER, contentPolicy, lookupAsset, mediaType, mintNonce, withNonce,
} from '../../engine/lib/web-assets.mjs';
import { startStaticServer } from '../support/static-server.mjs';

const TABLE = new Map(['/index.html', '/404.html', '/app.mjs', '/lib/shell.mjs', '/docs/index.html', '/about.html', '/fonts/f.woff2']
  .map((served) => [served, `/web${served}`]));

const lookups = [
  { path: '/', want: '/index.html' },
  { path: '', want: '/index.html' },
  { path: '/lib/shell.mjs', want: '/lib/shell.mjs' },
  { path: '/lib/shell.mjs/', want: '/lib/shell.mjs' },
  { path: '/lib/shell%2Emjs', want: '/lib/shell.mjs' },
  { path: '/about', want: '/about.html' },
  { path: '/docs', want: '/docs/index.html' },
  { path: '/docs/', want: '/docs/index.html' },
  { path: '/settings', want: '/index.html' },
  { path: '/favicon.svg', want: '/index.html' },
  { path: '/404.html', want: '/404.html' },
  { path: '/lib/shell.mjs//', want: '/index.html' },
  { path: '/%2e%2e/%2e%2e/etc/passwd', want: '/index.html' },
  { path: '/lib/../app.mjs', want: '/index.html' },
  { path: '/%E0%A4%A', want: '/index.html' },
];
for (const c of lookups) {
  test(`lookup ${JSON.stringify(c.path)} gives ${c.want}`, () => {
    assert.equal(lookupAsset(TABLE, c.path), c.want);
  });
}

test('media types follow the extension', () => {
  const cases = {
    '/index.html': 'text/html; charset=utf-8',
    '/app.mjs': 'text/javascript; charset=utf-8',
    '/fonts/fraunces-latin.woff2': 'font/woff2',
    '/vendor/README.md': 'text/markdown; charset=utf-8',
    '/fonts/OFL.txt': 'text/plain; charset=utf-8',
    '/_headers': 'text/plain; charset=utf-8',
    '/robots.txt': 'text/plain; charset=utf-8',
    '/mystery': 'application/octet-stream',
  };
  for (const [served, want] of Object.entries(cases)) assert.equal(mediaType(served), want, served);
});

test('nonces are fresh, base64url and at least 128 bits; every placeholder is replaced', () => {
  const nonces = new Set(Array.from({ length: 50 }, mintNonce));
  assert.equal(nonces.size, 50);
  for (const nonce of nonces) {
    assert.match(nonce, /^[A-Za-z0-9_-]+$/);
    assert.ok(Buffer.from(nonce, 'base64url').length >= 16);
  }
  const html = `<style nonce="${NONCE_PLACEHOLDER}"></style><style nonce="${NONCE_PLACEHOLDER}"></style>`;
  assert.equal(withNonce(html, 'abc'), '<style nonce="abc"></style><style nonce="abc"></style>');
});

test('the hosted policy is the one in web/_headers; the engine policy differs in connect-src and the nonce', () => {
  const hosted = contentPolicy({ connectSrc: HOSTED_CONNECT_SRC });
  assert.equal(hosted, headerRules()['/*']['content-security-policy']);
  const engine = contentPolicy({ connectSrc: ENGINE_CONNECT_SRC, nonce: 'N0nce' });
  assert.equal(engine, hosted
    .replace("connect-src 'self' https: wss:", "connect-src 'self'")
    .replace("style-src 'self' 'unsafe-inline'", "style-src 'self' 'unsafe-inline' 'nonce-N0nce'"));
});

test('the static server answers as the hosted site: its headers, no meta elements, the file unchanged', async () => {
  const server = await startStaticServer();
  try {
    const rules = headerRules();
    const cases = [
      { path: '', file: 'index.html', rules: ['/*'] },
      { path: 'settings', file: 'index.html', rules: ['/*'] },
      { path: '404.html', file: '404.html', rules: ['/*'] },
      { path: 'fonts/fraunces-latin.woff2', file: 'fonts/fraunces-latin.woff2', rules: ['/*', '/fonts/*'] },
    ];
    for (const c of cases) {
      const res = await fetch(server.url + c.path);
      assert.equal(res.status, 200, c.path);
      const body = Buffer.from(await res.arrayBuffer());
      assert.ok(body.equals(readFileSync(new URL(`../../web/${c.file}`, import.meta.url))), c.path);
      assert.ok(!body.includes('kelvra-token'), c.path);
      const want = Object.assign({}, ...c.rules.map((pattern) => rules[pattern]));
      for (const [name, value] of Object.entries(want)) assert.equal(res.headers.get(name), value, `${c.path} ${name}`);
    }
  } finally {
    await server.close();
  }
});

// web/_headers: a path pattern, then indented "Name: value" lines.
function headerRules() {
  const rules = {};
  let current = null;
  for (const line of readFileSync(new URL('../../web/_headers', import.meta.url), 'utf8').split('\n')) {
    if (line.trim() === '') continue;
    if (!/^\s/.test(line)) {
      current = rules[line.trim()] = {};
      continue;
    }
    const colon = line.indexOf(':');
    current[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return rules;
}
