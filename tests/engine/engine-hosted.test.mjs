// The engine's account and bug routes against a real hosted stand-in on a
// free port: the credential stays in the engine's state folder and never
// reaches the page; not configured, unreachable and silent services each
// get a sentence, never a hang.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { createHostedForwarder, readHostedBase } from '../../engine/lib/hosted-forward.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { linkToken, startHostedApi } from '../support/hosted.mjs';
import { request } from './http.mjs';

let hosted;
let vault;
let stateDir;
let engine;
before(async () => {
  hosted = await startHostedApi();
  vault = makeVault({ 'a.md': '# A\n' });
  stateDir = mkdtempSync(join(tmpdir(), 'kelvra-engine-state-'));
  engine = await startEngine({ vault: vault.dir, args: ['--hosted', hosted.base], env: { KELVRA_STATE_DIR: stateDir } });
});
after(async () => {
  await engine?.stop();
  await hosted?.close();
  vault?.cleanup();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
});

const post = (path, body) => request(engine, path, { method: 'POST', body });
const credentialFile = () => join(stateDir, 'hosted-account.json');
const held = () => {
  try {
    return JSON.parse(readFileSync(credentialFile(), 'utf8'));
  } catch {
    return null;
  }
};

test('log in through the engine: the page gets the facts, the machine keeps the token (0600, outside the vault)', async () => {
  const account = await hosted.makeAccount();
  const res = await post('/api/auth/login', { email: account.email, password: account.password });
  assert.equal(res.status, 200);
  assert.deepEqual(res.json.account, { email: account.email, verified: true });
  assert.equal(res.json.token, undefined);
  const kept = held();
  assert.equal(typeof kept.token, 'string');
  assert.ok(!res.text.includes(kept.token));
  assert.equal(statSync(credentialFile()).mode & 0o777, 0o600);
  assert.equal(statSync(stateDir).mode & 0o077, 0);
  assert.ok(!credentialFile().startsWith(vault.dir));

  const facts = await request(engine, '/api/account');
  assert.deepEqual(facts.json, { loggedIn: true, email: account.email, verified: true });
  assert.ok(!facts.text.includes(kept.token));

  const out = await post('/api/account/signout', {});
  assert.equal(out.status, 200);
  assert.equal(held(), null);
  assert.equal((await request(engine, '/api/account')).json.loggedIn, false);
  assert.equal(await hosted.accounts.accountOf(kept.token), null, 'the service forgot the session too');
});

test('a wrong password is the service\'s sentence, and nothing is kept', async () => {
  const account = await hosted.makeAccount();
  const res = await post('/api/auth/login', { email: account.email, password: 'not it at all' });
  assert.equal(res.status, 401);
  assert.match(res.json.error, /do not match/);
  assert.equal(held(), null);
});

test('register, confirm by link and resend through the engine; the account row follows', async () => {
  const email = `engine${Date.now()}@example.com`;
  const made = await post('/api/auth/register', { email, password: 'long enough' });
  assert.equal(made.status, 200);
  assert.equal(made.json.token, undefined);
  assert.deepEqual((await request(engine, '/api/account')).json, { loggedIn: true, email, verified: false });
  assert.equal((await post('/api/auth/verify-resend', {})).status, 200);
  const verified = await post('/api/auth/verify', { token: linkToken(hosted.lettersTo(email), 'verify') });
  assert.equal(verified.status, 200);
  assert.deepEqual((await request(engine, '/api/account')).json, { loggedIn: true, email, verified: true });
  await post('/api/account/signout', {});
});

test('a reset through the engine signs the old session out and keeps the fresh one on the machine', async () => {
  const account = await hosted.makeAccount();
  await post('/api/auth/login', { email: account.email, password: account.password });
  const before = held().token;
  assert.equal((await post('/api/auth/reset-request', { email: account.email })).status, 200);
  const done = await post('/api/auth/reset-confirm', { token: linkToken(hosted.lettersTo(account.email), 'reset'), newPassword: 'a new password' });
  assert.equal(done.status, 200);
  assert.equal(done.json.sessionsRevoked, 2);
  assert.equal(done.json.token, undefined);
  assert.notEqual(held().token, before);
  assert.equal((await request(engine, '/api/account')).json.loggedIn, true);
  await post('/api/account/signout', {});
});

test('a session the service revoked elsewhere signs this machine out', async () => {
  const account = await hosted.makeAccount();
  await post('/api/auth/login', { email: account.email, password: account.password });
  await hosted.accounts.signOut(held().token);
  assert.equal((await request(engine, '/api/account')).json.loggedIn, false);
  assert.equal(held(), null);
});

test('a bug report is forwarded as it came, after the token check', async () => {
  const form = new FormData();
  form.append('platform', 'desktop');
  form.append('rating', '2');
  form.append('summary', 'From the engine.');
  form.append('meta', JSON.stringify({ url: 'http://127.0.0.1/', userAgent: 'Test' }));
  form.append('screenshot', new Blob([Buffer.from('png bytes')], { type: 'image/png' }), 'shot.png');
  const send = (headers) => fetch(`${engine.url}api/bugs`, { method: 'POST', body: form, headers }).then(async (res) => ({ status: res.status, json: await res.json() }));
  assert.equal((await send({})).status, 401);
  const res = await send({ 'x-kelvra-token': engine.token });
  assert.equal(res.status, 200);
  const report = JSON.parse(readFileSync(join(hosted.stateDir, 'bugs', res.json.id, 'report.json'), 'utf8'));
  assert.equal(report.summary, 'From the engine.');
  assert.equal(readFileSync(join(hosted.stateDir, 'bugs', res.json.id, 'screenshot.png'), 'utf8'), 'png bytes');
  const big = new FormData();
  for (const [name, value] of form) if (name !== 'screenshot') big.append(name, value);
  big.append('screenshot', new Blob([Buffer.alloc(2 * 1024 * 1024 + 1)], { type: 'image/png' }), 'big.png');
  const refused = await fetch(`${engine.url}api/bugs`, { method: 'POST', body: big, headers: { 'x-kelvra-token': engine.token } });
  assert.equal(refused.status, 413);
  assert.match((await refused.json()).error, /over 2 MB/);
});

test('the engine refuses a hosted address it would send credentials to in the clear', () => {
  const rows = [
    { flag: null, env: {}, want: { ok: true, base: null } },
    { flag: null, env: { KELVRA_HOSTED_URL: 'http://127.0.0.1:8787/' }, want: { ok: true, base: 'http://127.0.0.1:8787' } },
    { flag: 'https://api.example.com//', env: { KELVRA_HOSTED_URL: 'http://127.0.0.1:1' }, want: { ok: true, base: 'https://api.example.com' } },
    { flag: 'http://api.example.com', env: {}, error: /https/ },
    { flag: 'ftp://127.0.0.1', env: {}, error: /https/ },
    { flag: 'not a url', env: {}, error: /not an address/ },
  ];
  for (const row of rows) {
    const got = readHostedBase(row);
    if (row.want) assert.deepEqual(got, row.want, row.flag);
    else assert.match(got.error, row.error, row.flag);
  }
});

test('forwarding: not configured is 503, a closed port 502, a silent service 504, a non-JSON answer 502', async () => {
  const silent = createServer(() => {});
  const garbled = createServer((req, res) => res.end('<html>'));
  const closed = createServer();
  for (const s of [silent, garbled, closed]) s.listen(0, '127.0.0.1');
  await Promise.all([silent, garbled, closed].map((s) => once(s, 'listening')));
  const closedBase = `http://127.0.0.1:${closed.address().port}`;
  await new Promise((resolve) => closed.close(resolve));
  try {
    const rows = [
      { name: 'not configured', base: null, status: 503, error: /KELVRA_HOSTED_URL/ },
      { name: 'nothing listening', base: closedBase, status: 502, error: /could not be reached/ },
      { name: 'no answer in time', base: `http://127.0.0.1:${silent.address().port}`, timeoutMs: 300, status: 504, error: /did not answer within/ },
      { name: 'not JSON', base: `http://127.0.0.1:${garbled.address().port}`, status: 502, error: /without a JSON body/ },
    ];
    for (const row of rows) {
      const answer = await createHostedForwarder({ base: row.base, timeoutMs: row.timeoutMs }).forward({ path: '/api/auth/login', json: {} });
      assert.equal(answer.status, row.status, row.name);
      assert.match(answer.body.error, row.error, row.name);
    }
  } finally {
    silent.closeAllConnections();
    silent.close();
    garbled.close();
  }
});

test('an engine started without a hosted service says so on every account route, and sign-out still works', async () => {
  const lonely = await startEngine({ vault: vault.dir, env: { KELVRA_STATE_DIR: stateDir, KELVRA_HOSTED_URL: '' } });
  try {
    for (const [method, path] of [['GET', '/api/account'], ['POST', '/api/auth/login'], ['POST', '/api/auth/reset-request'], ['POST', '/api/bugs']]) {
      const res = await request(lonely, path, { method, body: method === 'POST' ? {} : undefined });
      assert.equal(res.status, 503, path);
      assert.match(res.json.error, /no hosted service configured/, path);
    }
    assert.equal((await request(lonely, '/api/account/signout', { method: 'POST', body: {} })).status, 200);
  } finally {
    await lonely.stop();
  }
});
