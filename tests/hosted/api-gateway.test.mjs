// The managed gateway, pricing and the spend meter against the real API
// server: metering, the cap, the per-key rate limit and refusals.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { CLIENT_ORIGIN, api, startHostedApi } from '../support/hosted.mjs';

let hosted;
before(async () => {
  hosted = await startHostedApi({ limits: { chat: { limit: 3, windowMs: 60_000 } } });
});
after(() => hosted?.close());

const hello = { model: 'auto', messages: [{ role: 'user', content: 'Hello there' }] };
const chat = (token, body = hello, headers = {}) => api(hosted.base, '/api/gateway/chat', { method: 'POST', token, body, headers });

test('pricing lists the supported models and a version', async () => {
  const res = await api(hosted.base, '/api/pricing');
  assert.equal(res.status, 200);
  assert.ok(res.json.supported.includes('auto'));
  assert.ok(res.json.supported.every((id) => typeof id === 'string' && !id.includes('<')));
  assert.equal(typeof res.json.version, 'string');
});

test('a chat is answered by the labelled stand-in, metered, and the meter agrees', async () => {
  const account = await hosted.makeAccount({ capCents: 100 });
  const res = await chat(account.token);
  assert.equal(res.status, 200);
  const content = res.json.choices[0].message.content;
  assert.match(content, /stand-in/);
  assert.match(content, /Hello there/);
  assert.equal(typeof res.json.model, 'string');
  const cost = Number(res.headers.get('x-kelvra-cost-cents'));
  const remaining = Number(res.headers.get('x-kelvra-remaining-cents'));
  assert.ok(cost >= 1);
  assert.equal(remaining, 100 - cost);
  assert.equal(res.headers.get('x-kelvra-cost-estimated'), 'true');
  assert.match(res.headers.get('x-kelvra-request-id'), /^req_[0-9a-f]+$/);

  const meter = await api(hosted.base, `/api/subscription?token=${encodeURIComponent(account.token)}`);
  assert.equal(meter.status, 200);
  assert.equal(meter.json.found, true);
  assert.deepEqual(
    [meter.json.capCents, meter.json.spentCents, meter.json.remainingCents, meter.json.heldCents],
    [100, cost, remaining, 0],
  );
  assert.equal(meter.json.pools.interactive.remainingCents, remaining);
});

test('the same conversation costs the same; a dearer model costs more', async () => {
  const account = await hosted.makeAccount({ capCents: 1000 });
  const long = { role: 'user', content: 'word '.repeat(4000) };
  const costOf = async (model) => Number((await chat(account.token, { model, messages: [long] })).headers.get('x-kelvra-cost-cents'));
  const small = await costOf('kelvra-standin-small');
  assert.equal(await costOf('kelvra-standin-small'), small);
  assert.ok((await costOf('kelvra-standin-large')) > small);
});

test('the cap: a chat that would pass it is refused with 402, remainingCents and nothing spent', async () => {
  const account = await hosted.makeAccount({ capCents: 2 });
  let last;
  for (let i = 0; i < 3; i += 1) last = await chat(account.token);
  assert.equal(last.status, 402);
  assert.equal(last.json.remainingCents, 0);
  assert.match(last.json.error, /spending cap/);
  const meter = await api(hosted.base, `/api/subscription?token=${encodeURIComponent(account.token)}`);
  assert.equal(meter.json.spentCents, 2);
  assert.equal(meter.json.pools.interactive.halted, true);
});

test('a raised cap is seen by the next chat', async () => {
  const account = await hosted.makeAccount({ capCents: 1 });
  assert.equal((await chat(account.token)).status, 200);
  assert.equal((await chat(account.token)).status, 402);
  assert.equal((await hosted.accounts.setCap(account.id, 5)).ok, true);
  const res = await chat(account.token);
  assert.equal(res.status, 200);
  assert.ok(Number(res.headers.get('x-kelvra-remaining-cents')) < 5);
});

test('a key is rate limited with 429 and retry-after; another key is not', async () => {
  const busy = await hosted.makeAccount();
  const calm = await hosted.makeAccount();
  const statuses = [];
  for (let i = 0; i < 4; i += 1) statuses.push((await chat(busy.token)).status);
  assert.deepEqual(statuses, [200, 200, 200, 429]);
  const limited = await chat(busy.token);
  assert.ok(Number(limited.headers.get('retry-after')) >= 1);
  assert.equal(typeof limited.json.error, 'string');
  assert.equal((await chat(calm.token)).status, 200);
});

const refusals = [
  { name: 'no bearer', token: null, status: 401 },
  { name: 'a wrong bearer', token: 'not-a-key', status: 401 },
  { name: 'malformed JSON', body: '{"model":', status: 400, contentType: 'application/json' },
  { name: 'text/plain body', body: JSON.stringify(hello), status: 400, contentType: 'text/plain' },
  { name: 'a JSON list', body: '[]', status: 400, contentType: 'application/json' },
  { name: 'an unknown model', body: { ...hello, model: 'gpt-9' }, status: 400 },
  { name: 'no messages', body: { model: 'auto', messages: [] }, status: 400 },
  { name: 'a message without a role', body: { model: 'auto', messages: [{ content: 'x' }] }, status: 400 },
  { name: 'max_tokens of zero', body: { ...hello, max_tokens: 0 }, status: 400 },
  { name: 'a body over the cap', body: JSON.stringify({ ...hello, pad: 'x'.repeat(1024 * 1024) }), status: 413, contentType: 'application/json' },
];
for (const c of refusals) {
  test(`chat refuses ${c.name} with ${c.status}, an error sentence, and spends nothing`, async () => {
    const account = await hosted.makeAccount({ capCents: 50 });
    const token = 'token' in c ? c.token : account.token;
    const res = await chat(token, c.body ?? hello, c.contentType ? { 'content-type': c.contentType } : {});
    assert.equal(res.status, c.status);
    assert.equal(typeof res.json.error, 'string');
    assert.ok(res.json.error.length > 10);
    const meter = await api(hosted.base, `/api/subscription?token=${encodeURIComponent(account.token)}`);
    assert.equal(meter.json.spentCents, 0);
  });
}

test('the spend meter of an unknown or missing token says found false', async () => {
  for (const path of ['/api/subscription?token=nope', '/api/subscription']) {
    const res = await api(hosted.base, path);
    assert.equal(res.status, 200, path);
    assert.equal(res.json.found, false, path);
  }
});

test('cross-origin: the allowed origin is answered with CORS headers; others and the loopback engine are refused', async () => {
  const ok = await api(hosted.base, '/api/pricing', { headers: { origin: CLIENT_ORIGIN } });
  assert.equal(ok.headers.get('access-control-allow-origin'), CLIENT_ORIGIN);
  const preflight = await api(hosted.base, '/api/gateway/chat', { method: 'OPTIONS', headers: { origin: CLIENT_ORIGIN } });
  assert.equal(preflight.status, 204);
  assert.match(preflight.headers.get('access-control-allow-headers'), /authorization/);
  for (const origin of ['https://evil.example', 'http://127.0.0.1:5173', 'null']) {
    const res = await api(hosted.base, '/api/pricing', { headers: { origin } });
    assert.equal(res.status, 403, origin);
    assert.equal(res.headers.get('access-control-allow-origin'), null, origin);
    assert.equal(typeof res.json.error, 'string', origin);
  }
});

test('unknown routes and methods answer 404 with a sentence', async () => {
  for (const [method, path] of [['GET', '/api/nowhere'], ['DELETE', '/api/pricing'], ['GET', '/api/gateway/chat']]) {
    const res = await api(hosted.base, path, { method });
    assert.equal(res.status, 404, `${method} ${path}`);
    assert.equal(typeof res.json.error, 'string');
  }
});
