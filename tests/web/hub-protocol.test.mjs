import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HUB_OPS, PROTOCOL_VERSION, encodeRequest, decodeFrame, createHubBridge } from '../../web/lib/hub-protocol.mjs';
import { fakeTimers } from '../support/fake-timers.mjs';

const reply = (id, fields) => JSON.stringify({ v: 1, kind: 'hub-reply', id, ...fields });
const event = (id, delta) => JSON.stringify({ v: 1, kind: 'hub-event', id, delta });

// A bridge over a fake clock whose `send` records what left, with ids r1, r2, ...
function bridgeWith({ send, timeoutMs } = {}) {
  const clock = fakeTimers();
  const sent = [];
  let n = 0;
  const bridge = createHubBridge({
    send: send ?? ((text) => sent.push(JSON.parse(text))),
    timeoutMs,
    now: clock.now,
    newId: () => `r${++n}`,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  return { bridge, clock, sent };
}

test('the operations and the version are fixed and frozen', () => {
  assert.deepEqual(HUB_OPS, ['ping', 'chat', 'vault.list', 'vault.read', 'governance.read', 'approvals.list']);
  assert.ok(Object.isFrozen(HUB_OPS));
  assert.equal(PROTOCOL_VERSION, 1);
});

test('encodeRequest: fields in their order, payload defaulting to an empty object', () => {
  assert.equal(
    encodeRequest({ id: 'a', op: 'vault.read', payload: { path: 'x.md' }, ts: 5 }),
    '{"v":1,"kind":"hub-request","id":"a","op":"vault.read","payload":{"path":"x.md"},"ts":5}',
  );
  assert.deepEqual(JSON.parse(encodeRequest({ id: 'b', op: 'ping', ts: 1 })).payload, {});
});

const encodeRefusals = [
  { name: 'no id', in: { op: 'ping' }, message: 'a hub request needs an id' },
  { name: 'empty id', in: { id: '', op: 'ping' }, message: 'a hub request needs an id' },
  { name: 'a mutation', in: { id: 'a', op: 'vault.write' }, message: 'unknown hub op "vault.write"' },
  { name: 'an op in another case', in: { id: 'a', op: 'PING' }, message: 'unknown hub op "PING"' },
  { name: 'an inherited name', in: { id: 'a', op: 'constructor' }, message: 'unknown hub op "constructor"' },
];
for (const c of encodeRefusals) {
  test(`encodeRequest refuses ${c.name}`, () => {
    assert.throws(() => encodeRequest(c.in), { message: c.message });
  });
}

const NO_REASON = 'Your hub refused the request but gave no reason.';
const decodes = [
  { name: 'a reply with a payload', in: reply('a', { ok: true, payload: { n: 1 } }), want: { kind: 'reply', id: 'a', ok: true, payload: { n: 1 } } },
  { name: 'a reply without payload', in: reply('a', { ok: true }), want: { kind: 'reply', id: 'a', ok: true, payload: {} } },
  {
    name: 'a refusal keeps the hub words',
    in: reply('a', { ok: false, error: { code: 'read-only', message: 'No writes from here.' } }),
    want: { kind: 'reply', id: 'a', ok: false, error: { code: 'read-only', message: 'No writes from here.' } },
  },
  { name: 'a refusal without error', in: reply('a', { ok: false }), want: { kind: 'reply', id: 'a', ok: false, error: { code: 'hub-error', message: NO_REASON } } },
  { name: 'a refusal whose error is text', in: reply('a', { ok: false, error: 'boom' }), want: { kind: 'reply', id: 'a', ok: false, error: { code: 'hub-error', message: NO_REASON } } },
  { name: 'ok "true" as text is a refusal', in: reply('a', { ok: 'true', payload: {} }), want: { kind: 'reply', id: 'a', ok: false, error: { code: 'hub-error', message: NO_REASON } } },
  { name: 'an event', in: event('a', 'Hel'), want: { kind: 'event', id: 'a', delta: 'Hel' } },
  { name: 'an event without delta', in: JSON.stringify({ v: 1, kind: 'hub-event', id: 'a' }), want: { kind: 'event', id: 'a', delta: '' } },
  { name: 'v 2', in: JSON.stringify({ v: 2, kind: 'hub-reply', id: 'a', ok: true }), want: null },
  { name: 'a reply without id', in: JSON.stringify({ v: 1, kind: 'hub-reply', ok: true }), want: null },
  { name: 'a numeric id', in: JSON.stringify({ v: 1, kind: 'hub-reply', id: 3, ok: true }), want: null },
  { name: 'a request echoed back', in: encodeRequest({ id: 'a', op: 'ping', ts: 1 }), want: null },
  { name: 'a sibling vault-delta', in: JSON.stringify({ v: 1, kind: 'vault-delta', id: 'a' }), want: null },
  { name: 'not JSON', in: 'hello', want: null },
  { name: 'JSON null', in: 'null', want: null },
  { name: 'an array', in: '[1]', want: null },
  { name: 'not text', in: new Uint8Array([123, 125]), want: null },
];
for (const c of decodes) {
  test(`decodeFrame: ${c.name}`, () => {
    assert.deepEqual(decodeFrame(c.in), c.want);
  });
}

test('createHubBridge needs a send function', () => {
  assert.throws(() => createHubBridge({}), { message: 'createHubBridge requires a send(plaintext) function' });
});

test('a request goes out as one envelope stamped with the clock, and its reply resolves it', async () => {
  const { bridge, sent, clock } = bridgeWith();
  const asked = bridge.request('vault.read', { path: 'a.md' });
  assert.deepEqual(sent, [{ v: 1, kind: 'hub-request', id: 'r1', op: 'vault.read', payload: { path: 'a.md' }, ts: clock.now() }]);
  assert.equal(bridge.handlePlaintext(reply('r1', { ok: true, payload: { content: 'x' } })), true);
  assert.deepEqual(await asked, { ok: true, payload: { content: 'x' }, streamed: '' });
  assert.equal(bridge.pendingCount(), 0);
  assert.equal(clock.pending(), 0, 'the deadline is cleared with the reply');
});

test('two requests answered in reverse order each receive their own reply', async () => {
  const { bridge } = bridgeWith();
  const first = bridge.request('vault.read', { path: 'a.md' });
  const second = bridge.request('vault.read', { path: 'b.md' });
  bridge.handlePlaintext(reply('r2', { ok: true, payload: { path: 'b.md' } }));
  bridge.handlePlaintext(reply('r1', { ok: true, payload: { path: 'a.md' } }));
  assert.equal((await first).payload.path, 'a.md');
  assert.equal((await second).payload.path, 'b.md');
});

test('fragments are passed on in order and joined into streamed; the reply closes the request', async () => {
  const { bridge } = bridgeWith();
  const seen = [];
  const asked = bridge.request('chat', {}, { onDelta: (d) => seen.push(d) });
  assert.equal(bridge.handlePlaintext(event('r1', 'Hel')), true);
  assert.equal(bridge.handlePlaintext(event('r1', 'lo')), true);
  assert.equal(bridge.pendingCount(), 1, 'fragments alone do not settle');
  bridge.handlePlaintext(reply('r1', { ok: true, payload: {} }));
  assert.deepEqual(await asked, { ok: true, payload: {}, streamed: 'Hello' });
  assert.deepEqual(seen, ['Hel', 'lo']);
});

test('a fragment observer that throws or rejects does not break the request', async () => {
  const { bridge } = bridgeWith();
  const asked = bridge.request('chat', {}, { onDelta: () => { throw new Error('observer'); } });
  const other = bridge.request('chat', {}, { onDelta: async () => { throw new Error('async observer'); } });
  bridge.handlePlaintext(event('r1', 'a'));
  bridge.handlePlaintext(event('r2', 'b'));
  bridge.handlePlaintext(reply('r1', { ok: true }));
  bridge.handlePlaintext(reply('r2', { ok: true }));
  assert.equal((await asked).streamed, 'a');
  assert.equal((await other).streamed, 'b');
});

const notOurs = [
  { name: 'a reply for an unknown id', text: reply('zzz', { ok: true }) },
  { name: 'an event for an unknown id', text: event('zzz', 'x') },
  { name: 'a frame that is not JSON', text: '{' },
];
for (const c of notOurs) {
  test(`handlePlaintext: ${c.name} is not ours and settles nothing`, () => {
    const { bridge } = bridgeWith();
    bridge.request('ping');
    assert.equal(bridge.handlePlaintext(c.text), false);
    assert.equal(bridge.pendingCount(), 1);
  });
}

test('a hub that never answers: "timeout" at the deadline, not a moment before; a late reply is dropped', async () => {
  const { bridge, clock } = bridgeWith();
  const asked = bridge.request('vault.list');
  clock.advance(44_999);
  assert.equal(bridge.pendingCount(), 1);
  clock.advance(1);
  assert.deepEqual(await asked, { ok: false, error: { code: 'timeout', message: 'Your hub is on the relay but did not answer in time.' } });
  assert.equal(bridge.handlePlaintext(reply('r1', { ok: true })), false);
});

const deadlines = [
  { name: 'a bridge deadline of 1000', timeoutMs: 1000, opts: {}, firesAt: 1000 },
  { name: 'a per-request deadline', timeoutMs: undefined, opts: { timeout: 10 }, firesAt: 10 },
  { name: 'timeout 0 waits for ever', timeoutMs: undefined, opts: { timeout: 0 }, firesAt: null },
  { name: 'a negative timeout waits for ever', timeoutMs: undefined, opts: { timeout: -1 }, firesAt: null },
];
for (const c of deadlines) {
  test(`deadline: ${c.name}`, async () => {
    const { bridge, clock } = bridgeWith({ timeoutMs: c.timeoutMs });
    const asked = bridge.request('ping', {}, c.opts);
    if (c.firesAt === null) {
      clock.advance(10 * 45_000);
      assert.equal(bridge.pendingCount(), 1);
      assert.equal(clock.pending(), 0);
      bridge.failAll();
      assert.equal((await asked).error.code, 'disconnected');
      return;
    }
    clock.advance(c.firesAt - 1);
    assert.equal(bridge.pendingCount(), 1);
    clock.advance(1);
    assert.equal((await asked).error.code, 'timeout');
  });
}

const sendFailures = [
  { name: 'an unknown op', op: 'vault.write', send: undefined, want: 'unknown hub op "vault.write"' },
  { name: 'a send that throws', op: 'ping', send: () => { throw new Error('Your hub is not on the relay right now.'); }, want: 'Your hub is not on the relay right now.' },
  { name: 'a send that rejects', op: 'ping', send: () => Promise.reject(new Error('socket closed')), want: 'socket closed' },
];
for (const c of sendFailures) {
  test(`send-failed at once: ${c.name}`, async () => {
    const { bridge, clock, sent } = bridgeWith({ send: c.send });
    const out = await bridge.request(c.op);
    assert.deepEqual(out, { ok: false, error: { code: 'send-failed', message: c.want } });
    assert.equal(bridge.pendingCount(), 0);
    assert.equal(clock.pending(), 0, 'no deadline is left running');
    assert.deepEqual(sent, []);
  });
}

const failAlls = [
  { name: 'without a sentence', arg: undefined, want: 'The connection to your hub dropped.' },
  { name: 'with the continuity sentence', arg: 'Your hub reconnected and the conversation lost continuity. Ask again.', want: 'Your hub reconnected and the conversation lost continuity. Ask again.' },
];
for (const c of failAlls) {
  test(`failAll ${c.name} resolves every pending request as disconnected`, async () => {
    const { bridge, clock } = bridgeWith();
    const asks = [bridge.request('ping'), bridge.request('vault.list')];
    bridge.failAll(c.arg);
    assert.equal(bridge.pendingCount(), 0);
    assert.equal(clock.pending(), 0);
    for (const out of await Promise.all(asks)) assert.deepEqual(out, { ok: false, error: { code: 'disconnected', message: c.want } });
    assert.equal(bridge.handlePlaintext(reply('r1', { ok: true })), false, 'a reply after the drop is dropped too');
  });
}

test('request ids come from the platform UUID source by default and do not repeat', () => {
  const sent = [];
  const bridge = createHubBridge({ send: (t) => sent.push(JSON.parse(t)), timeoutMs: 0 });
  bridge.request('ping');
  bridge.request('ping');
  assert.match(sent[0].id, /^[0-9a-f-]{36}$/);
  assert.notEqual(sent[0].id, sent[1].id);
  bridge.failAll();
});
