// The relay against real sockets, once over the in-memory store and once over
// a real redis-server: admission, presence, routing, resume, limits, hostile input.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CONNECT_REFUSALS } from '../../hosted/lib/relay/connect-request.mjs';
import { FRAME_ERRORS } from '../../hosted/lib/relay/frames.mjs';
import {
  joinDevice,
  newAccountId,
  newPublicKey,
  newToken,
  openDevice,
  relayAddress,
  sealOf,
  startRedis,
  startRelay,
  startRelayProcess,
} from './relay-harness.mjs';

const T = { timeout: 20_000 };

for (const backend of ['memory', 'redis']) {
  describe(`relay (${backend} store)`, () => {
    let redis = null;
    const tokens = new Map();
    const relays = [];

    before(async () => {
      if (backend === 'redis') redis = await startRedis();
    });
    after(async () => {
      await Promise.all(relays.map((r) => r.close()));
      await redis?.stop();
    });

    async function relayWith(limits) {
      const started = await startRelay({ tokens, limits, redisUrl: redis?.url ?? null });
      relays.push(started);
      return started;
    }

    function account() {
      const id = newAccountId();
      const token = newToken();
      tokens.set(id, token);
      return { account: id, token };
    }

    // A hub and one device on a fresh account, the hub's first frame to the
    // device already read: `firstId` is the device's cursor.
    async function hubAndDevice(base) {
      const acct = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      const web = await joinDevice(base, { ...acct, device: 'web-A' });
      await hub.drain();
      hub.send({ type: 'data', to: 'web-A', seal: sealOf('first') });
      const firstId = (await web.next()).id;
      return { acct, hub, web, firstId };
    }

    test('a device that may not join hears the reason and nothing of the account', T, async () => {
      const { base } = await relayWith();
      const acct = account();
      const other = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      const bad = (overrides) => relayAddress(base, { ...acct, device: 'web-A', ...overrides });
      const cases = [
        { name: 'no token', address: bad({ token: undefined }), reason: CONNECT_REFUSALS.noToken },
        { name: 'wrong token', address: bad({ token: 'nope' }), reason: CONNECT_REFUSALS.wrongToken },
        { name: "another account's token", address: bad({ token: other.token }), reason: CONNECT_REFUSALS.wrongToken },
        { name: 'account id climbing out', address: `${base}/relay/..%2F..%2Fetc?device=web-A&role=client&token=${acct.token}`, reason: CONNECT_REFUSALS.badAccount },
        { name: 'account id with a slash', address: `${base}/relay/${acct.account}/x?device=web-A&role=client&token=${acct.token}`, reason: CONNECT_REFUSALS.badAccount },
        { name: 'account id too long', address: bad({ account: 'a'.repeat(65) }), reason: CONNECT_REFUSALS.badAccount },
        { name: 'account id with a colon', address: bad({ account: `${acct.account}:ring` }), reason: CONNECT_REFUSALS.badAccount },
        { name: 'no device', address: bad({ device: undefined }), reason: CONNECT_REFUSALS.badDevice },
        { name: 'device id with a path', address: bad({ device: '../hub-1' }), reason: CONNECT_REFUSALS.badDevice },
        { name: 'device id too long', address: bad({ device: 'w'.repeat(65) }), reason: CONNECT_REFUSALS.badDevice },
        { name: 'unknown role', address: bad({ role: 'admin' }), reason: CONNECT_REFUSALS.badRole },
        { name: 'negative cursor', address: bad({ lastEventId: '-1' }), reason: CONNECT_REFUSALS.badCursor },
        { name: 'cursor in exponent form', address: bad({ lastEventId: '1e3' }), reason: CONNECT_REFUSALS.badCursor },
        { name: 'cursor beyond safe integers', address: bad({ lastEventId: '99999999999999999' }), reason: CONNECT_REFUSALS.badCursor },
        { name: 'device given twice', address: `${bad({})}&device=hub-1`, reason: CONNECT_REFUSALS.repeated },
      ];
      for (const c of cases) {
        const device = await openDevice(c.address);
        const closed = await device.closed;
        assert.deepEqual(closed, { code: 1008, reason: c.reason }, c.name);
        assert.deepEqual(device.heard, [], `${c.name}: nothing may be sent before the refusal`);
      }
      assert.deepEqual(await hub.drain(), [], 'refused devices are neither announced nor departed');
    });

    test('presence: roster at connect, peer on hello, left on departure, pong to ping', T, async () => {
      const { base } = await relayWith();
      const acct = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      assert.deepEqual(hub.roster.peers, []);
      const silent = await openDevice(relayAddress(base, { ...acct, device: 'web-SILENT' }));
      assert.deepEqual((await silent.nextOf('roster')).peers, [{ deviceId: 'hub-1', pubKey: hub.pubKey }]);
      const web = await joinDevice(base, { ...acct, device: 'web-A' });
      assert.deepEqual(web.roster.peers, [{ deviceId: 'hub-1', pubKey: hub.pubKey }], 'a device without hello has no key to list');
      assert.deepEqual(await hub.next(), { v: 1, type: 'peer', from: 'web-A', pubKey: web.pubKey });
      assert.deepEqual(await silent.next(), { v: 1, type: 'peer', from: 'web-A', pubKey: web.pubKey });
      assert.deepEqual(await web.drain(), []);
      await web.close();
      assert.deepEqual(await hub.next(), { v: 1, type: 'left', from: 'web-A' });
      const again = await joinDevice(base, { ...acct, device: 'web-B' });
      assert.deepEqual(new Set(again.roster.peers.map((p) => p.deviceId)), new Set(['hub-1']));
    });

    test('a data frame reaches its `to` device only, stamped with id and the true sender', T, async () => {
      const { base } = await relayWith();
      const acct = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      const a = await joinDevice(base, { ...acct, device: 'web-A' });
      const b = await joinDevice(base, { ...acct, device: 'web-B' });
      await hub.drain();
      await a.drain();
      const seal = sealOf('for A only');
      hub.send({ v: 1, type: 'data', from: 'web-B', to: 'web-A', seal });
      const got = await a.next();
      assert.equal(got.type, 'data');
      assert.equal(got.from, 'hub-1', 'the sender cannot speak for another device');
      assert.equal(got.to, 'web-A');
      assert.deepEqual(got.seal, seal, 'the seal is forwarded as it came');
      assert.ok(Number.isSafeInteger(got.id));
      assert.deepEqual(await b.drain(), []);
      assert.deepEqual(await hub.drain(), []);

      hub.send({ v: 1, type: 'data', to: null, seal: sealOf('everyone') });
      const toA = await a.next();
      const toB = await b.next();
      assert.equal(toA.id, got.id + 1, 'ids grow across the account');
      assert.deepEqual([toA.id, toA.from, toA.to], [toB.id, toB.from, toB.to]);
      assert.deepEqual(await hub.drain(), [], 'a frame to everyone skips its sender');
    });

    test('a reconnect with its cursor gets exactly the missed frames addressed to it, in order', T, async () => {
      const { base } = await relayWith();
      const { acct, hub, web: gone, firstId } = await hubAndDevice(base);
      await gone.close();
      const missed = ['m1', 'other', 'm2', 'everyone', 'm3'];
      const addressed = { m1: 'web-A', other: 'web-Z', m2: 'web-A', everyone: null, m3: 'web-A' };
      for (const text of missed) hub.send({ type: 'data', to: addressed[text], seal: sealOf(text) });
      await hub.drain();
      const web = await joinDevice(base, { ...acct, device: 'web-A', lastEventId: firstId });
      assert.deepEqual(web.roster.peers.map((p) => p.deviceId), ['hub-1'], 'the roster comes before the replay, so frames can be opened');
      const replayed = [await web.next(), await web.next(), await web.next(), await web.next()];
      assert.deepEqual(replayed.map((f) => Buffer.from(f.seal.ct, 'base64').toString()), ['m1', 'm2', 'everyone', 'm3']);
      assert.deepEqual(replayed.map((f) => f.id), [firstId + 1, firstId + 3, firstId + 4, firstId + 5]);
      hub.send({ type: 'data', to: 'web-A', seal: sealOf('live') });
      const live = await web.next();
      assert.equal(live.id, firstId + 6, 'live frames follow the replay with nothing repeated');
      const upToDate = await joinDevice(base, { ...acct, device: 'web-A', lastEventId: live.id });
      assert.deepEqual(await upToDate.drain(), [], 'nothing missed, nothing replayed');
    });

    const rollovers = [
      { name: 'the ring keeps fewer frames than were missed', limits: { ringFrames: 3 }, seal: () => sealOf('x') },
      { name: 'the ring keeps fewer bytes than were missed', limits: { ringBytes: 600 }, seal: () => sealOf('y'.repeat(200)) },
    ];
    for (const c of rollovers) {
      test(`gap with newestId when ${c.name}`, T, async () => {
        const { base } = await relayWith(c.limits);
        const { acct, hub, web: gone, firstId: cursor } = await hubAndDevice(base);
        await gone.close();
        for (let i = 0; i < 5; i += 1) hub.send({ type: 'data', to: 'web-A', seal: c.seal() });
        await hub.drain();
        const web = await joinDevice(base, { ...acct, device: 'web-A', lastEventId: cursor });
        assert.deepEqual(await web.next(), { v: 1, type: 'gap', newestId: cursor + 5 });
        hub.send({ type: 'data', to: 'web-A', seal: c.seal() });
        assert.equal((await web.next()).id, cursor + 6);
      });
    }

    test('a cursor the relay never issued is a gap', T, async () => {
      const { base } = await relayWith();
      const { acct, firstId: newest } = await hubAndDevice(base);
      for (const cursor of [newest + 1, 1]) {
        const back = await joinDevice(base, { ...acct, device: 'web-A', lastEventId: cursor });
        assert.deepEqual(await back.next(), { v: 1, type: 'gap', newestId: newest }, `cursor ${cursor}`);
      }
    });

    test('after a relay restart a cursor resumes only if the store kept the frames', T, async () => {
      const first = await relayWith();
      const { acct, hub, web, firstId: cursor } = await hubAndDevice(first.base);
      hub.send({ type: 'data', to: 'web-A', seal: sealOf('kept?') });
      await web.next();
      await first.close();
      const second = await relayWith();
      const hubAgain = await joinDevice(second.base, { ...acct, device: 'hub-1', role: 'hub' });
      hubAgain.send({ type: 'data', to: 'web-B', seal: sealOf('new lifetime') });
      await hubAgain.drain();
      const back = await joinDevice(second.base, { ...acct, device: 'web-A', lastEventId: cursor });
      const resumed = await back.next();
      if (backend === 'memory') {
        assert.equal(resumed.type, 'gap', 'memory is lost with the process');
        assert.ok(resumed.newestId > cursor + 1, 'a new lifetime issues ids above the old ones');
      } else {
        assert.deepEqual([resumed.type, resumed.id], ['data', cursor + 1], 'Redis kept the ring');
      }
    });

    test('a frame over the size cap closes with 1009; the relay carries on', T, async () => {
      const { base } = await relayWith({ maxFrameBytes: 2048 });
      const acct = account();
      const web = await joinDevice(base, { ...acct, device: 'web-A' });
      web.send({ type: 'data', to: 'hub-1', seal: sealOf('z'.repeat(4096)) });
      assert.equal((await web.closed).code, 1009);
      const again = await joinDevice(base, { ...acct, device: 'web-A' });
      assert.deepEqual(await again.drain(), []);
    });

    test('a device sending faster than its rate is cut off with a reason', T, async () => {
      // A refill so slow that a stalled machine cannot earn a sixth frame.
      const { base } = await relayWith({ framesPerSecond: 0.001, frameBurst: 5 });
      const acct = account();
      const web = await joinDevice(base, { ...acct, device: 'web-A' });
      for (let i = 0; i < 30; i += 1) web.send({ type: 'ping' });
      const closed = await web.closed;
      assert.equal(closed.code, 1008);
      assert.match(closed.reason, /Too many frames/);
      assert.ok(web.heard.filter((f) => f.type === 'pong').length <= 5, 'nothing past the burst is served');
    });

    test('the device cap refuses one more device, but a device may replace itself', T, async () => {
      const { base } = await relayWith({ devicesPerAccount: 2 });
      const acct = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      const a = await joinDevice(base, { ...acct, device: 'web-A' });
      // Waited for rather than drained: through a shared store the announcement can trail.
      assert.deepEqual(await hub.nextOf('peer'), { v: 1, type: 'peer', from: 'web-A', pubKey: a.pubKey });
      const third = await openDevice(relayAddress(base, { ...acct, device: 'web-C' }));
      assert.deepEqual(await third.closed, { code: 1008, reason: 'This account already has 2 devices connected.' });
      assert.deepEqual(third.heard, []);
      const aAgain = await joinDevice(base, { ...acct, device: 'web-A' });
      assert.deepEqual(await a.closed, { code: 4000, reason: 'Replaced by a newer connection of this device.' });
      assert.deepEqual(await hub.nextOf('peer'), { v: 1, type: 'peer', from: 'web-A', pubKey: aAgain.pubKey });
      assert.ok(!(await hub.drain()).some((f) => f.type === 'left'), 'a replacement is no departure');
      hub.send({ type: 'data', to: 'web-A', seal: sealOf('to the newer one') });
      assert.equal((await aAgain.next()).type, 'data');
      const elsewhere = account();
      const other = await joinDevice(base, { ...elsewhere, device: 'web-C' });
      assert.deepEqual(other.roster.peers, [], 'the cap is per account');
    });

    test('hostile frames get an error sentence, change nothing and leave the socket working', T, async () => {
      const { base } = await relayWith();
      const { acct, hub, web, firstId } = await hubAndDevice(base);
      const cases = [
        { name: 'not JSON', frame: '{"type":', error: FRAME_ERRORS.notJson },
        { name: 'an array', frame: '[]', error: FRAME_ERRORS.notObject },
        { name: 'a number', frame: '42', error: FRAME_ERRORS.notObject },
        { name: 'null', frame: 'null', error: FRAME_ERRORS.notObject },
        { name: 'type not a string', frame: '{"type":5}', error: FRAME_ERRORS.notObject },
        { name: 'unknown type', frame: '{"type":"roster","peers":[]}', error: FRAME_ERRORS.unknownType },
        { name: 'hello without a key', frame: '{"type":"hello"}', error: FRAME_ERRORS.badKey },
        { name: 'hello with markup for a key', frame: '{"type":"hello","pubKey":"<img src=x>"}', error: FRAME_ERRORS.badKey },
        { name: 'hello with a huge key', frame: JSON.stringify({ type: 'hello', pubKey: 'A'.repeat(5000) }), error: FRAME_ERRORS.badKey },
        { name: 'data to a path', frame: '{"type":"data","to":"../web-A","seal":{}}', error: FRAME_ERRORS.badTo },
        { name: 'data to a number', frame: '{"type":"data","to":7,"seal":{}}', error: FRAME_ERRORS.badTo },
        { name: 'data without a seal', frame: '{"type":"data","to":"web-A"}', error: FRAME_ERRORS.badSeal },
        { name: 'data with a text seal', frame: '{"type":"data","to":"web-A","seal":"plain"}', error: FRAME_ERRORS.badSeal },
        { name: 'a binary message', frame: Buffer.from('{"type":"ping"}'), error: FRAME_ERRORS.notText },
      ];
      for (const c of cases) {
        web.send(c.frame);
        assert.deepEqual(await web.next(), { v: 1, type: 'error', error: c.error }, c.name);
      }
      assert.deepEqual(await web.drain(), [], 'the socket still answers');
      assert.deepEqual(await hub.drain(), [], 'nothing reached the other device');
      hub.send({ type: 'data', to: 'web-A', seal: sealOf('next') });
      assert.equal((await web.next()).id, firstId + 1, 'no hostile frame took an id or a place in the ring');
      const late = await joinDevice(base, { ...acct, device: 'web-B' });
      assert.deepEqual(late.roster.peers.find((p) => p.deviceId === 'web-A').pubKey, web.pubKey, 'no bad hello replaced a key');
    });

    test('a socket that stops answering pings is dropped and its peers told', T, async () => {
      // Long enough that a busy machine still answers in time, short enough to wait for.
      const { base } = await relayWith({ pingIntervalMs: 400 });
      const acct = account();
      const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
      const dead = await openDevice(relayAddress(base, { ...acct, device: 'web-DEAD' }), { answerPings: false });
      dead.send({ type: 'hello', pubKey: newPublicKey() });
      assert.deepEqual(await hub.nextOf('left'), { v: 1, type: 'left', from: 'web-DEAD' });
      assert.equal((await dead.closed).code, 1006, 'dropped without a closing handshake');
      assert.deepEqual(await hub.drain(), [], 'the answering socket outlived several pings');
    });

    if (backend === 'redis') {
      test('a device whose node died unannounced is swept: peers hear left, roster and cap forget it', T, async () => {
        // Short enough to wait for, long enough that a busy machine keeps the live devices fresh.
        const limits = { presenceTtlMs: 2000, devicesPerAccount: 2 };
        const { base } = await relayWith(limits);
        const acct = account();
        const doomed = await startRelayProcess({ tokens, limits, redisUrl: redis.url });
        try {
          const hub = await joinDevice(base, { ...acct, device: 'hub-1', role: 'hub' });
          await joinDevice(doomed.base, { ...acct, device: 'web-GHOST' });
          assert.equal((await hub.nextOf('peer')).from, 'web-GHOST');
          await doomed.kill();
          assert.deepEqual(await hub.nextOf('left'), { v: 1, type: 'left', from: 'web-GHOST' });
          const next = await joinDevice(base, { ...acct, device: 'web-B' });
          assert.deepEqual(next.roster.peers.map((p) => p.deviceId), ['hub-1']);
        } finally {
          await doomed.kill();
        }
      });

      test('a device reconnecting on another node replaces its connection there', T, async () => {
        const here = await relayWith();
        const there = await relayWith();
        const acct = account();
        const hub = await joinDevice(here.base, { ...acct, device: 'hub-1', role: 'hub' });
        const first = await joinDevice(there.base, { ...acct, device: 'web-A' });
        await hub.nextOf('peer');
        const second = await joinDevice(here.base, { ...acct, device: 'web-A' });
        assert.deepEqual(await first.closed, { code: 4000, reason: 'Replaced by a newer connection of this device.' });
        hub.send({ type: 'data', to: 'web-A', seal: sealOf('only the newer one') });
        assert.equal((await second.next()).type, 'data');
        assert.deepEqual(first.heard, []);
      });
    }

    test('closing the relay closes every socket with 1001', T, async () => {
      const started = await startRelay({ tokens, redisUrl: redis?.url ?? null });
      const acct = account();
      const web = await joinDevice(started.base, { ...acct, device: 'web-A' });
      await started.close();
      assert.deepEqual(await web.closed, { code: 1001, reason: 'The relay is shutting down.' });
    });
  });
}
