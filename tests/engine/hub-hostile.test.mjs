// The hub against a relay of the test's own that misbehaves: one that puts
// its own key in place of the device's (and reads everything it forwards),
// and one that alters a sealed frame on its way.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHostileRelay } from '../support/hostile-relay.mjs';
import { STATUS, connectDevice, hubEnv, makeHubStateDir, pairCommand, startHubProcess } from '../support/hub.mjs';

const SECRET_LINE = 'The safe combination is 31-4-15.';

async function hubBehind(relay) {
  const vault = mkdtempSync(join(tmpdir(), 'kelvra-hub-vault-'));
  writeFileSync(join(vault, 'Safe.md'), `# Safe\n\n${SECRET_LINE}\n`);
  const stateDir = makeHubStateDir();
  const env = hubEnv({ stateDir, accountId: 'acct_hostile', token: 'token-hostile' });
  const hub = await startHubProcess({ vault, stateDir, relayUrl: relay.url, env });
  return { hub, stateDir, env };
}

test('a relay that swaps the device\'s key is refused "pairing-rejected" and no note crosses', async () => {
  const relay = await startHostileRelay({ mode: 'swap' });
  const { hub, stateDir, env } = await hubBehind(relay);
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
    await hub.stop();
    await relay.close();
  }
});

test('a sealed frame altered on its way is dropped; the next one is answered', async () => {
  const relay = await startHostileRelay();
  const { hub, env } = await hubBehind(relay);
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
    await hub.stop();
    await relay.close();
  }
});
