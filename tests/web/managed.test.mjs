import test from 'node:test';
import assert from 'node:assert/strict';
import { assertSafeTarget, createManagedClient, explainTransportFailure, refusalSentence } from '../../web/lib/managed.mjs';
import { capLineText, talkHtml } from '../../web/app/conversation.mjs';
import { orderModels } from '../../web/lib/home-view.mjs';

const TOKEN = 'kv_secret_token';

// A fetch that answers every call with one canned response and records what it was asked.
function fakeFetch({ status = 200, body = {}, headers = {}, raw, throws } = {}) {
  const calls = [];
  const impl = async (url, init) => {
    calls.push({ url, init });
    if (throws) throw throws;
    const text = raw ?? JSON.stringify(body);
    return new Response(text, { status, headers });
  };
  return { impl, calls };
}

function client({ apiBase = 'https://api.kelvra.test', token = TOKEN, ...answer } = {}) {
  const fake = fakeFetch(answer);
  return { managed: createManagedClient({ apiBase, token, fetchImpl: fake.impl }), calls: fake.calls };
}

const CHAT = { model: 'auto', messages: [{ role: 'user', content: 'hi' }] };
const ANSWER = { model: 'gpt-4o', choices: [{ message: { content: 'Hello.' } }] };

test('assertSafeTarget accepts https anywhere and http only on this machine', () => {
  const cases = [
    { url: 'https://api.example/x', ok: true },
    { url: 'http://localhost:8787/x', ok: true },
    { url: 'http://127.0.0.1:9/x', ok: true },
    { url: 'http://[::1]:9/x', ok: true },
    { url: 'http://api.example/x', error: 'Kelvra will not send your token over an unencrypted connection.' },
    { url: 'http://localhost.evil.example/x', error: 'Kelvra will not send your token over an unencrypted connection.' },
    { url: 'ftp://api.example/x', error: 'Kelvra will not send your token over an unencrypted connection.' },
    { url: 'api.example/x', error: 'Kelvra will not send your token to an address it cannot parse.' },
  ];
  for (const c of cases) {
    if (c.ok) assert.equal(assertSafeTarget(c.url).href, new URL(c.url).href, c.url);
    else assert.throws(() => assertSafeTarget(c.url), { message: c.error }, c.url);
  }
});

test('an unsafe or mistyped base never receives the token', async () => {
  for (const apiBase of ['http://api.example', 'api.kelvra.test', 'http://evil.example:8787']) {
    const { managed, calls } = client({ apiBase });
    for (const run of [() => managed.chat(CHAT), () => managed.models(), () => managed.subscription()]) {
      const r = await run();
      assert.equal(r.error.code, 'unsafe-target', apiBase);
    }
    assert.equal(calls.length, 0, `${apiBase}: nothing was sent`);
  }
});

test('createManagedClient needs a base and strips trailing slashes', async () => {
  assert.throws(() => createManagedClient({ token: TOKEN }), { message: 'createManagedClient requires apiBase' });
  const { managed, calls } = client({ apiBase: 'http://localhost:8787///', body: ANSWER });
  assert.equal(managed.apiBase, 'http://localhost:8787');
  await managed.chat(CHAT);
  assert.equal(calls[0].url, 'http://localhost:8787/api/gateway/chat');
});

test('every HTTP failure becomes its row, with the service sentence preferred', async () => {
  const cases = [
    { name: '401 with a sentence', status: 401, body: { error: 'That key is not accepted.' }, want: { code: 'unauthenticated', message: 'That key is not accepted.', status: 401, requestId: null } },
    { name: '401 without a body', status: 401, raw: '', want: { code: 'unauthenticated', message: 'Kelvra answered HTTP 401.', status: 401, requestId: null } },
    { name: '402 at the cap', status: 402, body: { error: 'You reached your spending cap.', remainingCents: 0 }, want: { code: 'spend-cap', message: 'You reached your spending cap.', status: 402, requestId: null, remainingCents: 0 } },
    { name: '402 with no remaining figure', status: 402, body: { error: 'Cap.' }, want: { code: 'spend-cap', message: 'Cap.', status: 402, requestId: null, remainingCents: 0 } },
    { name: '403', status: 403, body: { error: 'No.', requestId: 'body-id' }, want: { code: 'forbidden', message: 'No.', status: 403, requestId: 'body-id' } },
    { name: '429 with the header', status: 429, headers: { 'retry-after': '3' }, body: { error: 'Slow down.' }, want: { code: 'rate-limited', message: 'Slow down.', status: 429, requestId: null, retryAfter: 3 } },
    { name: '429 with the body field', status: 429, body: { retryAfterSeconds: 7 }, want: { code: 'rate-limited', message: 'Kelvra answered HTTP 429.', status: 429, requestId: null, retryAfter: 7 } },
    { name: '429 with neither', status: 429, body: {}, want: { code: 'rate-limited', message: 'Kelvra answered HTTP 429.', status: 429, requestId: null, retryAfter: null } },
    { name: '429 with a zero wait', status: 429, headers: { 'retry-after': '0' }, want: { code: 'rate-limited', message: 'Kelvra answered HTTP 429.', status: 429, requestId: null, retryAfter: null } },
    { name: '503 not JSON', status: 503, raw: '<html>down</html>', headers: { 'x-kelvra-request-id': 'req-9' }, want: { code: 'gateway-down', message: 'Kelvra answered HTTP 503.', status: 503, requestId: 'req-9' } },
    { name: '500 with a sentence', status: 500, body: { error: 'Upstream failed.' }, want: { code: 'gateway-down', message: 'Upstream failed.', status: 500, requestId: null } },
    { name: '404 any other', status: 404, body: {}, want: { code: 'rejected', message: 'Kelvra answered HTTP 404.', status: 404, requestId: null } },
  ];
  for (const c of cases) {
    const { managed } = client(c);
    const r = await managed.chat(CHAT);
    assert.deepEqual(r, { ok: false, error: c.want }, c.name);
  }
});

test('transport failures: aborted, unreachable, no token, bad requests, empty answers', async () => {
  const aborted = new AbortController();
  aborted.abort();
  const cases = [
    { name: 'abort', throws: Object.assign(new Error('aborted'), { name: 'AbortError' }), args: { ...CHAT, signal: aborted.signal }, want: { code: 'aborted', message: 'Stopped.' } },
    { name: 'network down', throws: new TypeError('Failed to fetch'), want: explainTransportFailure(new TypeError('Failed to fetch'), 'https://api.kelvra.test').error },
    { name: 'no token', token: '', want: { code: 'no-token', message: 'No Kelvra key on this device. Your account’s key is shown in Settings → Account.' } },
    { name: 'no model', args: { messages: CHAT.messages }, want: { code: 'bad-request', message: 'Choose a model first.' } },
    { name: 'no messages', args: { model: 'auto', messages: [] }, want: { code: 'bad-request', message: 'There is nothing to send.' } },
    { name: 'empty content', body: { choices: [{ message: { content: '' } }] }, want: { code: 'empty', message: 'The model returned no message content.' } },
    { name: 'no choices', body: {}, want: { code: 'empty', message: 'The model returned no message content.' } },
  ];
  for (const c of cases) {
    const { managed } = client(c);
    const r = await managed.chat(c.args ?? CHAT);
    assert.deepEqual(r, { ok: false, error: c.want }, c.name);
  }
});

test('the unreachable sentence names the base and the cross-origin cause', () => {
  const r = explainTransportFailure(new TypeError('Failed to fetch'), 'https://api.kelvra.test');
  assert.equal(r.error.code, 'unreachable');
  assert.equal(r.error.detail, 'Failed to fetch');
  assert.match(r.error.message, /^Could not reach Kelvra at https:\/\/api\.kelvra\.test\. If this page and the Kelvra API are on different hostnames, the browser blocks the request before it is sent — see /);
});

test('a chat answer carries its text, model and what it cost', async () => {
  const cases = [
    { name: 'no cost headers', headers: {}, want: { costCents: null, remainingCents: null, costEstimated: false, requestId: null } },
    { name: 'all headers', headers: { 'x-kelvra-cost-cents': '12', 'x-kelvra-remaining-cents': '488', 'x-kelvra-cost-estimated': 'true', 'x-kelvra-request-id': 'r-1' }, want: { costCents: 12, remainingCents: 488, costEstimated: true, requestId: 'r-1' } },
    { name: 'garbled numbers', headers: { 'x-kelvra-cost-cents': 'twelve', 'x-kelvra-remaining-cents': '', 'x-kelvra-cost-estimated': 'TRUE' }, want: { costCents: null, remainingCents: null, costEstimated: false, requestId: null } },
  ];
  for (const c of cases) {
    const { managed } = client({ body: ANSWER, headers: c.headers });
    assert.deepEqual(await managed.chat(CHAT), { ok: true, text: 'Hello.', model: 'gpt-4o', ...c.want }, c.name);
  }
  const { managed } = client({ body: { choices: [{ message: { content: 'x' } }] } });
  assert.equal((await managed.chat(CHAT)).model, 'auto', 'the requested model when the body names none');
});

test('the chat request: bearer header, body, and max_tokens only when a positive integer', async () => {
  const cases = [
    { maxTokens: undefined, want: undefined },
    { maxTokens: 256, want: 256 },
    { maxTokens: 0, want: undefined },
    { maxTokens: -5, want: undefined },
    { maxTokens: 2.5, want: undefined },
    { maxTokens: '100', want: undefined },
  ];
  for (const c of cases) {
    const { managed, calls } = client({ body: ANSWER });
    await managed.chat({ ...CHAT, maxTokens: c.maxTokens });
    const { init } = calls[0];
    assert.equal(init.method, 'POST');
    assert.equal(init.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(init.headers['content-type'], 'application/json');
    assert.deepEqual(JSON.parse(init.body), { ...CHAT, ...(c.want ? { max_tokens: c.want } : {}) }, String(c.maxTokens));
  }
});

test('the model list drops patterns and needs no token', async () => {
  const { managed, calls } = client({ token: '', body: { supported: ['auto', 'gpt-4o', 'claude-<version>', 7], version: 'v3', other: 1 } });
  assert.deepEqual(await managed.models(), { ok: true, models: ['auto', 'gpt-4o'], version: 'v3' });
  assert.equal(calls[0].url, 'https://api.kelvra.test/api/pricing');
  assert.equal(calls[0].init.headers.authorization, undefined);
});

test('the spend meter sends the token in the query only', async () => {
  const { managed, calls } = client({ token: 'a b&c', body: { found: true, remainingCents: 250 } });
  const r = await managed.subscription();
  assert.equal(r.ok, true);
  assert.deepEqual(r.data, { found: true, remainingCents: 250 });
  assert.equal(calls[0].url, 'https://api.kelvra.test/api/subscription?token=a%20b%26c');
  assert.equal(calls[0].init.headers.authorization, undefined);

  const none = client({ token: '' });
  assert.deepEqual(await none.managed.subscription(), { ok: false, error: { code: 'no-token', message: 'No Kelvra token on this device.' } });
  assert.equal(none.calls.length, 0);
});

test('the cap line says what is left once the service knows the account', () => {
  const cases = [
    { meter: { found: true, remainingCents: 488 }, want: '4.88 USD left of your cap' },
    { meter: { found: true, remainingCents: 0 }, want: '0.00 USD left of your cap' },
    { meter: { found: true }, want: '' },
    { meter: { found: false, remainingCents: 100 }, want: '' },
    { meter: { available: false, reason: 'Could not reach Kelvra.' }, want: '' },
    { meter: null, want: '' },
  ];
  for (const c of cases) assert.equal(capLineText(c.meter), c.want, JSON.stringify(c.meter));
});

test('the managed picker offers the service list in routing order, labelled and escaped', () => {
  const html = talkHtml({ model: 'gpt-4o', models: orderModels(['gpt-4o', 'auto:openai', 'auto', '"><b>']) });
  const options = [...html.matchAll(/<option value="([^"]*)"( selected)?>([^<]*)<\/option>/g)].map((m) => [m[1], Boolean(m[2]), m[3]]);
  assert.deepEqual(options, [
    ['auto', false, 'Auto (recommended)'],
    ['auto:openai', false, 'Auto · OpenAI only'],
    ['gpt-4o', true, 'gpt-4o'],
    ['&quot;&gt;&lt;b&gt;', false, '&quot;&gt;&lt;b&gt;'],
  ]);
  assert.match(talkHtml({ model: 'x', models: null }), /<input id="modelField" type="text"/);
});

test('a refusal reads as the service wrote it, with the wait for a rate limit', () => {
  const cases = [
    { error: { code: 'rate-limited', message: 'Slow down.', retryAfter: 3 }, want: 'Slow down. Try again in 3 seconds.' },
    { error: { code: 'rate-limited', message: 'Slow down.', retryAfter: 1 }, want: 'Slow down. Try again in 1 second.' },
    { error: { code: 'rate-limited', message: 'Slow down.', retryAfter: null }, want: 'Slow down.' },
    { error: { code: 'spend-cap', message: 'Cap reached.', remainingCents: 0 }, want: 'Cap reached.' },
  ];
  for (const c of cases) assert.equal(refusalSentence(c.error), c.want);
});
