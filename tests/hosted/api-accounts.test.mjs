// The account routes against the real API server: register, log in, the
// reset and verify links (one use, expiring), the uniform reset answer, the
// sessions a reset revokes, and the per-address login limit.
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { api, linkToken, makeStateDir, startHostedApi } from '../support/hosted.mjs';

let hosted;
before(async () => {
  hosted = await startHostedApi({ limits: { login: { limit: 4, windowMs: 60_000 }, recovery: { limit: 3, windowMs: 60_000 } } });
});
after(() => hosted?.close());

const post = (path, body, token) => api(hosted.base, path, { method: 'POST', body, token });
const fresh = () => `u${Math.random().toString(36).slice(2)}@example.com`;

test('register makes an unverified account, a session that works, and a confirmation letter', async () => {
  const email = fresh();
  const res = await post('/api/auth/register', { email: ` ${email.toUpperCase()} `, password: 'long enough' });
  assert.equal(res.status, 200);
  assert.deepEqual(res.json.account, { email, verified: false });
  assert.equal(typeof res.json.token, 'string');
  assert.equal(res.json.account.passwordHash, undefined);
  const me = await api(hosted.base, '/api/account', { token: res.json.token });
  assert.deepEqual(me.json, { loggedIn: true, email, verified: false });
  const letters = hosted.lettersTo(email);
  assert.equal(letters.length, 1);
  assert.match(letters[0], /\?verify=/);
  const letterFile = join(hosted.stateDir, 'outbox');
  assert.equal(statSync(letterFile).mode & 0o077, 0);
});

test('the password is stored as a salted scrypt hash, never as given', async () => {
  const a = await hosted.makeAccount({ password: 'same password' });
  const b = await hosted.makeAccount({ password: 'same password' });
  const state = readFileSync(join(hosted.stateDir, 'state.json'), 'utf8');
  assert.ok(!state.includes('same password'));
  assert.ok(!state.includes(a.token), 'keys are kept as digests');
  const { accounts } = JSON.parse(state);
  assert.match(accounts[a.id].passwordHash, /^scrypt\$/);
  assert.notEqual(accounts[a.id].passwordHash, accounts[b.id].passwordHash);
});

const registerRefusals = [
  { name: 'a short password', body: { email: 'x@example.com', password: 'short' }, status: 400 },
  { name: 'no address', body: { password: 'long enough' }, status: 400 },
  { name: 'not an address', body: { email: 'nobody', password: 'long enough' }, status: 400 },
  { name: 'an address as a list', body: { email: ['a@b.co'], password: 'long enough' }, status: 400 },
  { name: 'malformed JSON', body: '{"email":', status: 400 },
];
for (const c of registerRefusals) {
  test(`register refuses ${c.name} and creates nothing`, async () => {
    const before = readState();
    const res = typeof c.body === 'string'
      ? await api(hosted.base, '/api/auth/register', { method: 'POST', body: c.body, headers: { 'content-type': 'application/json' } })
      : await post('/api/auth/register', c.body);
    assert.equal(res.status, c.status);
    assert.equal(typeof res.json.error, 'string');
    assert.deepEqual(Object.keys(readState().accounts), Object.keys(before.accounts));
  });
}

test('registering an address twice is refused', async () => {
  const email = fresh();
  assert.equal((await post('/api/auth/register', { email, password: 'long enough' })).status, 200);
  const again = await post('/api/auth/register', { email, password: 'other password' });
  assert.equal(again.status, 409);
  assert.equal(typeof again.json.error, 'string');
});

test('login: the right password gives a session; a wrong one and an unknown address get the same sentence', async () => {
  const account = await hosted.makeAccount();
  const ok = await post('/api/auth/login', { email: account.email, password: account.password });
  assert.equal(ok.status, 200);
  assert.deepEqual(ok.json.account, { email: account.email, verified: true });
  const wrong = await post('/api/auth/login', { email: account.email, password: 'not the password' });
  const unknown = await post('/api/auth/login', { email: fresh(), password: 'not the password' });
  assert.equal(wrong.status, 401);
  assert.equal(unknown.status, 401);
  assert.equal(wrong.json.error, unknown.json.error);
  assert.equal(wrong.json.token, undefined);
});

test('login attempts are limited per address, whatever the case of it', async () => {
  const account = await hosted.makeAccount();
  const statuses = [];
  for (const email of [account.email, account.email.toUpperCase(), account.email, ` ${account.email}`, account.email]) {
    statuses.push((await post('/api/auth/login', { email, password: 'guess' })).status);
  }
  assert.deepEqual(statuses, [401, 401, 401, 401, 429]);
  const limited = await post('/api/auth/login', { email: account.email, password: account.password });
  assert.equal(limited.status, 429, 'the limit holds even for the right password');
  assert.ok(Number(limited.headers.get('retry-after')) >= 1);
  const other = await hosted.makeAccount();
  assert.equal((await post('/api/auth/login', { email: other.email, password: other.password })).status, 200);
});

test('reset request answers the same for a known and an unknown address; only the known one gets a letter', async () => {
  const account = await hosted.makeAccount();
  const stranger = fresh();
  const known = await post('/api/auth/reset-request', { email: account.email });
  const unknown = await post('/api/auth/reset-request', { email: stranger });
  assert.equal(known.status, 200);
  assert.deepEqual(known.json, unknown.json);
  assert.equal(hosted.lettersTo(account.email).length, 1);
  assert.equal(hosted.lettersTo(stranger).length, 0);
});

test('a reset revokes every session of the account, says how many, and its link works once', async () => {
  const account = await hosted.makeAccount();
  const sessions = [];
  for (let i = 0; i < 2; i += 1) sessions.push((await post('/api/auth/login', { email: account.email, password: account.password })).json.token);
  await post('/api/auth/reset-request', { email: account.email });
  const token = linkToken(hosted.lettersTo(account.email), 'reset');

  const weak = await post('/api/auth/reset-confirm', { token, newPassword: 'short' });
  assert.equal(weak.status, 400, 'a weak password does not spend the link');
  const done = await post('/api/auth/reset-confirm', { token, newPassword: 'a brand new one' });
  assert.equal(done.status, 200);
  assert.equal(done.json.sessionsRevoked, 3, 'two log-ins and the account key');
  assert.equal(typeof done.json.token, 'string');
  for (const old of [...sessions, account.token]) assert.equal((await api(hosted.base, '/api/account', { token: old })).status, 401);
  assert.equal((await api(hosted.base, '/api/account', { token: done.json.token })).status, 200);

  const again = await post('/api/auth/reset-confirm', { token, newPassword: 'yet another one' });
  assert.equal(again.status, 400);
  assert.match(again.json.error, /no longer valid/);
  assert.equal((await post('/api/auth/login', { email: account.email, password: 'a brand new one' })).status, 200);
  assert.equal((await post('/api/auth/login', { email: account.email, password: account.password })).status, 401);
});

test('an expired reset link is refused and changes nothing', async () => {
  const account = await hosted.makeAccount();
  await post('/api/auth/reset-request', { email: account.email });
  const token = linkToken(hosted.lettersTo(account.email), 'reset');
  // Age the link in the state file, as 31 minutes would.
  await hosted.store.update((state) => {
    for (const link of Object.values(state.links)) if (link.accountId === account.id) link.expiresAt = Date.now() - 1;
    return { state };
  });
  const res = await post('/api/auth/reset-confirm', { token, newPassword: 'a brand new one' });
  assert.equal(res.status, 400);
  assert.equal((await post('/api/auth/login', { email: account.email, password: account.password })).status, 200);
});

test('verify: the link confirms the address once; a reset link cannot be used to verify', async () => {
  const email = fresh();
  const session = (await post('/api/auth/register', { email, password: 'long enough' })).json.token;
  const token = linkToken(hosted.lettersTo(email), 'verify');
  const done = await post('/api/auth/verify', { token });
  assert.equal(done.status, 200);
  assert.deepEqual(done.json.account, { email, verified: true });
  assert.equal((await post('/api/auth/verify', { token })).status, 400);
  assert.deepEqual((await api(hosted.base, '/api/account', { token: session })).json, { loggedIn: true, email, verified: true });

  await post('/api/auth/reset-request', { email });
  const reset = linkToken(hosted.lettersTo(email), 'reset');
  assert.equal((await post('/api/auth/verify', { token: reset })).status, 400);
  assert.equal((await post('/api/auth/reset-confirm', { token: reset, newPassword: 'long enough 2' })).status, 400, 'the misused link is spent');
});

test('verify-resend needs a session and sends a new letter while the address is unconfirmed', async () => {
  const email = fresh();
  const session = (await post('/api/auth/register', { email, password: 'long enough' })).json.token;
  assert.equal((await post('/api/auth/verify-resend', {})).status, 401);
  const res = await post('/api/auth/verify-resend', {}, session);
  assert.equal(res.status, 200);
  assert.equal(typeof res.json.message, 'string');
  assert.equal(hosted.lettersTo(email).length, 2);
});

test('sign-out ends that session only', async () => {
  const account = await hosted.makeAccount();
  const a = (await post('/api/auth/login', { email: account.email, password: account.password })).json.token;
  const b = (await post('/api/auth/login', { email: account.email, password: account.password })).json.token;
  assert.equal((await post('/api/account/signout', {}, a)).status, 200);
  assert.equal((await api(hosted.base, '/api/account', { token: a })).status, 401);
  assert.equal((await api(hosted.base, '/api/account', { token: b })).status, 200);
});

const linkRefusals = [
  { name: 'an empty token', body: { token: '' } },
  { name: 'no token', body: {} },
  { name: 'a token that is an object', body: { token: { $ne: null } } },
  { name: 'a path trick', body: { token: '../state.json' } },
];
for (const c of linkRefusals) {
  test(`verify and reset-confirm refuse ${c.name} and change nothing`, async () => {
    const before = readFileSync(join(hosted.stateDir, 'state.json'), 'utf8');
    assert.equal((await post('/api/auth/verify', c.body)).status, 400);
    assert.equal((await post('/api/auth/reset-confirm', { ...c.body, newPassword: 'long enough' })).status, 400);
    assert.equal(readFileSync(join(hosted.stateDir, 'state.json'), 'utf8'), before);
  });
}

function readState() {
  return JSON.parse(readFileSync(join(hosted.stateDir, 'state.json'), 'utf8'));
}

test('a new password kills every other reset letter of the account', async () => {
  const account = await hosted.makeAccount();
  await post('/api/auth/reset-request', { email: account.email });
  const first = linkToken(hosted.lettersTo(account.email), 'reset');
  await post('/api/auth/reset-request', { email: account.email });
  const second = linkToken(hosted.lettersTo(account.email), 'reset');
  assert.notEqual(first, second);
  assert.equal((await post('/api/auth/reset-confirm', { token: second, newPassword: 'a brand new one' })).status, 200);
  const stale = await post('/api/auth/reset-confirm', { token: first, newPassword: 'someone else again' });
  assert.equal(stale.status, 400);
  assert.equal((await post('/api/auth/login', { email: account.email, password: 'a brand new one' })).status, 200);
});

test('when no letter can be written the answers do not change: the reset answer stays uniform and a new account is still made', async () => {
  const stateDir = makeStateDir();
  // A file where the outbox folder should be: every letter fails to be written.
  writeFileSync(join(stateDir, 'outbox'), '');
  const broken = await startHostedApi({ stateDir });
  try {
    const account = await broken.makeAccount();
    const ask = (email) => api(broken.base, '/api/auth/reset-request', { method: 'POST', body: { email } });
    const known = await ask(account.email);
    const unknown = await ask(fresh());
    assert.equal(known.status, 200);
    assert.deepEqual(known.json, unknown.json);
    const made = await api(broken.base, '/api/auth/register', { method: 'POST', body: { email: fresh(), password: 'long enough' } });
    assert.equal(made.status, 200);
    assert.equal((await api(broken.base, '/api/account', { token: made.json.token })).json.verified, false);
  } finally {
    await broken.close();
  }
});
