import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { fakeTimers } from '../support/fake-timers.mjs';

// The link is built on the relay cryptography and relay client modules; until both are
// in this tree these tests are skipped, and say why.
const needed = ['crypto.mjs', 'client.mjs'].filter((f) => !existsSync(new URL(`../../web/vendor/relay/${f}`, import.meta.url)));
const skip = needed.length === 0 ? false : `web/vendor/relay/${needed.join(', ')} not in this tree`;
const { createHubLink, STATUS, STATUS_TEXT } = skip ? {} : await import('../../web/lib/hub-link.mjs');

const NO_HUB = 'Your hub is not on the relay right now.';
const DROPPED = 'The connection to your hub dropped.';
const GAP = 'Your hub reconnected and the conversation lost continuity. Ask again.';

// A real P-256 key pair in its stored form, made with Web Crypto directly.
async function relaySession() {
  const pair = await crypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveKey', 'deriveBits']);
  return {
    v: 1,
    mode: 'relay',
    token: 'tok-secret',
    accountId: 'sub_abc',
    deviceId: 'web-00000000',
    relayEndpoint: 'wss://relay.example/relay/sub_abc',
    apiBase: 'https://api.example',
    deviceKey: { publicJwk: await crypto.subtle.exportKey('jwk', pair.publicKey), privateJwk: await crypto.subtle.exportKey('jwk', pair.privateKey) },
    publicKeyB64: 'PUB',
    hubPublicKeyB64: null,
    pairingProof: 'PROOF',
    pairedAt: 1,
    model: null,
  };
}

// A relay client with the real one's surface whose socket the test drives by hand.
// `autoOpen` makes connect() report "open" at once, as an already open transport does.
function fakeRelay({ autoOpen = true } = {}) {
  const r = { opts: null, peers: new Set(), sent: [], connects: 0, closes: 0, sendError: null, connectError: null, hold: null, autoOpen };
  const client = {
    async connect() {
      r.connects++;
      if (r.connectError) throw r.connectError;
      if (r.autoOpen) r.open(), r.roster();
    },
    async send(text) {
      if (r.sendError) throw r.sendError;
      r.sent.push(JSON.parse(text));
      // A seal that has not finished yet, until the test lets it.
      if (r.hold) await r.hold;
      return [...r.peers];
    },
    close() {
      r.closes++;
      throw new Error('already closed');
    },
    knownPeers: () => [...r.peers],
  };
  Object.assign(r, {
    factory: async (opts) => ((r.opts = opts), client),
    open: () => r.opts.onEvent('open', { deviceId: r.opts.deviceId }),
    roster: () => r.opts.onEvent('roster', { peers: r.peers.size }),
    peer: (id = 'hub-1') => (r.peers.add(id), r.opts.onPeer(id)),
    left: (id = 'hub-1') => r.opts.onEvent('peer-left', { from: id }),
    ownerClose: () => r.opts.onEvent('close', { deviceId: r.opts.deviceId }),
    drop: () => (r.opts.onEvent('close', { deviceId: r.opts.deviceId }), r.opts.onEvent('drop', { lastEventId: 0 })),
    gap: () => r.opts.onGap({ newestId: 3 }),
    frame: (obj) => r.opts.onFrame(JSON.stringify({ v: 1, ...obj }), { from: 'hub-1', id: 1 }),
    reply: (id, payload) => r.frame({ kind: 'hub-reply', id, ok: true, payload }),
    refuse: (id, code, message) => r.frame({ kind: 'hub-reply', id, ok: false, error: { code, message } }),
    event: (id, delta) => r.frame({ kind: 'hub-event', id, delta }),
    last: () => r.sent.at(-1),
  });
  return r;
}

async function linkWith(options = {}) {
  const relay = fakeRelay(options);
  const clock = fakeTimers();
  const statuses = [];
  const link = await createHubLink({
    session: options.session ?? (await relaySession()),
    relayFactory: relay.factory,
    transport: options.transport,
    onStatus: options.onStatus ?? ((s, text) => statuses.push([s, text])),
    onDelta: options.onDelta,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  return { link, relay, clock, statuses };
}

// A link whose socket is open and whose hub is known: where most questions start.
async function readyLink(options) {
  const world = await linkWith(options);
  await world.link.connect();
  world.relay.peer();
  return world;
}

// Lets queued promise reactions run, so a request made by an async ask reaches the fake.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the statuses and their sentences', { skip }, () => {
  assert.deepEqual(STATUS, { IDLE: 'idle', CONNECTING: 'connecting', WAITING: 'waiting-for-hub', READY: 'ready', DROPPED: 'dropped' });
  assert.deepEqual(STATUS_TEXT, {
    idle: 'Not connected.',
    connecting: 'Reaching your hub…',
    'waiting-for-hub': 'You are on the relay; your hub is not. Open Kelvra on the machine that holds your vault.',
    ready: 'Connected to your hub.',
    dropped: 'The connection dropped. Reconnecting when you send.',
  });
  assert.ok(Object.isFrozen(STATUS) && Object.isFrozen(STATUS_TEXT));
});

const refusedSessions = [
  { name: 'a managed record', session: { v: 1, mode: 'managed', token: 't', apiBase: 'https://api.example' } },
  { name: 'no record', session: null },
  { name: 'the local record', session: { v: 1, mode: 'local', model: null, pairedAt: 1 } },
];
for (const c of refusedSessions) {
  test(`createHubLink refuses ${c.name}`, { skip }, async () => {
    await assert.rejects(createHubLink({ session: c.session, relayFactory: fakeRelay().factory }), {
      message: 'createHubLink needs a paired relay session',
    });
  });
}

test('createHubLink: an unreadable device key throws before any relay client is made', { skip }, async () => {
  const relay = fakeRelay();
  const session = { ...(await relaySession()), deviceKey: { publicJwk: { kty: 'EC' }, privateJwk: { kty: 'EC', crv: 'P-256' } } };
  await assert.rejects(createHubLink({ session, relayFactory: relay.factory }));
  assert.equal(relay.opts, null);
});

const refusedEndpoints = [
  { name: 'a plain socket to another machine', endpoint: 'ws://relay.example/relay/sub_abc', message: 'Refusing an unencrypted relay address: your token would travel in the clear. Use wss:// (https:// is fine — Kelvra upgrades it).' },
  { name: 'a localhost look-alike', endpoint: 'ws://localhost.evil.example/relay/sub_abc', message: 'Refusing an unencrypted relay address: your token would travel in the clear. Use wss:// (https:// is fine — Kelvra upgrades it).' },
  { name: 'another scheme', endpoint: 'ftp://relay.example/relay/sub_abc', message: 'Kelvra speaks to the relay over wss, not ftp.' },
];
for (const c of refusedEndpoints) {
  test(`createHubLink refuses a stored endpoint: ${c.name}, before any relay client exists`, { skip }, async () => {
    const relay = fakeRelay();
    const session = { ...(await relaySession()), relayEndpoint: c.endpoint };
    await assert.rejects(createHubLink({ session, relayFactory: relay.factory }), { message: c.message });
    assert.equal(relay.opts, null);
  });
}

test('the relay client is made from the record, as this device, with the imported key pair', { skip }, async () => {
  const transport = { send() {}, close() {} };
  const session = await relaySession();
  const { relay, link } = await linkWith({ session, transport });
  const o = relay.opts;
  assert.deepEqual(
    [o.endpoint, o.token, o.accountId, o.deviceId, o.role, o.transport],
    [session.relayEndpoint, 'tok-secret', 'sub_abc', 'web-00000000', 'client', transport],
  );
  assert.equal(o.deviceKey.privateKey.type, 'private');
  assert.equal(o.deviceKey.publicKey.type, 'public');
  assert.equal(link.deviceId, 'web-00000000');
  assert.equal(link.status, STATUS.IDLE);
  assert.equal(link.statusText(), 'Not connected.');
});

// Each script drives the fake socket; `want` is every status reported, in order.
const walks = [
  { name: 'open with an empty roster waits, a peer makes it ready', autoOpen: false, script: (r) => (r.open(), r.peer()), want: ['connecting', 'waiting-for-hub', 'ready'] },
  { name: 'a roster before the open event is ready at once', autoOpen: false, script: (r) => (r.peer(), r.open()), want: ['connecting', 'ready'] },
  { name: 'the same peer twice reports ready once', script: (r) => (r.peer(), r.peer(), r.peer('hub-2')), want: ['connecting', 'waiting-for-hub', 'ready'] },
  { name: 'the hub leaving says so, its return says ready', script: (r) => (r.peer(), r.left(), r.peer()), want: ['connecting', 'waiting-for-hub', 'ready', 'waiting-for-hub', 'ready'] },
  { name: 'one of two devices leaving keeps it ready', script: (r) => (r.peer('a'), r.peer('b'), r.left('a')), want: ['connecting', 'waiting-for-hub', 'ready'] },
  { name: 'a drop while ready', script: (r) => (r.peer(), r.drop()), want: ['connecting', 'waiting-for-hub', 'ready', 'dropped'] },
  { name: 'a drop while connecting', autoOpen: false, script: (r) => r.drop(), want: ['connecting', 'dropped'] },
  { name: 'a peer after a drop does not pretend to be ready', script: (r) => (r.drop(), r.peer()), want: ['connecting', 'waiting-for-hub', 'dropped'] },
  { name: 'close() ends in idle and stays there after its own close event', script: (r, link) => (r.peer(), link.close(), r.ownerClose(), r.open()), want: ['connecting', 'waiting-for-hub', 'ready', 'idle'] },
];
for (const c of walks) {
  test(`status: ${c.name}`, { skip }, async () => {
    const { link, relay, statuses } = await linkWith({ autoOpen: c.autoOpen });
    assert.equal(await link.connect(), link);
    c.script(relay, link);
    assert.deepEqual(statuses.map(([s]) => s), c.want);
    for (const [s, text] of statuses) assert.equal(text, STATUS_TEXT[s]);
    assert.equal(link.status, c.want.at(-1));
    assert.equal(link.statusText(), STATUS_TEXT[c.want.at(-1)]);
  });
}

test('a status observer that throws does not stop the link', { skip }, async () => {
  const { link, relay } = await linkWith({ onStatus: () => { throw new Error('observer'); } });
  await link.connect();
  relay.peer();
  assert.equal(link.status, STATUS.READY);
});

test('the pairing proof: refused before sending leaves it for the next request, which carries it, and only that one', { skip }, async () => {
  const { link, relay } = await linkWith();
  await link.connect();
  assert.deepEqual(await link.ask('vault.list'), { ok: false, error: { code: 'send-failed', message: NO_HUB } });
  relay.peer();
  const first = link.ask('vault.read', { path: 'a.md' });
  await settle();
  assert.deepEqual(relay.last().payload, { path: 'a.md', pairing: { deviceId: 'web-00000000', publicKeyB64: 'PUB', proof: 'PROOF' } });
  relay.reply(relay.last().id, { content: 'x' });
  assert.equal((await first).ok, true);
  const second = link.ask('vault.list');
  await settle();
  assert.deepEqual(relay.last().payload, {});
  relay.reply(relay.last().id, { notes: [] });
  assert.deepEqual(await second, { ok: true, payload: { notes: [] }, streamed: '' });
});

test('the pairing proof rides again on the first request after a failed send', { skip }, async () => {
  const { link, relay } = await readyLink();
  relay.sendError = new Error('seal failed');
  assert.deepEqual(await link.ask('ping'), { ok: false, error: { code: 'send-failed', message: 'seal failed' } });
  relay.sendError = null;
  link.ask('ping');
  await settle();
  assert.ok(relay.last().payload.pairing);
});

test('requests made while the proof is still being sealed wait, so the hub sees the proof first', { skip }, async () => {
  const { link, relay } = await readyLink();
  let release;
  relay.hold = new Promise((resolve) => (release = resolve));
  link.ask('vault.list');
  link.ask('governance.read');
  await settle();
  assert.deepEqual(relay.sent.map((r) => r.op), ['vault.list']);
  relay.hold = null;
  release();
  await settle();
  assert.deepEqual(relay.sent.map((r) => [r.op, Boolean(r.payload.pairing)]), [['vault.list', true], ['governance.read', false]]);
});

// A question asked while the link is still connecting waits for the relay to say who is
// here, rather than being refused for a hub the relay has not named yet.
const whileConnecting = [
  { name: 'the roster names the hub: the question goes to it', script: (r) => (r.open(), r.peer(), r.roster()), want: { ok: true, payload: { notes: [] }, streamed: '' } },
  { name: 'an empty roster: the hub is not on the relay', script: (r) => (r.open(), r.roster()), want: { ok: false, error: { code: 'send-failed', message: NO_HUB } } },
  { name: 'an open socket whose roster never comes ends at the deadline', script: (r, clock) => (r.open(), clock.advance(45_000)), want: { ok: false, error: { code: 'timeout', message: 'Your hub could not be reached in time.' } } },
  { name: 'the socket drops before the roster', script: (r) => (r.open(), r.drop()), want: { ok: false, error: { code: 'disconnected', message: DROPPED } } },
];
for (const c of whileConnecting) {
  test(`asked while connecting: ${c.name}`, { skip }, async () => {
    const { link, relay, clock } = await linkWith({ autoOpen: false });
    await link.connect();
    const asked = link.ask('vault.list');
    await settle();
    assert.equal(relay.sent.length, 0, 'nothing is sent before the roster');
    c.script(relay, clock);
    await settle();
    if (relay.sent.length > 0) relay.reply(relay.last().id, { notes: [] });
    assert.deepEqual(await asked, c.want);
  });
}

test('a reconnect that cannot make a socket ends the question as send-failed and leaves the link dropped', { skip }, async () => {
  const { link, relay } = await readyLink();
  relay.drop();
  relay.connectError = new Error('no WebSocket in this runtime; inject a transport');
  assert.deepEqual(await link.ask('vault.list'), { ok: false, error: { code: 'send-failed', message: 'no WebSocket in this runtime; inject a transport' } });
  assert.equal(link.status, STATUS.DROPPED);
  await assert.rejects(link.connect(), { message: 'no WebSocket in this runtime; inject a transport' });
  assert.equal(link.status, STATUS.DROPPED);
});

test('an unknown op is refused before anything is sent, and the proof waits for a real request', { skip }, async () => {
  const { link, relay } = await readyLink();
  assert.deepEqual(await link.ask('vault.write', { path: 'a.md' }), { ok: false, error: { code: 'send-failed', message: 'unknown hub op "vault.write"' } });
  assert.equal(relay.sent.length, 0);
  link.ask('ping');
  await settle();
  assert.ok(relay.last().payload.pairing);
});

test('a drop fails what is in flight; the next ask reconnects and carries the proof again', { skip }, async () => {
  const { link, relay, statuses } = await readyLink();
  const inFlight = link.ask('vault.list');
  await settle();
  assert.ok(relay.last().payload.pairing);
  relay.drop();
  assert.deepEqual(await inFlight, { ok: false, error: { code: 'disconnected', message: DROPPED } });
  assert.equal(link.status, STATUS.DROPPED);

  const again = link.ask('vault.list');
  await settle();
  assert.equal(relay.connects, 2);
  assert.deepEqual(statuses.map(([s]) => s).slice(-3), ['dropped', 'connecting', 'ready']);
  assert.ok(relay.last().payload.pairing, 'the first request of the new connection proves the device again');
  relay.reply(relay.last().id, { notes: [] });
  assert.equal((await again).ok, true);
});

test('a reconnect whose socket drops again ends the question as disconnected', { skip }, async () => {
  const { link, relay } = await readyLink();
  relay.drop();
  relay.autoOpen = false;
  const asked = link.ask('vault.list');
  await settle();
  relay.drop();
  assert.deepEqual(await asked, { ok: false, error: { code: 'disconnected', message: DROPPED } });
  assert.equal(relay.sent.length, 0);
});

test('a reconnect whose socket never opens ends the question at the deadline', { skip }, async () => {
  const { link, relay, clock } = await readyLink();
  relay.drop();
  relay.autoOpen = false;
  const asked = link.ask('vault.list');
  await settle();
  clock.advance(45_000);
  assert.equal((await asked).error.code, 'timeout');
  assert.equal(relay.sent.length, 0);
});

test('a gap fails every pending question with the continuity sentence', { skip }, async () => {
  const { link, relay } = await readyLink();
  const asks = [link.ask('vault.list'), link.ask('governance.read')];
  await settle();
  relay.gap();
  for (const out of await Promise.all(asks)) assert.deepEqual(out, { ok: false, error: { code: 'disconnected', message: GAP } });
  assert.equal(link.status, STATUS.READY);
});

test('close() with a question pending: idle, and the question ends when the socket closes', { skip }, async () => {
  const { link, relay } = await readyLink();
  const asked = link.ask('vault.list');
  await settle();
  link.close();
  assert.equal(relay.closes, 1, 'a close that throws is ignored');
  relay.ownerClose();
  assert.deepEqual(await asked, { ok: false, error: { code: 'disconnected', message: DROPPED } });
  assert.equal(link.status, STATUS.IDLE);
});

test('a hub that never answers: timeout after 45 seconds; its late reply is dropped', { skip }, async () => {
  const { link, relay, clock } = await readyLink();
  const asked = link.ask('vault.list');
  await settle();
  clock.advance(44_999);
  await settle();
  relay.frame({ kind: 'hub-reply', id: 'not-this-one', ok: true });
  clock.advance(1);
  assert.deepEqual(await asked, { ok: false, error: { code: 'timeout', message: 'Your hub is on the relay but did not answer in time.' } });
  relay.reply(relay.last().id, { notes: [] });
});

test('out-of-order replies reach their own questions', { skip }, async () => {
  const { link, relay } = await readyLink();
  const a = link.ask('vault.read', { path: 'a.md' });
  const b = link.ask('vault.read', { path: 'b.md' });
  await settle();
  const [ra, rb] = relay.sent;
  assert.notEqual(ra.id, rb.id);
  relay.reply(rb.id, { path: 'b.md' });
  relay.refuse(ra.id, 'not-found', 'No such note.');
  assert.deepEqual(await b, { ok: true, payload: { path: 'b.md' }, streamed: '' });
  assert.deepEqual(await a, { ok: false, error: { code: 'not-found', message: 'No such note.' } });
});

const chats = [
  { name: 'text', payload: { text: 'Hi', model: 'm2', requestId: 'q1' }, deltas: [], want: { ok: true, text: 'Hi', model: 'm2', requestId: 'q1', costCents: null, remainingCents: null } },
  { name: 'content without text', payload: { content: 'From content' }, deltas: [], want: { ok: true, text: 'From content', model: 'auto', requestId: null, costCents: null, remainingCents: null } },
  { name: 'text outranks fragments', payload: { text: 'Whole' }, deltas: ['Wh'], want: { ok: true, text: 'Whole', model: 'auto', requestId: null, costCents: null, remainingCents: null } },
  { name: 'neither, after fragments', payload: {}, deltas: ['Hel', 'lo'], want: { ok: true, text: 'Hello', model: 'auto', requestId: null, costCents: null, remainingCents: null } },
  { name: 'neither and no fragments', payload: {}, deltas: [], want: { ok: false, error: { code: 'empty', message: 'Your hub answered with nothing.' } } },
  { name: 'a refusal', refuse: ['read-only', 'Nothing changes from here.'], deltas: [], want: { ok: false, error: { code: 'read-only', message: 'Nothing changes from here.' } } },
];
for (const c of chats) {
  test(`chat: ${c.name}`, { skip }, async () => {
    const linkWide = [];
    const { link, relay } = await linkWith({ onDelta: (d) => linkWide.push(d) });
    await link.connect();
    relay.peer();
    const perCall = [];
    const out = link.chat({ model: 'auto', messages: [{ role: 'user', content: 'hi' }], onDelta: (d) => perCall.push(d) });
    await settle();
    const req = relay.last();
    assert.equal(req.op, 'chat');
    assert.deepEqual([req.payload.model, req.payload.messages], ['auto', [{ role: 'user', content: 'hi' }]]);
    for (const d of c.deltas) relay.event(req.id, d);
    if (c.refuse) relay.refuse(req.id, ...c.refuse);
    else relay.reply(req.id, c.payload);
    assert.deepEqual(await out, c.want);
    assert.deepEqual(linkWide, c.deltas);
    assert.deepEqual(perCall, c.deltas);
  });
}

test('chat: fragment observers that throw lose nothing for the other', { skip }, async () => {
  const seen = [];
  const { link, relay } = await linkWith({ onDelta: () => { throw new Error('link-wide'); } });
  await link.connect();
  relay.peer();
  const out = link.chat({ model: 'auto', messages: [], onDelta: (d) => seen.push(d) });
  await settle();
  relay.event(relay.last().id, 'a');
  relay.reply(relay.last().id, {});
  assert.equal((await out).text, 'a');
  assert.deepEqual(seen, ['a']);
});

test('peers() lists what the relay client knows', { skip }, async () => {
  const { link, relay } = await linkWith();
  await link.connect();
  relay.peer('hub-1');
  assert.deepEqual(link.peers(), ['hub-1']);
});

// End to end through the real relay client on both sides and an in-memory relay: the
// browser's link against a hub of the test's own that checks the pairing proof the way
// the engine's hub must, against the key the relay announced for the sender.
const memoryRelayModule = new URL('../support/memory-relay.mjs', import.meta.url);
const skipRelay = skip || (existsSync(memoryRelayModule) ? false : 'tests/support/memory-relay.mjs not in this tree');
const relayModules = skipRelay
  ? {}
  : {
      ...(await import(memoryRelayModule.href)),
      ...(await import('../../web/vendor/relay/client.mjs')),
      ...(await import('../../web/lib/pairing.mjs')),
    };

const HUB_ID = 'hub-1';
const CODE = 'ABCD-EFGH-JKMN-PQRS';

async function pairedWorld({ tamper = async (session) => session } = {}) {
  const { createMemoryRelay, createRelayClient, pairDevice, pairingProof } = relayModules;
  const announced = new Map();
  const memory = createMemoryRelay({
    intercept(frame, to) {
      if (to === HUB_ID && frame.type === 'roster') for (const p of frame.peers) announced.set(p.deviceId, p.pubKey);
      if (to === HUB_ID && frame.type === 'peer') announced.set(frame.from, frame.pubKey);
      return frame;
    },
  });
  const seen = [];
  const proven = new Set();
  const hub = await createRelayClient({
    deviceId: HUB_ID,
    role: 'hub',
    transport: memory.transport(),
    onEvent(name, detail) {
      // A device that leaves must prove itself again on its next connection.
      if (name === 'peer-left') proven.delete(detail.from);
    },
    async onFrame(text, { from }) {
      const req = JSON.parse(text);
      const pairing = req.payload.pairing;
      seen.push({ op: req.op, pairing: Boolean(pairing) });
      const answer = (fields) => hub.send(JSON.stringify({ v: 1, kind: 'hub-reply', id: req.id, ...fields }), { to: from });
      if (!proven.has(from)) {
        if (!pairing) return answer({ ok: false, error: { code: 'unpaired', message: 'Pair this device first.' } });
        const expected = await pairingProof({ secret: CODE.replaceAll('-', ''), myPublicKeyB64: announced.get(from), hubPublicKeyB64: null });
        if (pairing.proof !== expected) return answer({ ok: false, error: { code: 'pairing-rejected', message: 'That pairing does not match.' } });
        proven.add(from);
      }
      return answer({ ok: true, payload: { notes: [{ path: 'a.md' }] } });
    },
  });
  await hub.connect();
  const session = await tamper((await pairDevice({ accountId: 'sub_abc', code: CODE, token: 'k', relayBase: 'ws://localhost:1' })).session);
  const statuses = [];
  const waiters = [];
  const link = await createHubLink({
    session,
    transport: memory.transport(),
    onStatus(status) {
      statuses.push(status);
      for (const w of waiters.splice(0)) w();
    },
  });
  const until = async (status) => {
    while (link.status !== status) await new Promise((resolve) => waiters.push(resolve));
  };
  return { memory, link, seen, session, until, statuses };
}

test('through a relay: the proof is accepted on the first request of each connection', { skip: skipRelay }, async () => {
  const { memory, link, seen, session, until } = await pairedWorld();
  await link.connect();
  await until(STATUS.READY);
  assert.equal((await link.ask('vault.list')).ok, true);
  assert.equal((await link.ask('vault.list')).ok, true);
  assert.deepEqual(seen, [{ op: 'vault.list', pairing: true }, { op: 'vault.list', pairing: false }]);

  memory.dropDevice(session.deviceId);
  await until(STATUS.DROPPED);
  const again = await link.ask('vault.list');
  assert.deepEqual(again, { ok: true, payload: { notes: [{ path: 'a.md' }] }, streamed: '' });
  assert.deepEqual(seen.at(-1), { op: 'vault.list', pairing: true });
  assert.equal(link.status, STATUS.READY);
  link.close();
});

test('through a relay: a proof made for another key is refused before any content moves', { skip: skipRelay }, async () => {
  const { pairingProof } = relayModules;
  const forge = async (session) => ({
    ...session,
    pairingProof: await pairingProof({ secret: CODE.replaceAll('-', ''), myPublicKeyB64: `B${'A'.repeat(86)}=`, hubPublicKeyB64: null }),
  });
  const { link, seen, until } = await pairedWorld({ tamper: forge });
  await link.connect();
  await until(STATUS.READY);
  assert.deepEqual(await link.ask('vault.list'), { ok: false, error: { code: 'pairing-rejected', message: 'That pairing does not match.' } });
  assert.deepEqual(seen, [{ op: 'vault.list', pairing: true }]);
  link.close();
});
