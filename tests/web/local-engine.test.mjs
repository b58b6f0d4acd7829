import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { detectLocalEngine, localCapability, createLocalClient, TOKEN_HEADER } from '../../web/lib/local-engine.mjs';

// A document that answers `meta[name="…"]` the way a real one does.
function docWith(metas) {
  return {
    querySelector(selector) {
      const name = /^meta\[name="([^"]+)"\]$/.exec(selector)?.[1];
      return name in metas ? { getAttribute: (a) => (a === 'content' ? metas[name] : null) } : null;
    },
  };
}

const detections = [
  { name: 'marker and token meta', in: { doc: docWith({ 'kelvra-local': '1', 'kelvra-token': 'abc_DEF-123' }) }, want: [true, 'abc_DEF-123'] },
  { name: 'marker meta without a token meta', in: { doc: docWith({ 'kelvra-local': '1' }) }, want: [true, null] },
  { name: 'marker meta with another value', in: { doc: docWith({ 'kelvra-local': 'true', 'kelvra-token': 'x' }) }, want: [false, null] },
  { name: 'meta outranks the query', in: { doc: docWith({ 'kelvra-local': '1', 'kelvra-token': 'meta' }), search: '?local=1&t=query' }, want: [true, 'meta'] },
  { name: 'a document without querySelector has no meta', in: { doc: {}, search: '?local=1&t=q' }, want: [true, 'q'] },
  { name: 'KELVRA_LOCAL true with its token', in: { globals: { KELVRA_LOCAL: true, KELVRA_TOKEN: 'g1' } }, want: [true, 'g1'] },
  { name: 'KELVRA_LOCAL as the text "true" is not a marker', in: { globals: { KELVRA_LOCAL: 'true', KELVRA_TOKEN: 'g1' } }, want: [false, null] },
  { name: 'globals outrank the query', in: { globals: { KELVRA_LOCAL: true }, search: '?local=1&t=q' }, want: [true, null] },
  { name: 'local=1 with t', in: { search: '?shell=desktop&local=1&t=tok' }, want: [true, 'tok'] },
  { name: 'local=1 without t', in: { search: '?local=1' }, want: [true, null] },
  { name: 'local=true is not a marker', in: { search: '?local=true&t=tok' }, want: [false, null] },
  { name: 'local=01 is not a marker', in: { search: '?local=01&t=tok' }, want: [false, null] },
  { name: 'a token with spaces around it is trimmed', in: { search: '?local=1&t=%20%20tok%09' }, want: [true, 'tok'] },
  { name: 'a token with a space inside is refused', in: { search: '?local=1&t=to%20k' }, want: [true, null] },
  { name: 'a token with + is refused', in: { search: '?local=1&t=to%2Bk' }, want: [true, null] },
  { name: 'a token with / is refused', in: { globals: { KELVRA_LOCAL: true, KELVRA_TOKEN: 'a/b' } }, want: [true, null] },
  { name: 'a token with = is refused', in: { doc: docWith({ 'kelvra-local': '1', 'kelvra-token': 'ab==' }) }, want: [true, null] },
  { name: 'a non-ASCII token is refused', in: { search: '?local=1&t=t%C3%B6k' }, want: [true, null] },
  { name: 'an empty token is null', in: { search: '?local=1&t=' }, want: [true, null] },
  { name: 'nothing', in: {}, want: [false, null] },
  { name: 'no argument', in: undefined, want: [false, null] },
];
for (const c of detections) {
  test(`detectLocalEngine: ${c.name}`, () => {
    const r = detectLocalEngine(c.in);
    assert.deepEqual([r.present, r.token], c.want);
    assert.ok(typeof r.why === 'string' && r.why.length > 0);
  });
}

test('localCapability: writable exactly when the engine is present', () => {
  assert.deepEqual(localCapability({ present: true, token: null }), { canWrite: true });
  assert.deepEqual(localCapability({ present: false, token: null }), { canWrite: false });
  assert.deepEqual(localCapability(null), { canWrite: false });
});

// A fake fetch that answers one scripted response and records the request.
function fakeFetch(reply) {
  const calls = [];
  const fetchImpl = async (url, init) => {
    calls.push({ url, init });
    if (reply instanceof Error) throw reply;
    return { status: reply.status, text: async () => (typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body)) };
  };
  return { calls, fetchImpl };
}

const asks = [
  {
    name: 'vault.list maps rows and the total',
    op: 'vault.list',
    reply: { status: 200, body: { notes: [{ path: 'a.md', mtimeMs: 5, bytes: 12, extra: 1 }], total: 1 } },
    want: { ok: true, payload: { notes: [{ path: 'a.md', mtimeMs: 5, size: 12 }], total: 1 } },
    request: { url: '/api/notes', method: 'GET' },
  },
  {
    name: 'vault.list with notes that are not a list',
    op: 'vault.list',
    reply: { status: 200, body: { notes: 'x', total: 0 } },
    want: { ok: true, payload: { notes: [], total: 0 } },
  },
  {
    name: 'vault.list: 200 without JSON is hub-error',
    op: 'vault.list',
    reply: { status: 200, body: '<html>' },
    want: { ok: false, error: { code: 'hub-error', message: 'the local engine answered HTTP 200' } },
  },
  {
    name: 'vault.read maps the note and counts its text',
    op: 'vault.read',
    params: { path: 'inbox/today.md' },
    reply: { status: 200, body: { path: 'inbox/today.md', content: 'héllo', frontmatter: { a: 1 }, hash: 'h1', junk: true } },
    want: { ok: true, payload: { path: 'inbox/today.md', content: 'héllo', frontmatter: { a: 1 }, hash: 'h1', bytes: 5 } },
    request: { url: '/api/note?path=inbox%2Ftoday.md', method: 'GET' },
  },
  {
    name: 'vault.read without content counts 0',
    op: 'vault.read',
    params: { path: 'x.md' },
    reply: { status: 200, body: { path: 'x.md' } },
    want: { ok: true, payload: { path: 'x.md', content: undefined, frontmatter: undefined, hash: undefined, bytes: 0 } },
  },
  {
    name: 'vault.read without a path asks for the empty path',
    op: 'vault.read',
    reply: { status: 400, body: { error: 'a path is required' } },
    want: { ok: false, error: { code: 'bad-path', message: 'a path is required' } },
    request: { url: '/api/note?path=', method: 'GET' },
  },
  {
    name: 'vault.read 404 is not-found',
    op: 'vault.read',
    params: { path: 'gone.md' },
    reply: { status: 404, body: { error: 'no such note' } },
    want: { ok: false, error: { code: 'not-found', message: 'no such note' } },
  },
  {
    name: '401 is unpaired',
    op: 'vault.list',
    reply: { status: 401, body: { error: 'missing token' } },
    want: { ok: false, error: { code: 'unpaired', message: 'missing token' } },
  },
  {
    name: '500 without an error member',
    op: 'vault.list',
    reply: { status: 500, body: { oops: 1 } },
    want: { ok: false, error: { code: 'hub-error', message: 'the local engine answered HTTP 500' } },
  },
  {
    name: 'a 503 with a body that does not parse',
    op: 'vault.list',
    reply: { status: 503, body: 'busy' },
    want: { ok: false, error: { code: 'hub-error', message: 'the local engine answered HTTP 503' } },
  },
  {
    name: 'vault.write posts the given members and returns the body whole',
    op: 'vault.write',
    params: { path: 'a.md', text: 'hi', reason: 'edit', baseHash: 'h0', force: false, other: 'not sent' },
    reply: { status: 200, body: { path: 'a.md', hash: 'h1', written: true } },
    want: { ok: true, payload: { path: 'a.md', hash: 'h1', written: true } },
    request: { url: '/api/note', method: 'POST', body: { path: 'a.md', text: 'hi', reason: 'edit', baseHash: 'h0', force: false } },
  },
  {
    name: 'vault.write 409 carries the version on disk',
    op: 'vault.write',
    params: { path: 'a.md', text: 'mine', baseHash: 'h0' },
    reply: { status: 409, body: { error: 'the note changed', conflict: 'stale', current: 'theirs', currentHash: 'h2' } },
    want: { ok: false, error: { code: 'conflict', message: 'the note changed', conflict: 'stale', current: 'theirs', currentHash: 'h2' } },
  },
  {
    name: 'vault.read of a note the engine will not write carries the flag and its sentence',
    op: 'vault.read',
    params: { path: 'old.md' },
    reply: { status: 200, body: { path: 'old.md', content: 'caf\ufffd', hash: 'h1', writable: false, why: 'not UTF-8 text' } },
    want: { ok: true, payload: { path: 'old.md', content: 'caf\ufffd', frontmatter: undefined, hash: 'h1', bytes: 4, writable: false, why: 'not UTF-8 text' } },
  },
  {
    name: 'vault.read with writable true adds nothing',
    op: 'vault.read',
    params: { path: 'a.md' },
    reply: { status: 200, body: { path: 'a.md', content: 'a', hash: 'h1', writable: true, why: 'ignored' } },
    want: { ok: true, payload: { path: 'a.md', content: 'a', frontmatter: undefined, hash: 'h1', bytes: 1 } },
  },
  {
    name: 'vault.write 403 read-only is the read-only refusal in the engine\'s words',
    op: 'vault.write',
    params: { path: 'a.md', text: 'x', baseHash: 'h0' },
    reply: { status: 403, body: { error: 'a.md is read-only on disk.', code: 'read-only' } },
    want: { ok: false, error: { code: 'read-only', message: 'a.md is read-only on disk.' } },
  },
  {
    name: 'a 403 naming no code it may name is a hub-error',
    op: 'vault.write',
    params: { path: 'a.md', text: 'x' },
    reply: { status: 403, body: { error: 'Host not allowed', code: 'conflict' } },
    want: { ok: false, error: { code: 'hub-error', message: 'Host not allowed' } },
  },
  {
    name: 'a read-only code on another status is not taken',
    op: 'vault.write',
    params: { path: 'a.md', text: 'x' },
    reply: { status: 500, body: { error: 'boom', code: 'read-only' } },
    want: { ok: false, error: { code: 'hub-error', message: 'boom' } },
  },
  {
    name: 'vault.write 409 without conflict fields carries only code and message',
    op: 'vault.write',
    params: { path: 'a.md', text: 'x', expectCreate: true },
    reply: { status: 409, body: { error: 'exists', current: 42 } },
    want: { ok: false, error: { code: 'conflict', message: 'exists' } },
    request: { url: '/api/note', method: 'POST', body: { path: 'a.md', text: 'x', expectCreate: true } },
  },
  {
    name: 'vault.write with no params posts an empty object',
    op: 'vault.write',
    reply: { status: 400, body: { error: 'bad path' } },
    want: { ok: false, error: { code: 'bad-path', message: 'bad path' } },
    request: { url: '/api/note', method: 'POST', body: {} },
  },
  {
    name: 'a request that throws is send-failed',
    op: 'vault.list',
    reply: new TypeError('fetch failed'),
    want: { ok: false, error: { code: 'send-failed', message: 'fetch failed' } },
  },
];

for (const c of asks) {
  test(`ask: ${c.name}`, async () => {
    const { calls, fetchImpl } = fakeFetch(c.reply);
    const client = createLocalClient({ base: '', token: 'tok', fetchImpl });
    assert.deepEqual(await client.ask(c.op, c.params), c.want);
    assert.equal(calls.length, 1);
    if (!c.request) return;
    const { url, init } = calls[0];
    assert.equal(url, c.request.url);
    assert.equal(init.method, c.request.method);
    if (c.request.method === 'GET') {
      assert.deepEqual(init.headers, { accept: 'application/json', [TOKEN_HEADER]: 'tok' });
      assert.equal(init.body, undefined);
    } else {
      assert.deepEqual(init.headers, { accept: 'application/json', [TOKEN_HEADER]: 'tok', 'content-type': 'application/json' });
      assert.deepEqual(JSON.parse(init.body), c.request.body);
    }
  });
}

test('ask: an unknown operation is refused without a request', async () => {
  for (const op of ['chat', 'vault.delete', '__proto__', 'toString']) {
    const { calls, fetchImpl } = fakeFetch({ status: 200, body: {} });
    const r = await createLocalClient({ token: 't', fetchImpl }).ask(op, {});
    assert.deepEqual(r, { ok: false, error: { code: 'unsupported-op', message: `the local engine has no ${op}` } });
    assert.equal(calls.length, 0);
  }
});

test('ask: without a token no token header is sent', async () => {
  const { calls, fetchImpl } = fakeFetch({ status: 401, body: { error: 'token required' } });
  const r = await createLocalClient({ base: '', token: null, fetchImpl }).ask('vault.list');
  assert.deepEqual(calls[0].init.headers, { accept: 'application/json' });
  assert.equal(r.error.code, 'unpaired');
});

test('ask: a missing fetch resolves as send-failed rather than rejecting', async () => {
  const r = await createLocalClient({ token: 't' }).ask('vault.list');
  assert.equal(r.ok, false);
  assert.equal(r.error.code, 'send-failed');
});

// A real loopback server: the path and the token must reach it intact over the wire.
test('ask: a note path with spaces, # and ? reaches the engine intact', async (t) => {
  const seen = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    seen.push({ path: url.searchParams.get('path'), token: req.headers['x-kelvra-token'] });
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ path: url.searchParams.get('path'), content: 'x', hash: 'h' }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  const base = `http://127.0.0.1:${server.address().port}`;
  const client = createLocalClient({ base, token: 'tok-1', fetchImpl: fetch });
  const path = 'my notes/#1 what? & more%.md';
  const r = await client.ask('vault.read', { path });
  assert.equal(r.ok, true);
  assert.equal(r.payload.path, path);
  assert.deepEqual(seen, [{ path, token: 'tok-1' }]);
});

test('ask: an engine that is gone is send-failed', async () => {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  await new Promise((resolve) => server.close(resolve));
  const r = await createLocalClient({ base, token: 't', fetchImpl: fetch }).ask('vault.list');
  assert.equal(r.ok, false);
  assert.equal(r.error.code, 'send-failed');
  assert.ok(r.error.message.length > 0);
});

test('ask: a request that cannot be built resolves as send-failed', async () => {
  const cases = [
    { op: 'vault.read', params: { path: 'half \uD800 surrogate' } },
    { op: 'vault.write', params: { path: 'a.md', text: 10n } },
  ];
  for (const c of cases) {
    const { calls, fetchImpl } = fakeFetch({ status: 200, body: {} });
    const r = await createLocalClient({ token: 't', fetchImpl }).ask(c.op, c.params);
    assert.equal(r.ok, false, c.op);
    assert.equal(r.error.code, 'send-failed', c.op);
    assert.equal(calls.length, 0, c.op);
  }
});
