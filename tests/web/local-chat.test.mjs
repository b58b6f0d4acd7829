// The page's reader of the engine's conversation lines: fragments handed on as
// they arrive, however the bytes are cut, and one result shape for every end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createLocalChat } from '../../web/lib/local-chat.mjs';

// A response whose body arrives in the given chunks of text.
function streamed(chunks, { status = 200 } = {}) {
  const body = new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(new TextEncoder().encode(chunk));
      controller.close();
    },
  });
  return new Response(body, { status });
}

async function ask(respond) {
  const calls = [];
  const deltas = [];
  const chat = createLocalChat({ token: 'tok', fetchImpl: async (url, init) => { calls.push({ url, init }); return respond(); } });
  const result = await chat.chat({ model: 'm', messages: [{ role: 'user', content: 'q' }], onDelta: (d) => deltas.push(d) });
  return { result, deltas, calls };
}

const REPLY = '{"delta":"Hel"}\n{"delta":"lo ☃"}\n{"text":"Hello ☃","model":"kelvra-local-responder"}\n';

const cases = [
  { name: 'whole lines', respond: () => streamed([REPLY]), deltas: ['Hel', 'lo ☃'], result: { ok: true, text: 'Hello ☃', model: 'kelvra-local-responder', requestId: null, costCents: null, remainingCents: null } },
  { name: 'lines and characters cut across chunks', respond: () => streamed([REPLY.slice(0, 5), REPLY.slice(5, 24), REPLY.slice(24, 27), REPLY.slice(27)].map(String)), deltas: ['Hel', 'lo ☃'], result: { ok: true, text: 'Hello ☃', model: 'kelvra-local-responder', requestId: null, costCents: null, remainingCents: null } },
  { name: 'a refusal line', respond: () => streamed(['{"error":{"code":"halted","message":"This machine is halted."}}\n']), deltas: [], result: { ok: false, error: { code: 'halted', message: 'This machine is halted.' } } },
  { name: 'a stream cut before the reply', respond: () => streamed(['{"delta":"Hal']), deltas: [], result: { ok: false, error: { code: 'disconnected', message: 'Kelvra’s engine on this machine stopped answering before the answer was finished.', detail: 'x' } } },
  { name: 'fragments and no reply', respond: () => streamed(['{"delta":"Half"}\n']), deltas: ['Half'], result: { ok: false, error: { code: 'disconnected', message: 'Kelvra’s engine ended the answer without a reply.' } } },
  { name: 'a refused token', respond: () => new Response('{"error":"missing or wrong session token"}', { status: 401 }), deltas: [], result: { ok: false, error: { code: 'hub-error', message: 'missing or wrong session token' } } },
  { name: 'the engine gone', respond: () => { throw new TypeError('Failed to fetch'); }, deltas: [], result: { ok: false, error: { code: 'disconnected', message: 'Kelvra’s engine on this machine stopped answering before the answer was finished.', detail: 'Failed to fetch' } } },
];

for (const c of cases) {
  test(`local chat: ${c.name}`, async () => {
    const { result, deltas } = await ask(c.respond);
    assert.deepEqual(deltas, c.deltas);
    if (c.result.error?.detail === 'x') {
      assert.equal(result.error.code, c.result.error.code);
      assert.equal(result.error.message, c.result.error.message);
    } else assert.deepEqual(result, c.result);
  });
}

test('local chat posts the window with the engine token to the same origin', async () => {
  const { calls } = await ask(() => streamed([REPLY]));
  assert.equal(calls[0].url, '/api/chat');
  assert.equal(calls[0].init.headers['X-Kelvra-Token'], 'tok');
  assert.deepEqual(JSON.parse(calls[0].init.body), { model: 'm', messages: [{ role: 'user', content: 'q' }] });
});
