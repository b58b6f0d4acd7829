// `kelvra detect` against real servers on free loopback ports standing in for
// the model runtimes, and `kelvra connect` putting a piped key into a real
// private keychain, with the key on no command line and in no output.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { connectProvider, detectReport, detectRuntimes, RUNTIMES } from '../../engine/lib/model-commands.mjs';
import { ENGINE_SCRIPT } from '../support/engine.mjs';
import { startKeychain } from '../support/keychain.mjs';

const KEY = 'sk-or-test-0123456789';

function serve(handler) {
  const server = createServer(handler);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  })));
}
const json = (body, status = 200) => (req, res) => res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(body));

let servers;
let keychain;
before(async () => {
  servers = {
    ollama: await serve(json({ models: [{ name: 'llama3:8b' }, { name: 'qwen2:0.5b' }] })),
    empty: await serve(json({ models: [] })),
    lmstudio: await serve(json({ data: [{ id: 'phi-3-mini' }] })),
    stranger: await serve(json({ hello: 'world' })),
    refusing: await serve(json({ error: 'no' }, 500)),
  };
  const closed = await serve(() => {});
  await closed.close();
  servers.closed = closed;
  keychain = await startKeychain();
});
after(async () => {
  for (const s of Object.values(servers ?? {})) await s.close().catch(() => {});
  await keychain?.stop();
});

const ollamaAt = (name) => ({ ...RUNTIMES[0], origin: servers[name].origin });
const lmstudioAt = (name) => ({ ...RUNTIMES[1], origin: servers[name].origin });

test('detect names what answers as each runtime, and why the rest did not', async () => {
  const cases = [
    { name: 'ollama with models', runtime: () => ollamaAt('ollama'), up: true, models: ['llama3:8b', 'qwen2:0.5b'] },
    { name: 'ollama with none pulled', runtime: () => ollamaAt('empty'), up: true, models: [] },
    { name: 'lm studio', runtime: () => lmstudioAt('lmstudio'), up: true, models: ['phi-3-mini'] },
    { name: 'something else on the port', runtime: () => ollamaAt('stranger'), up: false, reason: /^something answered, but not as Ollama \(HTTP 200\)$/ },
    { name: 'a runtime that fails', runtime: () => lmstudioAt('refusing'), up: false, reason: /^something answered, but not as LM Studio \(HTTP 500\)$/ },
    { name: 'a closed port', runtime: () => ollamaAt('closed'), up: false, reason: /^nothing answered \(ECONNREFUSED\)$/ },
  ];
  for (const c of cases) {
    const [found] = await detectRuntimes({ runtimes: [c.runtime()] });
    assert.equal(found.up, c.up, c.name);
    if (c.models) assert.deepEqual(found.models, c.models, c.name);
    if (c.reason) assert.match(found.reason, c.reason, c.name);
  }
});

test('the detect report says what runs, and what to do when nothing does', async () => {
  const some = detectReport(await detectRuntimes({ runtimes: [ollamaAt('ollama'), lmstudioAt('closed')] }));
  assert.equal(some.code, 0);
  assert.match(some.out, /^Ollama at http:\/\/127\.0\.0\.1:\d+: running, with llama3:8b, qwen2:0\.5b\.$/m);
  assert.match(some.out, /^LM Studio at .*: nothing answered/m);
  assert.match(some.out, /nothing leaves this machine\.$/);
  const none = detectReport(await detectRuntimes({ runtimes: [ollamaAt('closed')] }));
  assert.match(none.out, /^No model is running on this machine\. Start Ollama or LM Studio, then run kelvra detect again\.$/m);
});

test('connect refuses what it cannot store and says so', async () => {
  const stored = [];
  const keychainOf = (outcome) => ({ store: async (id, key) => { stored.push([id, key]); return outcome; } });
  const cases = [
    { name: 'an unknown provider', id: 'nope', typed: KEY, code: 2, out: /^Kelvra does not know the provider "nope"\. Choose one of .*openrouter/ },
    { name: 'nothing typed', id: 'openai', typed: '   ', code: 1, out: /^No key was given, so nothing was stored\. Make one at https:\/\/platform\.openai\.com\/api-keys\.$/ },
    { name: 'a keychain that refuses', id: 'openai', typed: KEY, keychain: { ok: false, error: 'The keychain is locked.' }, code: 1, out: /^The keychain is locked\.$/, stored: ['openai', KEY] },
    { name: 'a stored key', id: 'openrouter', typed: ` ${KEY} `, keychain: { ok: true }, code: 0, out: /^Your OpenRouter key is in this computer's keychain\./, stored: ['openrouter', KEY] },
  ];
  for (const c of cases) {
    stored.length = 0;
    const got = await connectProvider(c.id, { keychain: keychainOf(c.keychain ?? { ok: true }), readKey: async () => c.typed });
    assert.equal(got.code, c.code, c.name);
    assert.match(got.out, c.out, c.name);
    assert.deepEqual(stored, c.stored ? [c.stored] : [], c.name);
    assert.ok(!got.out.includes(KEY), `${c.name}: the key is never said back`);
  }
});

function runConnect(provider, input) {
  return new Promise((resolve) => {
    const child = execFile(process.execPath, [ENGINE_SCRIPT, 'connect', provider], {
      env: { ...process.env, ...keychain.env }, encoding: 'utf8', timeout: 15_000,
    }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
    child.stdin.end(input);
  });
}

test('kelvra connect reads the key from standard input into the keychain', async () => {
  const run = await runConnect('openrouter', `${KEY}\n`);
  assert.equal(run.code, 0, run.stderr);
  assert.match(run.stdout, /^Your OpenRouter key is in this computer's keychain\./);
  assert.ok(!run.stdout.includes(KEY) && !run.stderr.includes(KEY));
  const held = execFileSync('secret-tool', ['lookup', 'service', 'kelvra-desktop', 'provider', 'openrouter'], { env: { ...process.env, ...keychain.env } }).toString();
  assert.equal(held, KEY);
});
