// The hub against a relay of the test's own that misbehaves: one that puts
// its own key in place of the device's (and reads everything it forwards),
// and one that alters a sealed frame on its way.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHostileRelay } from '../support/hostile-relay.mjs';
import { STATUS, connectDevice, pairCommand, startHubBehind } from '../support/hub.mjs';

const SECRET_LINE = 'The safe combination is 31-4-15.';

const hubBehind = (relay) => startHubBehind(relay.url, { 'Safe.md': `# Safe\n\n${SECRET_LINE}\n` });

test('a relay that swaps the device\'s key is refused "pairing-rejected" and no note crosses', async () => {
  const relay = await startHostileRelay({ mode: 'swap' });
  const behind = await hubBehind(relay);
  const { hub, stateDir, env } = behind;
  let device;
  try {
    device = await connectDevice({ relayUrl: relay.url, ...(await pairCommand(env)), timeoutMs: 5_000 });
    await device.waitForStatus(STATUS.READY);
    const asks = [['vault.read', { path: 'Safe.md' }], ['vault.list', {}], ['chat', { messages: [{ role: 'user', content: 'combination?' }] }]];
    for (const [op, payload] of asks) {
      const answer = await device.link.ask(op, payload);
      assert.equal(answer.ok, false, op);
      assert.equal(answer.error.code, op === 'vault.read' ? 'pairing-rejected' : 'unpaired', op);
    }
    const fromHub = relay.seen.filter((s) => s.from.startsWith('hub-')).map((s) => s.plaintext);
    assert.equal(fromHub.length, asks.length, 'the relay did read the hub\'s replies');
    for (const text of fromHub) {
      assert.doesNotMatch(text, /combination|Safe\.md|31-4-15/);
      assert.equal(JSON.parse(text).ok, false);
    }
    assert.equal(existsSync(join(stateDir, 'hub-devices.json')), false, 'nothing was paired');
    assert.equal(existsSync(join(stateDir, 'pairing-code.json')), true, 'the code is still waiting for its rightful device');
  } finally {
    device?.link.close();
    await behind.stop();
    await relay.close();
  }
});

test('a sealed frame altered on its way is dropped; the next one is answered', async () => {
  const relay = await startHostileRelay();
  const behind = await hubBehind(relay);
  const { hub, env } = behind;
  let device;
  try {
    device = await connectDevice({ relayUrl: relay.url, ...(await pairCommand(env)), timeoutMs: 2_000 });
    await device.waitForStatus(STATUS.READY);
    assert.equal((await device.link.ask('ping')).ok, true);

    relay.tamper = true;
    const altered = await device.link.ask('vault.read', { path: 'Safe.md' });
    assert.equal(altered.ok, false);
    assert.equal(altered.error.code, 'timeout');
    await hub.waitForOutput(/dropped frame \d+ from web-/, { stream: 'stderr' });

    relay.tamper = false;
    const clean = await device.link.ask('vault.read', { path: 'Safe.md' });
    assert.equal(clean.ok, true, JSON.stringify(clean));
    assert.match(clean.payload.content, /31-4-15/);
  } finally {
    device?.link.close();
    await behind.stop();
    await relay.close();
  }
});
