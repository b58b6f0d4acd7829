// The engine's HTTP surface against the real process: liveness, the token
// guard, the Host check, the page and the error answers.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeVault, startEngine } from '../support/engine.mjs';
import { rawExchange, request } from './http.mjs';

let vault;
let engine;
before(async () => {
  vault = makeVault({ 'a.md': '# A\n' });
  engine = await startEngine({ vault: vault.dir });
});
after(async () => {
  await engine?.stop();
  vault?.cleanup();
});

test('ping answers without a token and is readable cross-origin', async () => {
  const res = await request(engine, '/api/ping', { token: null, headers: { origin: 'kelvra://app' } });
  assert.equal(res.status, 200);
  assert.equal(res.json.service, 'kelvra-ui');
  assert.equal(typeof res.json.version, 'string');
  assert.equal(res.headers['access-control-allow-origin'], '*');
});

for (const c of [
  { name: 'the shell probe', extra: 'Accept: application/json\r\nConnection: close\r\n' },
  { name: 'no Connection header', extra: '' },
]) {
  test(`an HTTP/1.0 ping is answered and the connection closed (${c.name})`, async () => {
    const text = await rawExchange(engine.port, `GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1:${engine.port}\r\n${c.extra}\r\n`);
    assert.match(text, /^HTTP\/1\.[01] 200/);
    assert.ok(text.includes('"service":"kelvra-ui"'), text);
  });
}

test('no data route sends a cross-origin header', async () => {
  for (const path of ['/api/notes', '/api/note?path=a.md', '/api/account', '/api/nowhere']) {
    const res = await request(engine, path, { headers: { origin: 'https://elsewhere.example' } });
    assert.equal(res.headers['access-control-allow-origin'], undefined, path);
  }
});

for (const c of [
  { name: 'no token', token: null },
  { name: 'a wrong token of the same length', token: () => `${engine.token.slice(0, -1)}${engine.token.endsWith('A') ? 'B' : 'A'}` },
  { name: 'a prefix of the token', token: () => engine.token.slice(0, 10) },
  { name: 'the token with more after it', token: () => `${engine.token}x` },
]) {
  test(`data routes refuse ${c.name} with 401`, async () => {
    const token = typeof c.token === 'function' ? c.token() : c.token;
    for (const [method, path] of [['GET', '/api/notes'], ['GET', '/api/note?path=a.md'], ['POST', '/api/note'], ['GET', '/api/models']]) {
      const res = await request(engine, path, { method, token, body: method === 'POST' ? { path: 'b.md', text: 'x' } : undefined });
      assert.equal(res.status, 401, `${method} ${path}`);
      assert.match(res.json.error, /missing or wrong session token/);
    }
  });
}

test('the Host header must name this loopback address and port', async () => {
  const cases = [
    { host: `127.0.0.1:${engine.port}`, status: 200 },
    { host: `localhost:${engine.port}`, status: 200 },
    { host: `LOCALHOST:${engine.port}`, status: 200 },
    { host: `evil.example:${engine.port}`, status: 421 },
    { host: 'evil.example', status: 421 },
    { host: `127.0.0.1:${engine.port + 1}`, status: 421 },
    { host: '127.0.0.1', status: 421 },
  ];
  for (const c of cases) {
    for (const path of ['/api/ping', '/api/notes', '/']) {
      const res = await request(engine, path, { headers: { host: c.host } });
      assert.equal(res.status, c.status, `${c.host} ${path}`);
      if (c.status !== 200) assert.ok(!res.text.includes(engine.token), 'a refused page must not carry the token');
    }
  }
  const bare = await rawExchange(engine.port, 'GET / HTTP/1.0\r\n\r\n');
  assert.match(bare, /^HTTP\/1\.[01] 421/);
});

test('the page carries the meta elements, a fresh nonce and the engine policy', async () => {
  const first = await request(engine, '/', { token: null });
  const second = await request(engine, '/index.html?shell=desktop&local=1', { token: null });
  for (const res of [first, second]) {
    assert.equal(res.status, 200);
    assert.match(res.headers['content-type'], /^text\/html/);
    assert.ok(res.text.includes('<meta name="kelvra-local" content="1">'));
    assert.ok(res.text.includes(`<meta name="kelvra-token" content="${engine.token}">`));
    assert.ok(!res.text.includes('__KELVRA_STYLE_NONCE__'));
    assert.ok(res.text.indexOf('kelvra-token') < res.text.indexOf('</head>'));
    const nonce = /nonce="([A-Za-z0-9_-]{22,})"/.exec(res.text)?.[1];
    assert.ok(nonce, 'the style element carries a nonce of at least 128 bits');
    assert.equal(
      res.headers['content-security-policy'],
      `default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-${nonce}'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'`,
    );
    assert.equal(res.headers['x-content-type-options'], 'nosniff');
    assert.equal(res.headers['referrer-policy'], 'no-referrer');
    assert.equal(res.headers['cache-control'], 'no-cache');
  }
  assert.notEqual(/nonce="([^"]+)"/.exec(first.text)[1], /nonce="([^"]+)"/.exec(second.text)[1]);
});

test('page paths follow the lookup rules of the stored client', async () => {
  const cases = [
    { path: '/settings', type: /^text\/html/, meta: true },
    { path: '/favicon.svg', type: /^text\/html/, meta: true },
    { path: '/app.mjs', type: /^text\/javascript/, meta: false },
    { path: '/app.mjs/', type: /^text\/javascript/, meta: false },
    { path: '/app%2emjs', type: /^text\/javascript/, meta: false },
    { path: '/404.html', type: /^text\/html/, meta: false },
    { path: '/%2e%2e/package.json', type: /^text\/html/, meta: true },
    { path: '/_headers', type: /^text\/plain/, meta: false },
  ];
  for (const c of cases) {
    const res = await request(engine, c.path, { token: null });
    assert.equal(res.status, 200, c.path);
    assert.match(res.headers['content-type'], c.type, c.path);
    assert.equal(res.text.includes('kelvra-token'), c.meta, c.path);
    assert.ok(!res.text.includes('__KELVRA_STYLE_NONCE__'), c.path);
  }
});

test('errors are JSON with a sentence and the engine keeps serving', async () => {
  const big = 'x'.repeat(8 * 1024 * 1024 + 1);
  const cases = [
    { name: 'unknown route', method: 'GET', path: '/api/nowhere', status: 404 },
    { name: 'wrong method', method: 'DELETE', path: '/api/notes', status: 405 },
    { name: 'malformed JSON', method: 'POST', path: '/api/note', body: '{"path": "a.md",', status: 400 },
    { name: 'a JSON array', method: 'POST', path: '/api/note', body: '[1]', status: 400 },
    { name: 'an empty body', method: 'POST', path: '/api/note', body: '', status: 400 },
    { name: 'an oversized body', method: 'POST', path: '/api/note', body: JSON.stringify({ path: 'big.md', text: big }), status: 413 },
    { name: 'no text', method: 'POST', path: '/api/note', body: { path: 'b.md' }, status: 400 },
    { name: 'baseHash and force at once', method: 'POST', path: '/api/note', body: { path: 'a.md', text: 'x', baseHash: 'abc', force: true }, status: 400 },
    { name: 'account route with no hosted service', method: 'GET', path: '/api/account', status: 503 },
    { name: 'login route with no hosted service', method: 'POST', path: '/api/auth/login', body: {}, status: 503 },
    { name: 'models connect without a provider', method: 'DELETE', path: '/api/models/connect', status: 400 },
    { name: 'bug report with no hosted service', method: 'POST', path: '/api/bugs', body: {}, status: 503 },
  ];
  for (const c of cases) {
    const res = await request(engine, c.path, { method: c.method, body: c.body });
    assert.equal(res.status, c.status, c.name);
    assert.equal(typeof res.json?.error, 'string', c.name);
    assert.ok(res.json.error.length > 10, c.name);
  }
  assert.match(await rawExchange(engine.port, 'NONSENSE\r\n\r\n'), /^HTTP\/1\.1 400/);
  assert.equal((await request(engine, '/api/notes')).status, 200);
  assert.equal(await readFileOrNull(`${vault.dir}/big.md`), null);
});

async function readFileOrNull(path) {
  const { readFile } = await import('node:fs/promises');
  return readFile(path, 'utf8').catch(() => null);
}
