// The user's hub end to end: the real relay stand-in, the engine's hub as a
// real process on a temporary vault and state folder, and devices built
// from the very modules a browser runs.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { createNoteStore } from '../../engine/lib/note-store.mjs';
import { mintPairingCode } from '../../engine/lib/hub/pairing-codes.mjs';
import { createRelayClient } from '../../web/vendor/relay/client.mjs';
import { exportKeyPair, exportPublicKey, generateDeviceKeyPair, importKeyPair } from '../../web/vendor/relay/crypto.mjs';
import { startHostedProcess } from '../support/hosted.mjs';
import {
  HUB_READY, STATUS, connectDevice, hubEnv, makeHubStateDir, pairCommand, runEngineCommand, startEngineProcess, startHubProcess, startRelayWithAccount,
} from '../support/hub.mjs';

const EXPIRED_WORDS = 'Pairing code expired. Run `kelvra hub pair` on your hub for a fresh one.';
const APPLES = 'Apples are red and crisp.';

function makeVault() {
  const vault = mkdtempSync(join(tmpdir(), 'kelvra-hub-vault-'));
  writeFileSync(join(vault, 'Apples.md'), `# Apples\n\n${APPLES}\n`);
  mkdirSync(join(vault, 'work'));
  writeFileSync(join(vault, 'work', 'Plan.md'), '---\ntags: plan\n---\nSee [[Apples]] for the orchard plan.\n');
  return vault;
}

function pairedDevices(stateDir) {
  return JSON.parse(readFileSync(join(stateDir, 'hub-devices.json'), 'utf8')).devices;
}

// A paired device that sends hand-made envelopes, for operations the
// browser's link refuses to send at all.
async function rawDevice(session) {
  const waiting = new Map();
  let hubKnown;
  const hubSeen = new Promise((resolve) => { hubKnown = resolve; });
  const client = await createRelayClient({
    endpoint: session.relayEndpoint,
    token: session.token,
    accountId: session.accountId,
    deviceId: session.deviceId,
    deviceKey: await importKeyPair(session.deviceKey),
    transport: (url) => new WebSocket(url),
    onPeer: () => hubKnown(),
    onFrame: (text) => {
      const frame = JSON.parse(text);
      if (frame.kind === 'hub-reply') waiting.get(frame.id)?.(frame);
    },
  });
  await client.connect();
  await hubSeen;
  return {
    ask(op, payload = {}) {
      const id = randomUUID();
      const reply = new Promise((resolve) => waiting.set(id, resolve));
      client.send(JSON.stringify({ v: 1, kind: 'hub-request', id, op, payload, ts: Date.now() }));
      return reply;
    },
    close: () => client.close(),
  };
}

describe('the hub over the relay stand-in', () => {
  let relay;
  let hub;
  let vault;
  let stateDir;
  let env;
  let first; // the first paired device

  before(async () => {
    relay = await startRelayWithAccount();
    vault = makeVault();
    stateDir = makeHubStateDir();
    env = hubEnv({ stateDir, accountId: relay.accountId, token: relay.token });
    hub = await startHubProcess({ vault, stateDir, relayUrl: relay.url, env });
  });

  after(async () => {
    first?.link.close();
    await hub?.stop();
    await relay?.stop();
  });

  test('a device paired with the printed code lists and reads the vault like the local routes', async () => {
    const printed = await pairCommand(env);
    assert.equal(printed.accountId, relay.accountId);
    assert.equal(printed.token, relay.token);
    assert.match(printed.code, /^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){3}$/);
    first = await connectDevice({ relayUrl: relay.url, ...printed });
    await first.waitForStatus(STATUS.READY);

    const listed = await first.link.ask('vault.list');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    const local = await createNoteStore(vault).list();
    assert.deepEqual(listed.payload.notes, local.value.notes.map((n) => ({ path: n.path, mtimeMs: n.mtimeMs, size: n.bytes })));
    assert.deepEqual(listed.payload.notes.map((n) => n.path).sort(), ['Apples.md', 'work/Plan.md']);

    const read = await first.link.ask('vault.read', { path: 'work/Plan.md' });
    assert.equal(read.ok, true);
    assert.equal(read.payload.content, readFileSync(join(vault, 'work', 'Plan.md'), 'utf8'));
    assert.deepEqual(read.payload.frontmatter, { tags: 'plan' });
    assert.equal(read.payload.hash, undefined, 'nothing can be saved against a read from over the relay');

    const devices = pairedDevices(stateDir);
    assert.deepEqual(devices.map((d) => [d.deviceId, d.publicKeyB64]), [[first.session.deviceId, first.session.publicKeyB64]]);
  });

  test('what the hub keeps is this user\'s alone and holds no token in its logs', () => {
    assert.equal(statSync(stateDir).mode & 0o777, 0o700);
    for (const name of ['hub-account.json', 'hub-identity.json', 'hub-devices.json', 'pairing-code.spent.json']) {
      assert.equal(statSync(join(stateDir, name)).mode & 0o777, 0o600, name);
    }
    const { stdout, stderr } = hub.output();
    assert.doesNotMatch(stdout + stderr, new RegExp(relay.token));
  });

  test('the same device rejoining does not grow the device list; the same id with another key is refused', async () => {
    first.link.close();
    first = await connectDevice({ relayUrl: relay.url, session: first.session });
    await first.waitForStatus(STATUS.READY);
    assert.equal((await first.link.ask('ping')).ok, true);
    assert.equal(pairedDevices(stateDir).length, 1);

    const otherKey = await generateDeviceKeyPair();
    const impostor = await connectDevice({
      relayUrl: relay.url,
      session: { ...first.session, deviceKey: await exportKeyPair(otherKey), publicKeyB64: await exportPublicKey(otherKey.publicKey) },
    });
    await impostor.waitForStatus(STATUS.READY);
    const refused = await impostor.link.ask('vault.read', { path: 'Apples.md' });
    impostor.link.close();
    assert.equal(refused.ok, false);
    assert.equal(refused.error.code, 'pairing-rejected');
    assert.equal(pairedDevices(stateDir).length, 1);
    assert.equal(pairedDevices(stateDir)[0].publicKeyB64, first.session.publicKeyB64);
  });

  const codeCases = [
    {
      name: 'a reused code',
      code: async () => {
        const printed = await pairCommand(env);
        const taker = await connectDevice({ relayUrl: relay.url, ...printed });
        await taker.waitForStatus(STATUS.READY);
        assert.equal((await taker.link.ask('ping')).ok, true);
        taker.link.close();
        return printed.code;
      },
      want: { code: 'pairing-expired', message: EXPIRED_WORDS },
    },
    {
      name: 'an expired code',
      code: async () => (await mintPairingCode({ dir: stateDir, accountId: relay.accountId, now: Date.now() - 6 * 60_000 })).code,
      want: { code: 'pairing-expired', message: EXPIRED_WORDS },
    },
    {
      name: 'a wrong code while one is waiting',
      code: async () => {
        await pairCommand(env);
        return '0000-0000-0000-0000';
      },
      want: { code: 'pairing-rejected' },
    },
  ];
  for (const c of codeCases) {
    test(`${c.name} is refused before any content moves`, async () => {
      const code = await c.code();
      const before = pairedDevices(stateDir).length;
      const device = await connectDevice({ relayUrl: relay.url, accountId: relay.accountId, token: relay.token, code });
      await device.waitForStatus(STATUS.READY);
      const withProof = await device.link.ask('vault.read', { path: 'Apples.md' });
      const afterProof = await device.link.ask('vault.list');
      device.link.close();
      assert.equal(withProof.ok, false);
      assert.equal(withProof.error.code, c.want.code);
      if (c.want.message) assert.equal(withProof.error.message, c.want.message);
      assert.equal(afterProof.ok, false);
      assert.equal(afterProof.error.code, 'unpaired');
      assert.equal(pairedDevices(stateDir).length, before);
    });
  }

  const refusalCases = [
    { name: 'a write is refused by name', op: 'vault.write', payload: { path: 'Apples.md', text: 'gone' }, code: 'read-only' },
    { name: 'an operation the hub does not know', op: 'approvals.answer', payload: { id: 'x' }, code: 'unsupported-op' },
    { name: 'a path out of the vault', op: 'vault.read', payload: { path: '../secrets.md' }, code: 'bad-path' },
    { name: 'a note that is not there', op: 'vault.read', payload: { path: 'Pears.md' }, code: 'not-found' },
  ];
  for (const c of refusalCases) {
    test(`${c.name}: ${c.code}`, async () => {
      const device = await rawDevice(first.session);
      const reply = await device.ask(c.op, c.payload);
      device.close();
      assert.equal(reply.ok, false);
      assert.equal(reply.error.code, c.code);
      assert.equal(typeof reply.error.message, 'string');
      assert.equal(readFileSync(join(vault, 'Apples.md'), 'utf8'), `# Apples\n\n${APPLES}\n`);
    });
  }

  test('chat streams fragments and then the reply, quoting the notes that match', async () => {
    const deltas = [];
    const answer = await first.link.chat({ model: 'any', messages: [{ role: 'user', content: 'Are the apples crisp?' }], onDelta: (d) => deltas.push(d) });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.ok(deltas.length >= 2, 'more than one fragment');
    assert.equal(deltas.join(''), answer.text);
    assert.match(answer.text, /local responder, not a language model/);
    assert.match(answer.text, /Apples\.md: "Apples are red and crisp\."/);
    assert.equal(answer.model, 'kelvra-local-responder');
  });

  test('governance is read from the state folder: a torn ledger line is passed on, never fatal', async () => {
    const ledger = [
      JSON.stringify({ type: 'spawn', at: 1, iso: '1970-01-01T00:00:00.001Z', agentId: 'a', origin: 'cron' }),
      '{"type":"spawn","at":2,"agentI',
      JSON.stringify({ type: 'alert', at: 3, code: 'spawn_storm', detail: 'too many' }),
      '',
    ].join('\n');
    writeFileSync(join(stateDir, 'spawn-ledger.jsonl'), ledger);
    const read = await first.link.ask('governance.read');
    assert.equal(read.ok, true);
    assert.equal(read.payload.ledgerText, ledger);
    assert.deepEqual(read.payload.halt, { halted: false, path: join(stateDir, 'HALT') });
    assert.deepEqual(read.payload.paths, { haltPath: join(stateDir, 'HALT'), logPath: join(stateDir, 'spawn-ledger.jsonl') });
  });

  test('halt and resume engage and lift the switch the hub reports and obeys', async () => {
    assert.equal((await runEngineCommand(['halt', 'disk', 'is', 'full'], env)).code, 0);
    const halted = await first.link.ask('governance.read');
    assert.equal(halted.payload.halt.halted, true);
    assert.equal(halted.payload.halt.reason, 'disk is full');
    const refusedChat = await first.link.chat({ messages: [{ role: 'user', content: 'apples?' }] });
    assert.equal(refusedChat.ok, false);
    assert.equal(refusedChat.error.code, 'halted');

    assert.equal((await runEngineCommand(['resume'], env)).code, 0);
    assert.equal((await first.link.ask('governance.read')).payload.halt.halted, false);
    assert.equal((await first.link.chat({ messages: [{ role: 'user', content: 'apples?' }] })).ok, true);
  });

  test('approvals are read from the approvals file', async () => {
    const approvals = [{ state: 'pending', intent: 'write outside notes/', rule: 'write_scope', requestedAt: 5 }];
    writeFileSync(join(stateDir, 'approvals.json'), JSON.stringify({ approvals }));
    const read = await first.link.ask('approvals.list');
    assert.deepEqual(read.payload, { approvals });
  });

  test('a question sent while the hub is off the relay is answered once it resumes from its cursor', async () => {
    const hubId = HUB_READY.exec(hub.output().stdout)[1];
    const mark = hub.output().stdout.length;
    // Another socket under the hub's device id takes its place on the relay
    // (and takes it back each time the hub returns) until the question has
    // reached it, so the hub can only get the question by resuming.
    const slot = `${relay.url.replace('http:', 'ws:')}/relay/${relay.accountId}?device=${hubId}&role=hub&token=${relay.token}`;
    let held = false;
    const questionHeld = new Promise((resolve) => {
      const dial = () => {
        const ws = new WebSocket(slot);
        ws.on('message', (raw) => {
          if (JSON.parse(String(raw)).type !== 'data') return;
          held = true;
          ws.close();
          resolve();
        });
        ws.on('close', () => { if (!held) dial(); });
        ws.on('error', () => {});
      };
      dial();
    });
    await hub.waitForOutput(/Relay connection lost/, { from: mark });
    const answer = first.link.ask('vault.read', { path: 'Apples.md' });
    await questionHeld;
    const read = await answer;
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.match(read.payload.content, /crisp/);
  });

  test('the relay restarting: the hub comes back by itself and answers again', async () => {
    const port = new URL(relay.url).port;
    const mark = hub.output().stdout.length;
    await relay.stop();
    await hub.waitForOutput(/Relay connection lost/, { from: mark });
    relay = { ...relay, ...(await startHostedProcess(['--port', port, '--state', relay.stateDir])) };
    await hub.waitForOutput(HUB_READY, { from: mark });
    // The restarted stand-in kept no frames, so both ends hear a gap; the
    // device's question in flight then fails with the continuity sentence.
    const read = () => first.link.ask('vault.read', { path: 'Apples.md' });
    let again = await read();
    if (!again.ok) {
      assert.match(again.error.message, /lost continuity/);
      again = await read();
    }
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.match(hub.output().stderr, /the relay lost frames/);
    assert.match(again.payload.content, /crisp/);
  });

  test('the hub stopped: questions end in "timeout" or "disconnected", and it answers once back', async () => {
    const quick = await connectDevice({ relayUrl: relay.url, session: first.session, timeoutMs: 1_500 });
    first.link.close();
    await quick.waitForStatus(STATUS.READY);
    await hub.stop();
    await quick.waitForStatus(STATUS.WAITING);
    const unanswered = await quick.link.ask('vault.list');
    assert.equal(unanswered.ok, false);
    assert.ok(['timeout', 'disconnected'].includes(unanswered.error.code), unanswered.error.code);

    hub = await startHubProcess({ vault, stateDir, relayUrl: relay.url, env: hubEnv({ stateDir }) });
    await quick.waitForStatus(STATUS.READY);
    const answered = await quick.link.ask('vault.list');
    quick.link.close();
    assert.equal(answered.ok, true, JSON.stringify(answered));
    assert.equal(pairedDevices(stateDir).length, 2);
  });
});

describe('the engine serving the page and being the hub at once', () => {
  test('serve-app with --relay answers the page and a paired device', async () => {
    const relay = await startRelayWithAccount();
    const stateDir = makeHubStateDir();
    const env = hubEnv({ stateDir, accountId: relay.accountId, token: relay.token });
    const engine = await startEngineProcess(['serve-app', '--port', '0', '--vault', makeVault(), '--relay', relay.url], { env, ready: /^KELVRA_APP_TOKEN=/m });
    let device;
    try {
      const port = /^KELVRA_APP_PORT=(\d+)$/m.exec(engine.output().stdout)[1];
      const ping = await fetch(`http://127.0.0.1:${port}/api/ping`);
      assert.equal(ping.status, 200);
      device = await connectDevice({ relayUrl: relay.url, ...(await pairCommand(env)) });
      await device.waitForStatus(STATUS.READY);
      const listed = await device.link.ask('vault.list');
      assert.equal(listed.ok, true, JSON.stringify(listed));
      assert.equal(listed.payload.total, 2);
    } finally {
      device?.link.close();
      await engine.stop();
      await relay.stop();
    }
  });

  const commandCases = [
    { name: 'a relay address that would carry the token in the clear', args: ['hub', '--relay', 'http://relay.example'], account: true, code: 1, says: /Refusing an unencrypted relay address/ },
    { name: 'no relay address', args: ['hub'], account: true, code: 2, says: /No relay address: pass --relay URL or set KELVRA_RELAY_URL\./ },
    { name: 'a hub with no account', args: ['hub', '--relay', 'ws://127.0.0.1:9'], account: false, code: 1, says: /This hub has no account yet/ },
    { name: 'a pairing code with no account', args: ['hub', 'pair'], account: false, code: 1, says: /This hub has no account yet/ },
  ];
  for (const c of commandCases) {
    test(`the hub command refuses ${c.name}`, async () => {
      const account = c.account ? { accountId: 'acct_x', token: 't' } : {};
      const env = { ...hubEnv({ stateDir: makeHubStateDir(), ...account }), KELVRA_RELAY_URL: '' };
      const vault = c.args[1] === 'pair' ? [] : ['--vault', makeVault()];
      const run = await runEngineCommand([...c.args, ...vault], env);
      assert.equal(run.code, c.code, run.stderr);
      assert.match(run.stderr, c.says);
      assert.equal(run.stdout, '');
    });
  }
});

test('a hub whose list of paired devices cannot be read refuses with a reason instead of going silent', async () => {
  const relay = await startRelayWithAccount();
  const stateDir = makeHubStateDir();
  writeFileSync(join(stateDir, 'hub-devices.json'), '{"devices": [');
  const env = hubEnv({ stateDir, accountId: relay.accountId, token: relay.token });
  const hub = await startHubProcess({ vault: makeVault(), stateDir, relayUrl: relay.url, env });
  let device;
  try {
    device = await connectDevice({ relayUrl: relay.url, ...(await pairCommand(env)) });
    await device.waitForStatus(STATUS.READY);
    const refused = await device.link.ask('vault.list');
    assert.equal(refused.ok, false);
    assert.equal(refused.error.code, 'hub-error');
    assert.match(refused.error.message, /could not check this device against its pairings/);
  } finally {
    device?.link.close();
    await hub.stop();
    await relay.stop();
  }
});

test('a second hub on the same state folder is refused while the first runs', async () => {
  const stateDir = makeHubStateDir();
  const env = { ...hubEnv({ stateDir, accountId: 'acct_x', token: 't' }), KELVRA_RELAY_URL: '' };
  // No relay listens there: the first hub keeps trying, which is enough.
  const firstHub = await startEngineProcess(['hub', '--vault', makeVault(), '--relay', 'ws://127.0.0.1:9'], { env, ready: /Relay connection lost/ });
  try {
    const second = await runEngineCommand(['hub', '--vault', makeVault(), '--relay', 'ws://127.0.0.1:9'], env);
    assert.equal(second.code, 1);
    assert.match(second.stderr, new RegExp(`Another Kelvra hub \\(process ${firstHub.child.pid}\\)`));
  } finally {
    await firstHub.stop();
  }
  const after = await startEngineProcess(['hub', '--vault', makeVault(), '--relay', 'ws://127.0.0.1:9'], { env, ready: /Relay connection lost/ });
  await after.stop();
});
