// Provider keys through the engine into a real keychain (gnome-keyring's
// Secret Service in a private D-Bus session): stored, listed without the
// key, deleted; no keychain means a sentence and nothing stored anywhere.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeVault, startEngine } from '../support/engine.mjs';
import { startKeychain } from '../support/keychain.mjs';
import { request } from './http.mjs';

const KEY = 'sk-test-0123456789abcdef';

let keychain;
let vault;
let stateDir;
let engine;
before(async () => {
  keychain = await startKeychain();
  vault = makeVault({});
  stateDir = mkdtempSync(join(tmpdir(), 'kelvra-engine-state-'));
  engine = await startEngine({ vault: vault.dir, env: { ...keychain.env, KELVRA_STATE_DIR: stateDir } });
});
after(async () => {
  await engine?.stop();
  await keychain?.stop();
  vault?.cleanup();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

const providers = async (target = engine) => (await request(target, '/api/models')).json.providers;
const connected = async (id) => (await providers()).find((p) => p.id === id).connected;
// What the keychain itself holds, asked the way any other program would.
const inKeychain = (provider) => {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'kelvra-desktop', 'provider', provider], { env: { ...process.env, ...keychain.env } }).toString();
  } catch {
    return null;
  }
};

test('a key goes into the keychain, the list says connected and never carries it, and delete removes it', async () => {
  assert.equal(await connected('openai'), false);
  const add = await request(engine, '/api/models/connect', { method: 'POST', body: { provider: 'openai', apiKey: ` ${KEY} ` } });
  assert.equal(add.status, 200);
  assert.ok(!add.text.includes(KEY));
  assert.equal(inKeychain('openai'), KEY);
  const list = await request(engine, '/api/models');
  assert.equal(list.json.providers.find((p) => p.id === 'openai').connected, true);
  assert.equal(list.json.providers.find((p) => p.id === 'anthropic').connected, false);
  assert.ok(!list.text.includes(KEY));
  assert.deepEqual(readdirSync(stateDir), [], 'no copy of the key in a file of ours');
  assert.ok(!engine.output().stderr.includes(KEY) && !engine.output().stdout.includes(KEY));

  const del = await request(engine, '/api/models/connect?provider=openai', { method: 'DELETE' });
  assert.equal(del.status, 200);
  assert.equal(inKeychain('openai'), null);
  assert.equal(await connected('openai'), false);
});

const refusals = [
  { name: 'an unknown provider', method: 'POST', path: '/api/models/connect', body: { provider: 'nobody', apiKey: KEY } },
  { name: 'a provider id with a path in it', method: 'POST', path: '/api/models/connect', body: { provider: '../openai', apiKey: KEY } },
  { name: 'an empty key', method: 'POST', path: '/api/models/connect', body: { provider: 'openai', apiKey: '   ' } },
  { name: 'a key with a line break', method: 'POST', path: '/api/models/connect', body: { provider: 'openai', apiKey: 'sk-a\nprovider evil' } },
  { name: 'a key that is not text', method: 'POST', path: '/api/models/connect', body: { provider: 'openai', apiKey: 42 } },
  { name: 'malformed JSON', method: 'POST', path: '/api/models/connect', body: '{"provider":' },
  { name: 'a delete for an unknown provider', method: 'DELETE', path: '/api/models/connect?provider=..%2Fopenai' },
];
for (const c of refusals) {
  test(`connect refuses ${c.name} with 400 and stores nothing`, async () => {
    const res = await request(engine, c.path, { method: c.method, body: c.body });
    assert.equal(res.status, 400);
    assert.equal(typeof res.json.error, 'string');
    assert.equal(inKeychain('openai'), null);
  });
}

test('with no keychain reachable, adding says so and nothing is stored anywhere', async () => {
  const cut = await startEngine({
    vault: vault.dir,
    env: { KELVRA_STATE_DIR: stateDir, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(stateDir, 'no-bus')}`, DISPLAY: '' },
  });
  try {
    const add = await request(cut, '/api/models/connect', { method: 'POST', body: { provider: 'mistral', apiKey: KEY } });
    assert.equal(add.status, 503);
    assert.match(add.json.error, /keychain could not be reached, so the key was not stored/);
    const list = await request(cut, '/api/models');
    assert.equal(list.status, 503);
    assert.ok(list.json.providers.every((p) => p.connected === false));
    assert.deepEqual(readdirSync(stateDir), []);
    assert.equal(inKeychain('mistral'), null);
    assert.ok(!cut.output().stderr.includes(KEY));
  } finally {
    await cut.stop();
  }
});
