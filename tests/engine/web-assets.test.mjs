// The lookup rules, media types, nonce and policy of the served client tree,
// and the hosted-site stand-in the browser tests use.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { createEngineServer } from '../../engine/lib/server.mjs';
import {
  ENGINE_CONNECT_SRC, HOSTED_CONNECT_SRC, NONCE_PLACEHOLDER,
  buildAssetTable, contentPolicy, lookupAsset, mediaType, mintNonce, percentDecode, withNonce,
} from '../../engine/lib/web-assets.mjs';
import { makeVault } from '../support/engine.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { request } from './http.mjs';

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

test('media types follow the extension, then whether the bytes are text', () => {
  const webFile = (served) => readFileSync(new URL(`../../web${served}`, import.meta.url));
  const cases = [
    { served: '/index.html', want: 'text/html; charset=utf-8' },
    { served: '/app.mjs', want: 'text/javascript; charset=utf-8' },
    { served: '/fonts/fraunces-latin.woff2', want: 'font/woff2' },
    { served: '/vendor/README.md', want: 'text/markdown; charset=utf-8' },
    { served: '/fonts/OFL.txt', want: 'text/plain; charset=utf-8' },
    { served: '/_headers', want: 'text/plain; charset=utf-8' },
    { served: '/robots.txt', want: 'text/plain; charset=utf-8' },
    { served: '/mystery', content: Buffer.from([0x00, 0xff, 0xfe]), want: 'application/octet-stream' },
  ];
  for (const c of cases) assert.equal(mediaType(c.served, c.content ?? webFile(c.served)), c.want, c.served);
});

test('percent-decoding turns %XX into bytes and leaves a broken escape as it is', () => {
  const cases = [
    { text: '%41%4a%', want: 'AJ%' },
    { text: '%4', want: '%4' },
    { text: '%g1', want: '%g1' },
    { text: '%%41', want: '%A' },
    { text: '%C3%A9', want: '\u00e9' },
    { text: '100%.txt', want: '100%.txt' },
    { text: 'caf\u00e9%20x', want: 'caf\u00e9 x' },
  ];
  for (const c of cases) assert.equal(percentDecode(c.text), c.want, c.text);
});

// shared/web-asset-cases.json is read by the shell's tests too, so the two
// sides cannot drift apart again. Its trees are written to real folders.
const SHARED_CASES = JSON.parse(readFileSync(new URL('../../shared/web-asset-cases.json', import.meta.url), 'utf8'));
const CASE_SETS = [
  { name: 'a client tree', ...SHARED_CASES },
  { name: 'a tree without a page document', ...SHARED_CASES.withoutPage },
];

function caseBytes(file) {
  return file.hex === undefined ? Buffer.from(file.text, 'utf8') : Buffer.from(file.hex, 'hex');
}

// A real folder holding the files, the way makeVault writes a vault.
function writeTree(files) {
  const folder = makeVault(Object.fromEntries(files.map((file) => [file.path.slice(1), caseBytes(file)])));
  return { root: folder.dir, cleanup: folder.cleanup };
}

for (const set of CASE_SETS) {
  test(`the shared lookup cases hold on ${set.name}`, () => {
    const tree = writeTree(set.files);
    try {
      const table = buildAssetTable(tree.root);
      for (const c of set.requests) {
        const served = lookupAsset(table, c.path);
        const got = served === null
          ? { status: 404 }
          : { status: 200, file: served, type: mediaType(served, readFileSync(table.get(served))) };
        const want = c.status === 404 ? { status: 404 } : { status: c.status, file: c.file, type: c.type };
        assert.deepEqual(got, want, JSON.stringify(c.path));
      }
    } finally {
      tree.cleanup();
    }
  });
}

test('the engine answers from the rules: typed by content, hidden files unseen, 404 without a page', async () => {
  const vault = makeVault();
  const full = writeTree(SHARED_CASES.files);
  const bare = writeTree(SHARED_CASES.withoutPage.files);
  const servers = [];
  const start = async (webRoot) => {
    const server = createEngineServer({ root: vault.dir, webRoot, token: 'T0ken', version: '0.0.0' });
    servers.push(server);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { port: server.address().port, token: 'T0ken' };
  };
  try {
    const engines = { full: await start(full.root), bare: await start(bare.root) };
    const cases = [
      { engine: 'full', path: '/notes/LICENSE', status: 200, type: 'text/plain; charset=utf-8', body: 'plain text without an extension' },
      { engine: 'full', path: '/blob', status: 200, type: 'application/octet-stream', body: '\u0000\ufffd\ufffd\ufffd' },
      { engine: 'full', path: '/data.json', status: 200, type: 'application/json', body: '{"json": true}' },
      { engine: 'full', path: '/.git/config', status: 200, type: 'text/html; charset=utf-8' },
      { engine: 'full', path: '/100%.txt', status: 200, type: 'text/plain; charset=utf-8', body: 'a percent sign in the name' },
      { engine: 'bare', path: '/', status: 404 },
      { engine: 'bare', path: '/app.mjs', status: 200, type: 'text/javascript; charset=utf-8' },
    ];
    for (const c of cases) {
      const res = await request(engines[c.engine], c.path);
      assert.equal(res.status, c.status, c.path);
      if (c.type) assert.equal(res.headers['content-type'], c.type, c.path);
      if (c.body) assert.equal(res.text, c.body, c.path);
      if (c.path === '/.git/config') assert.ok(!res.text.includes('a hidden folder'), c.path);
    }
  } finally {
    for (const server of servers) {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
    full.cleanup();
    bare.cleanup();
    vault.cleanup();
  }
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
