// The state folder: changes from two stores on one folder (as two processes
// make them) are all kept, a restart keeps accounts and spending, and what
// a crash leaves behind does not stop the next start.
import assert from 'node:assert/strict';
import { readdirSync, writeFileSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { createAccounts } from '../../hosted/lib/accounts.mjs';
import { createOutbox } from '../../hosted/lib/outbox.mjs';
import { openStateStore } from '../../hosted/lib/state-store.mjs';
import { api, makeStateDir, removeDir, startHostedApi } from '../support/hosted.mjs';

async function accountsOn(dir) {
  return createAccounts({ store: await openStateStore(dir), outbox: createOutbox(join(dir, 'outbox')), linkBase: 'https://app.kelvra.test' });
}

test('two stores on one folder charging at once lose no charge and never pass the cap', async () => {
  const dir = makeStateDir();
  try {
    const first = await accountsOn(dir);
    const second = await accountsOn(dir);
    const made = await first.createAccount({ email: 'both@example.com', password: 'long enough', verified: true, capCents: 30, withKey: true });
    const charges = Array.from({ length: 40 }, (_, i) => (i % 2 ? first : second).charge(made.account.id, 1));
    const outcomes = await Promise.all(charges);
    assert.equal(outcomes.filter((o) => o.ok).length, 30);
    assert.equal(outcomes.filter((o) => !o.ok && o.code === 'spend-cap').length, 10);
    const seenBySecond = await second.accountOf(made.token);
    assert.equal(seenBySecond.spentCents, 30);
    assert.deepEqual(readdirSync(dir).filter((name) => name.endsWith('.tmp') || name.endsWith('.lock')), []);
  } finally {
    removeDir(dir);
  }
});

test('an account made by one store is seen at once by the other', async () => {
  const dir = makeStateDir();
  try {
    const reader = await accountsOn(dir);
    const writer = await accountsOn(dir);
    assert.equal(await reader.accountOf('nothing yet'), null);
    const made = await writer.createAccount({ email: 'late@example.com', password: 'long enough', verified: true, withKey: true });
    assert.equal(await reader.authenticate(made.account.id, made.token), true);
    assert.equal(await reader.authenticate(made.account.id, 'wrong'), false);
    assert.equal(await reader.authenticate('acct_../../etc', made.token), false);
  } finally {
    removeDir(dir);
  }
});

test('a restart keeps accounts, sessions and spending', async () => {
  const dir = makeStateDir();
  try {
    const first = await startHostedApi({ stateDir: dir });
    const account = await first.makeAccount({ capCents: 40 });
    const chat = (base) => api(base, '/api/gateway/chat', { method: 'POST', token: account.token, body: { model: 'auto', messages: [{ role: 'user', content: 'hi' }] } });
    const spent = Number((await chat(first.base)).headers.get('x-kelvra-cost-cents'));
    await first.close({ keepState: true });

    const second = await startHostedApi({ stateDir: dir });
    const meter = await api(second.base, `/api/subscription?token=${encodeURIComponent(account.token)}`);
    assert.equal(meter.json.spentCents, spent);
    assert.equal((await api(second.base, '/api/auth/login', { method: 'POST', body: { email: account.email, password: account.password } })).status, 200);
    await second.close();
  } finally {
    removeDir(dir);
  }
});

test('a lock and a temporary file left by a crashed process do not stop the next change', async () => {
  const dir = makeStateDir();
  try {
    const accounts = await accountsOn(dir);
    writeFileSync(join(dir, 'state.lock'), '');
    const old = new Date(Date.now() - 60_000);
    utimesSync(join(dir, 'state.lock'), old, old);
    writeFileSync(join(dir, '.kelvra-0123456789abcdef.tmp'), '{"half');
    const made = await accounts.createAccount({ email: 'after@example.com', password: 'long enough', verified: true });
    assert.equal(made.ok, true);
    assert.equal((await (await accountsOn(dir)).login({ email: 'after@example.com', password: 'long enough' })).ok, true);
  } finally {
    removeDir(dir);
  }
});
