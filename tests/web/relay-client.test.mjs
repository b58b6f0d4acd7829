// The relay client: the socket address, hello once per connection, the inbound queue
// and its order, the resume cursor, gaps, peers, close against drop, and two clients
// talking end to end through an in-memory relay, honest or not.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRelayClient } from '../../web/vendor/relay/client.mjs';
import { exportPublicKey, generateDeviceKeyPair, importPublicKey, seal } from '../../web/vendor/relay/crypto.mjs';
import { createMemoryRelay } from '../support/memory-relay.mjs';

function recorder() {
  const items = [];
  const waiters = [];
  return {
    items,
    push(item) {
      items.push(item);
      for (const waiter of waiters.splice(0)) {
        if (waiter.until(items)) waiter.resolve(items);
        else waiters.push(waiter);
      }
    },
    // Resolves when the condition holds: the test waits for the thing itself, never a clock.
    until(condition) {
      if (condition(items)) return Promise.resolve(items);
      return new Promise((resolve) => waiters.push({ until: condition, resolve }));
    },
  };
}

async function makeClient(options = {}) {
  const seen = { frames: recorder(), events: recorder(), peers: recorder(), gaps: recorder() };
  const client = await createRelayClient({
    deviceId: 'web-X',
    onFrame: (text, meta) => seen.frames.push({ text, ...meta }),
    onEvent: (name, detail) => seen.events.push({ name, ...detail }),
    onPeer: (id) => seen.peers.push(id),
    onGap: (gap) => seen.gaps.push(gap),
    ...options,
  });
  return { client, ...seen };
}

// A socket the test drives by hand, made by the client through a transport factory.
function fakeSockets() {
  const made = [];
  const factory = (url) => {
    const sock = { url, sent: [], closed: false, send: (text) => sock.sent.push(JSON.parse(text)), close() { sock.closed = true; } };
    made.push(sock);
    return sock;
  };
  return { made, factory };
}

async function peerDevice(deviceId = 'hub-1') {
  const pair = await generateDeviceKeyPair();
  return { deviceId, ...pair, b64: await exportPublicKey(pair.publicKey) };
}

async function sealFrom(peer, client, text) {
  return seal(text, { myPrivateKey: peer.privateKey, myPublicKeyB64: peer.b64, theirPublicKey: await importPublicKey(client.publicKeyB64) });
}

const peerFrame = (peer) => JSON.stringify({ v: 1, type: 'peer', from: peer.deviceId, pubKey: peer.b64 });
const dataFrame = async (peer, client, text, id, from = peer.deviceId) => JSON.stringify({ v: 1, type: 'data', id, from, to: client.deviceId, seal: await sealFrom(peer, client, text) });

test('creating a client without a device id throws', async () => {
  await assert.rejects(createRelayClient({}), { message: 'createRelayClient requires a deviceId' });
});

test('without an injected transport and no WebSocket in the runtime, connect says so', async (t) => {
  const original = Object.getOwnPropertyDescriptor(globalThis, 'WebSocket');
  Object.defineProperty(globalThis, 'WebSocket', { value: undefined, configurable: true, writable: true });
  t.after(() => (original ? Object.defineProperty(globalThis, 'WebSocket', original) : delete globalThis.WebSocket));
  const { client } = await makeClient({ endpoint: 'wss://relay.example/relay/acct' });
  await assert.rejects(client.connect(), { message: 'no WebSocket in this runtime; inject a transport' });
});

const ADDRESSES = [
  {
    name: 'device, role and token; no cursor at 0',
    options: { endpoint: 'wss://host/relay/acct', token: 'tok en' },
    want: 'wss://host/relay/acct?device=web-X&role=client&token=tok+en',
  },
  {
    name: 'no token held, role hub',
    options: { endpoint: 'wss://host:8443/relay/a%20b', role: 'hub' },
    want: 'wss://host:8443/relay/a%20b?device=web-X&role=hub',
  },
  {
    name: 'parameters already present are replaced, ours in order after the rest',
    options: { endpoint: 'ws://localhost:8787/relay/acct?token=old&keep=1&device=old', token: 't' },
    want: 'ws://localhost:8787/relay/acct?keep=1&device=web-X&role=client&token=t',
  },
];

for (const c of ADDRESSES) {
  test(`the socket address: ${c.name}`, async () => {
    const sockets = fakeSockets();
    const { client } = await makeClient({ ...c.options, transport: sockets.factory });
    await client.connect();
    assert.equal(sockets.made[0].url, c.want);
  });
}

test('a reconnect after a data frame with id 7 carries lastEventId=7', async () => {
  const sockets = fakeSockets();
  const { client } = await makeClient({ endpoint: 'wss://host/relay/acct', token: 't', transport: sockets.factory });
  await client.connect();
  await client.receive(JSON.stringify({ type: 'data', id: 7, from: 'hub-1' }));
  await client.connect();
  assert.equal(new URL(sockets.made[1].url).searchParams.get('lastEventId'), '7');
  assert.equal(sockets.made[0].closed, true, 'the replaced socket is closed');
});

test('hello goes out once per connection, on open, and again after a reconnect', async () => {
  const sockets = fakeSockets();
  const { client, events } = await makeClient({ endpoint: 'wss://host/relay/acct', transport: sockets.factory });
  await client.connect();
  const [first] = sockets.made;
  assert.deepEqual(first.sent, [], 'nothing before the socket opens');
  first.onopen({});
  first.onopen({});
  assert.deepEqual(first.sent, [{ v: 1, type: 'hello', from: 'web-X', pubKey: client.publicKeyB64 }]);
  await client.connect();
  sockets.made[1].onopen({});
  assert.equal(sockets.made[1].sent.filter((f) => f.type === 'hello').length, 1);
  first.onclose({});
  assert.deepEqual(events.items.map((e) => e.name), ['open', 'open', 'open'], 'the replaced socket no longer speaks');
});

test('an injected transport already open reports "open" and says hello at connect', async () => {
  const sent = [];
  const transport = { readyState: 1, send: (text) => sent.push(JSON.parse(text)), close() {} };
  const { client, events } = await makeClient({ transport });
  await client.connect();
  assert.deepEqual(events.items, [{ name: 'open', deviceId: 'web-X' }]);
  assert.deepEqual(sent.map((f) => f.type), ['hello']);
});

const CLOSINGS = [
  { name: 'the owner closed first: "close" only', ownerCloses: true, want: ['close'] },
  { name: 'the socket closed under it: "close" then "drop" with the cursor', ownerCloses: false, want: ['close', 'drop'] },
];

for (const c of CLOSINGS) {
  test(`a socket close when ${c.name}`, async () => {
    const sockets = fakeSockets();
    const { client, events } = await makeClient({ endpoint: 'wss://host/relay/acct', transport: sockets.factory });
    await client.connect();
    await client.receive(JSON.stringify({ type: 'data', id: 4, from: 'x' }));
    if (c.ownerCloses) client.close();
    sockets.made[0].onclose({});
    assert.deepEqual(events.items.map((e) => e.name), c.want);
    if (!c.ownerCloses) assert.deepEqual(events.items[1], { name: 'drop', lastEventId: 4 });
  });
}

test('close() ignores a socket that throws on close, and a socket error is reported with its message', async () => {
  const sockets = fakeSockets();
  const { client, events } = await makeClient({ endpoint: 'wss://host/relay/acct', transport: sockets.factory });
  await client.connect();
  sockets.made[0].close = () => { throw new Error('already gone'); };
  client.close();
  sockets.made[0].onerror({ message: 'connection refused' });
  assert.deepEqual(events.items, [{ name: 'error', error: 'connection refused' }]);
});

const IGNORED = [
  { name: 'a binary message', data: new Uint8Array([123, 125]) },
  { name: 'text that is not JSON', data: '{"type":' },
  { name: 'a JSON array', data: '[{"type":"gap","newestId":1}]' },
  { name: 'JSON null', data: 'null' },
  { name: 'a number', data: '42' },
  { name: 'an object without a type', data: '{"newestId":1}' },
  { name: 'a type that is not a string', data: '{"type":5,"newestId":1}' },
  { name: 'an unknown type', data: '{"type":"shutdown","newestId":1}' },
  { name: 'a pong', data: '{"type":"pong"}' },
  { name: 'a roster whose peers is not a list', data: '{"type":"roster","peers":"hub"}' },
];

for (const c of IGNORED) {
  test(`${c.name} is ignored`, async () => {
    const { client, frames, events, peers, gaps } = await makeClient();
    await client.receive(c.data);
    assert.deepEqual([frames.items, events.items, peers.items, gaps.items, client.lastEventId], [[], [], [], [], 0]);
  });
}

const CURSOR = [
  { name: 'a frame with a higher id moves the cursor and is delivered', before: 3, id: 9, want: 9, delivered: true },
  { name: 'a replayed older id leaves the cursor and is still delivered', before: 9, id: 5, want: 9, delivered: true },
  { name: 'an id that is not a number leaves the cursor', before: 2, id: '7', want: 2, delivered: true },
  { name: 'a frame without a seal advances the cursor and delivers nothing', before: 2, id: 6, want: 6, delivered: false, unsealed: true },
];

for (const c of CURSOR) {
  test(`the cursor: ${c.name}`, async () => {
    const hub = await peerDevice();
    const { client, frames } = await makeClient();
    await client.receive(peerFrame(hub));
    await client.receive(JSON.stringify({ type: 'data', id: c.before, from: hub.deviceId }));
    const frame = c.unsealed ? JSON.stringify({ type: 'data', id: c.id, from: hub.deviceId }) : await dataFrame(hub, client, 'note', c.id);
    await client.receive(frame);
    assert.equal(client.lastEventId, c.want);
    assert.deepEqual(frames.items, c.delivered ? [{ text: 'note', from: hub.deviceId, id: c.id }] : []);
  });
}

const GAPS = [
  { name: 'newestId 3 when the cursor was 9 sets it to 3', newestId: 3, want: 3 },
  { name: 'a newestId that is not a number leaves the cursor', newestId: 'soon', want: 9 },
];

for (const c of GAPS) {
  test(`a gap: ${c.name}, and the owner hears of it`, async () => {
    const { client, gaps } = await makeClient();
    await client.receive(JSON.stringify({ type: 'data', id: 9, from: 'x' }));
    await client.receive(JSON.stringify({ type: 'gap', newestId: c.newestId }));
    assert.equal(client.lastEventId, c.want);
    assert.deepEqual(gaps.items, [{ newestId: c.newestId }]);
  });
}

test('a roster teaches every listed peer but its own id, one without a key, or a key that does not import', async () => {
  const [a, b] = [await peerDevice('a'), await peerDevice('b')];
  const { client, peers, events } = await makeClient();
  await client.receive(JSON.stringify({
    type: 'roster',
    peers: [
      { deviceId: 'web-X', pubKey: a.b64 },
      { deviceId: 'a', pubKey: a.b64 },
      { deviceId: 'nokey' },
      { deviceId: '', pubKey: a.b64 },
      { deviceId: 'bad', pubKey: 'AAAA' },
      null,
      { deviceId: 'b', pubKey: b.b64 },
    ],
  }));
  assert.deepEqual(client.knownPeers(), ['a', 'b']);
  assert.deepEqual(peers.items, ['a', 'b']);
  assert.deepEqual(events.items, [{ name: 'roster', peers: 2 }], 'the roster is reported once, after its peers are learned');
});

test('a second "peer" frame for a known device replaces its key', async () => {
  const [old, renewed] = [await peerDevice('hub-1'), await peerDevice('hub-1')];
  const { client, frames, events } = await makeClient();
  await client.receive(peerFrame(old));
  await client.receive(peerFrame(renewed));
  await client.receive(await dataFrame(old, client, 'from the old key', 1));
  await client.receive(await dataFrame(renewed, client, 'from the new key', 2));
  assert.deepEqual(frames.items.map((f) => f.text), ['from the new key']);
  assert.deepEqual(events.items, [{ name: 'open-failed', from: 'hub-1', id: 1 }]);
});

test('"left" is reported and the peer keeps its key', async () => {
  const hub = await peerDevice();
  const { client, events } = await makeClient();
  await client.receive(peerFrame(hub));
  await client.receive(JSON.stringify({ type: 'left', from: hub.deviceId }));
  assert.deepEqual(events.items, [{ name: 'peer-left', from: hub.deviceId }]);
  assert.deepEqual(client.knownPeers(), [hub.deviceId]);
});

const UNOPENABLE = [
  { name: 'sealed by a key pair that is not the one announced for its sender', make: async (hub, client) => dataFrame(await peerDevice(hub.deviceId), client, 'forged', 3) },
  { name: 'from a sender the client never learned', make: async (hub, client) => dataFrame(await peerDevice('stranger'), client, 'who?', 3, 'stranger'), from: 'stranger' },
  {
    name: 'whose ciphertext the relay altered',
    make: async (hub, client) => {
      const frame = JSON.parse(await dataFrame(hub, client, 'a note', 3));
      frame.seal.ct = `${frame.seal.ct[0] === 'A' ? 'B' : 'A'}${frame.seal.ct.slice(1)}`;
      return JSON.stringify(frame);
    },
  },
  { name: 'whose seal is not a seal', make: async (hub) => JSON.stringify({ type: 'data', id: 3, from: hub.deviceId, seal: { alg: 'none' } }) },
];

for (const c of UNOPENABLE) {
  test(`a data frame ${c.name} is dropped as "open-failed", and the next frame still arrives`, async () => {
    const hub = await peerDevice();
    const { client, frames, events } = await makeClient();
    await client.receive(peerFrame(hub));
    await client.receive(await c.make(hub, client));
    await client.receive(await dataFrame(hub, client, 'next', 4));
    assert.deepEqual(events.items, [{ name: 'open-failed', from: c.from ?? hub.deviceId, id: 3 }]);
    assert.deepEqual(frames.items.map((f) => f.text), ['next']);
    assert.equal(client.lastEventId, 4);
  });
}

test('a frame handler that throws or rejects loses that frame only, and so does a failing event observer', async () => {
  const hub = await peerDevice();
  const delivered = [];
  const { client } = await makeClient({
    onFrame: (text) => {
      delivered.push(text);
      if (text === 'throws') throw new Error('observer fault');
      if (text === 'rejects') return Promise.reject(new Error('async observer fault'));
      return undefined;
    },
    onEvent: () => { throw new Error('event observer fault'); },
  });
  await client.receive(peerFrame(hub));
  for (const [i, text] of ['throws', 'rejects', 'fine'].entries()) await client.receive(await dataFrame(hub, client, text, i + 1));
  await client.receive(JSON.stringify({ type: 'left', from: hub.deviceId }));
  assert.deepEqual(delivered, ['throws', 'rejects', 'fine']);
});

test('two frames whose decryption finishes in reverse order reach the owner in arrival order', async (t) => {
  const hub = await peerDevice();
  const { client, frames } = await makeClient();
  await client.receive(peerFrame(hub));
  const [slow, quick] = [await dataFrame(hub, client, 'first', 1), await dataFrame(hub, client, 'second', 2)];
  // The first decryption is held until the second has started, or until the event loop
  // has turned often enough for a handler that does not wait its turn to have started it.
  const subtle = globalThis.crypto.subtle;
  const decrypt = subtle.decrypt.bind(subtle);
  const calls = recorder();
  let releaseFirst;
  const firstHeld = new Promise((resolve) => { releaseFirst = resolve; });
  t.mock.method(subtle, 'decrypt', async (...args) => {
    calls.push(args);
    if (calls.items.length === 1) await firstHeld;
    return decrypt(...args);
  });
  const handled = [client.receive(slow), client.receive(quick)];
  await calls.until((items) => items.length === 1);
  await Promise.race([calls.until((items) => items.length === 2), eventLoopTurns(200)]);
  releaseFirst();
  await Promise.all(handled);
  assert.deepEqual(frames.items.map((f) => f.text), ['first', 'second']);
});

async function eventLoopTurns(count) {
  for (let i = 0; i < count; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

test('send with no known peer sends nothing and returns an empty list; sendTo a stranger throws', async () => {
  const sent = [];
  const transport = { readyState: 1, send: (text) => sent.push(JSON.parse(text)), close() {} };
  const { client } = await makeClient({ transport });
  await client.connect();
  assert.deepEqual(await client.send('anyone?'), []);
  assert.deepEqual(sent.map((f) => f.type), ['hello']);
  await assert.rejects(client.sendTo('hub-9', 'hi'), { message: 'no known public key for peer hub-9 — has it sent hello?' });
  await assert.rejects(client.send('hi', { to: 'hub-9' }), { message: 'no known public key for peer hub-9 — has it sent hello?' });
});

// End to end: real keys, real seals, through the in-memory relay.

async function joined(relay, deviceId, role, options = {}) {
  const made = await makeClient({ deviceId, role, transport: relay.transport(), ...options });
  await made.client.connect();
  return made;
}

// A hub and a browser on one relay, each holding a key for the other.
async function hubAndWeb(relay) {
  const hub = await joined(relay, 'hub-1', 'hub');
  const web = await joined(relay, 'web-X', 'client');
  await Promise.all([hub.peers.until((p) => p.includes('web-X')), web.peers.until((p) => p.includes('hub-1'))]);
  return { hub, web };
}

test('two clients learn each other through the relay and talk both ways, sealed', async () => {
  const relay = createMemoryRelay();
  const { hub, web } = await hubAndWeb(relay);
  assert.deepEqual(await web.client.send('{"op":"ping"}'), ['hub-1']);
  await hub.frames.until((f) => f.length === 1);
  assert.deepEqual(hub.frames.items, [{ text: '{"op":"ping"}', from: 'web-X', id: 1 }]);
  assert.deepEqual(await hub.client.send('pong', { to: 'web-X' }), ['web-X']);
  await web.frames.until((f) => f.length === 1);
  assert.equal(web.frames.items[0].text, 'pong');
  assert.ok(relay.kept.every((frame) => !JSON.stringify(frame).includes('ping')), 'the relay holds no plaintext');
});

test('a broadcast seals once per known peer, one unicast frame each', async () => {
  const relay = createMemoryRelay();
  const web = await joined(relay, 'web-X', 'client');
  const hubs = [await joined(relay, 'hub-1', 'hub'), await joined(relay, 'phone-2', 'client')];
  await web.peers.until((p) => p.length === 2);
  assert.deepEqual((await web.client.send('hello all')).sort(), ['hub-1', 'phone-2']);
  for (const other of hubs) await other.frames.until((f) => f.length === 1);
  assert.deepEqual(relay.kept.map((f) => f.to).sort(), ['hub-1', 'phone-2']);
  assert.notEqual(relay.kept[0].seal.ct, relay.kept[1].seal.ct);
});

test('after a relay-side drop, a reconnect resumes: frames sent meanwhile arrive once and in order', async () => {
  const relay = createMemoryRelay();
  const { hub, web } = await hubAndWeb(relay);
  await hub.client.send('one', { to: 'web-X' });
  await web.frames.until((f) => f.length === 1);
  relay.dropDevice('web-X');
  await web.events.until((e) => e.some((x) => x.name === 'drop'));
  assert.deepEqual(web.events.items.slice(-2), [{ name: 'close', deviceId: 'web-X' }, { name: 'drop', lastEventId: 1 }]);
  for (const text of ['two', 'three', 'four']) await hub.client.send(text, { to: 'web-X' });
  await web.client.connect();
  await web.frames.until((f) => f.length === 4);
  await hub.client.send('five', { to: 'web-X' });
  await web.frames.until((f) => f.length === 5);
  assert.deepEqual(web.frames.items.map((f) => [f.text, f.id]), [['one', 1], ['two', 2], ['three', 3], ['four', 4], ['five', 5]]);
  assert.equal(web.client.lastEventId, 5);
  assert.equal(web.client.knownPeers().length, 1);
});

test('a relay that lost the missed frames answers the resume with a gap', async () => {
  const relay = createMemoryRelay();
  const { hub, web } = await hubAndWeb(relay);
  await hub.client.send('seen', { to: 'web-X' });
  await web.frames.until((f) => f.length === 1);
  web.client.close();
  await web.events.until((e) => e.some((x) => x.name === 'close'));
  assert.ok(!web.events.items.some((x) => x.name === 'drop'), 'an owner\'s close is not a drop');
  await hub.client.send('missed', { to: 'web-X' });
  await hub.client.send('missed too', { to: 'web-X' });
  relay.forgetFrames();
  await web.client.connect();
  await web.gaps.until((g) => g.length === 1);
  assert.deepEqual(web.gaps.items, [{ newestId: 3 }]);
  assert.equal(web.client.lastEventId, 3);
  assert.deepEqual(web.frames.items.map((f) => f.text), ['seen']);
});

test('a relay that tampers with a sealed frame gets it dropped; nothing garbled reaches the owner', async () => {
  const tamper = (frame) => {
    if (frame.type !== 'data') return frame;
    const ct = frame.seal.ct;
    return { ...frame, seal: { ...frame.seal, ct: `${ct.slice(0, 10)}${ct[10] === 'A' ? 'B' : 'A'}${ct.slice(11)}` } };
  };
  const relay = createMemoryRelay({ intercept: tamper });
  const { hub, web } = await hubAndWeb(relay);
  await web.client.send('the vault, please');
  await hub.events.until((e) => e.some((x) => x.name === 'open-failed'));
  assert.deepEqual(hub.frames.items, []);
  assert.deepEqual(hub.events.items.filter((x) => x.name === 'open-failed'), [{ name: 'open-failed', from: 'web-X', id: 1 }]);
});

test('a relay that swaps in its own key for a peer reads nothing it can pass on: the real peer drops what arrives', async () => {
  const impostor = await peerDevice('hub-1');
  const swapKeys = (frame, to) => {
    if (to !== 'web-X') return frame;
    if (frame.type === 'roster') return { ...frame, peers: frame.peers.map((p) => ({ ...p, pubKey: impostor.b64 })) };
    if (frame.type === 'peer') return { ...frame, pubKey: impostor.b64 };
    return frame;
  };
  const relay = createMemoryRelay({ intercept: swapKeys });
  const { hub, web } = await hubAndWeb(relay);
  await web.client.send('secret question');
  await hub.events.until((e) => e.some((x) => x.name === 'open-failed'));
  assert.deepEqual(hub.frames.items, []);
});
