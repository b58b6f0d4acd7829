// Two stand-in processes on one redis-server serve one account: devices on
// different nodes meet, and a device whose node is killed resumes on the
// other with its cursor, missing nothing and hearing nothing twice.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeStateDir, removeDir, runHosted, startHostedProcess } from '../support/hosted.mjs';
import { joinDevice, sealOf, startRedis } from './relay-harness.mjs';

let redis;
let dir;
const nodes = [];
let acct;

before(async () => {
  redis = await startRedis();
  dir = makeStateDir();
  const made = await runHosted(['account', '--state', dir, '--email', 'nodes@example.com']);
  assert.equal(made.code, 0, made.stderr);
  acct = {
    account: /^KELVRA_ACCOUNT_ID=(.+)$/m.exec(made.stdout)[1],
    token: /^KELVRA_ACCOUNT_TOKEN=(.+)$/m.exec(made.stdout)[1],
  };
  for (let i = 0; i < 2; i += 1) nodes.push(await startHostedProcess(['--port', '0', '--state', dir, '--redis', redis.url]));
});

after(async () => {
  await Promise.all(nodes.map((node) => node.stop()));
  await redis?.stop();
  if (dir) removeDir(dir);
});

const wsBase = (node) => node.url.replace(/^http:/, 'ws:');
const textOf = (frame) => Buffer.from(frame.seal.ct, 'base64').toString();

test('a hub on one node and a device on the other meet and talk', { timeout: 30_000 }, async () => {
  const hub = await joinDevice(wsBase(nodes[0]), { ...acct, device: 'hub-1', role: 'hub' });
  const web = await joinDevice(wsBase(nodes[1]), { ...acct, device: 'web-A' });
  assert.deepEqual(web.roster.peers, [{ deviceId: 'hub-1', pubKey: hub.pubKey }]);
  assert.deepEqual(await hub.nextOf('peer'), { v: 1, type: 'peer', from: 'web-A', pubKey: web.pubKey });
  web.send({ type: 'data', to: 'hub-1', seal: sealOf('question') });
  const asked = await hub.next();
  assert.deepEqual([asked.from, textOf(asked)], ['web-A', 'question']);
  hub.send({ type: 'data', to: 'web-A', seal: sealOf('answer') });
  const answered = await web.next();
  assert.deepEqual([answered.from, textOf(answered), answered.id], ['hub-1', 'answer', asked.id + 1]);
  await Promise.all([hub.close(), web.close()]);
});

test('a device whose node is killed resumes on the other node with nothing lost or repeated', { timeout: 30_000 }, async () => {
  const hub = await joinDevice(wsBase(nodes[0]), { ...acct, device: 'hub-1', role: 'hub' });
  let web = await joinDevice(wsBase(nodes[1]), { ...acct, device: 'web-A' });
  const heard = [];
  const sendBatch = (from, count) => {
    for (let n = from; n < from + count; n += 1) hub.send({ type: 'data', to: 'web-A', seal: sealOf(`frame ${n}`) });
  };
  sendBatch(1, 20);
  for (let i = 0; i < 5; i += 1) heard.push(await web.next());
  // Frames 6 to 20 may be anywhere: read, in flight, or not yet routed.
  await nodes[1].kill();
  assert.equal((await web.closed).code, 1006);
  while (web.heard.length) heard.push(web.heard.shift());
  sendBatch(21, 10);
  web = await joinDevice(wsBase(nodes[0]), { ...acct, device: 'web-A', lastEventId: heard.at(-1).id });
  while (heard.length < 30) heard.push(await web.next());
  sendBatch(31, 5);
  while (heard.length < 35) heard.push(await web.next());
  assert.deepEqual(heard.map((f) => f.type), Array(35).fill('data'));
  assert.deepEqual(heard.map(textOf), Array.from({ length: 35 }, (_, i) => `frame ${i + 1}`));
  assert.deepEqual(heard.map((f) => f.id - heard[0].id), Array.from({ length: 35 }, (_, i) => i), 'ids without a hole or a repeat');
  assert.deepEqual(await web.drain(), [], 'nothing arrives twice');
  await Promise.all([hub.close(), web.close()]);
});
