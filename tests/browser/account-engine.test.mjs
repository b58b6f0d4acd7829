// The account pane on the engine's own page: every request goes to the engine,
// which forwards to the stand-in and keeps the credential on the machine, and
// the provider keys go into a real private keychain. Links from the letters are
// opened in the hosted client, where they point.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { api } from '../support/hosted.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { startKeychain } from '../support/keychain.mjs';
import { ACCOUNT_ACTIONS } from '../../web/vendor/strings.mjs';
import { KEYS_COPY } from '../../web/vendor/account-view.mjs';
import {
  WORDS, accountPage, assertNoSeriousViolations, fillAuth, letterCount, letterLink, openAccountPane, pageLeftovers, paneState,
  settledMsg, startAccountWorld, uniqueEmail,
} from './account-pages.mjs';

const PASSWORD = 'correct horse battery';
const KEY = 'sk-page-0123456789abcdef';
const LOGIN_LIMIT = 3;

let world;
let keychain;
let vault;
let engine;
let stateDir;
before(async () => {
  world = await startAccountWorld({ limits: { login: { limit: LOGIN_LIMIT, windowMs: 60_000 } } });
  keychain = await startKeychain();
  vault = makeVault({ 'a.md': '# A\n' });
  stateDir = mkdtempSync(join(tmpdir(), 'kelvra-engine-state-'));
  engine = await startEngine({ vault: vault.dir, args: ['--hosted', world.api.base], env: { ...keychain.env, KELVRA_STATE_DIR: stateDir } });
});
after(async () => {
  await engine?.stop();
  await keychain?.stop();
  vault?.cleanup();
  if (stateDir) rmSync(stateDir, { recursive: true, force: true });
  await world?.close();
});

// The engine's page on Settings → Account once its reads have landed, signed
// out of whatever account an earlier case left the machine in.
async function enginePane(t, { target = engine, signOut = true } = {}) {
  const opened = await accountPage(t, world, target.url);
  await opened.page.waitForSelector('#stations button');
  await openAccountPane(opened.page);
  // The key list is read after the account, so once it is drawn both have landed.
  await opened.page.waitForSelector('[data-key-add], [data-key-del]');
  if (signOut && await opened.page.$('[data-signout]')) {
    await opened.page.click('[data-signout]');
    await opened.page.waitForSelector('#authForm');
  }
  return opened;
}

// The credential the engine keeps; the page must never hold it.
const heldToken = () => JSON.parse(readFileSync(join(stateDir, 'hosted-account.json'), 'utf8')).token;

const reachedPane = (page, title) => page.waitForFunction((want) => [...document.querySelectorAll('#view h2, #view h3')].some((h) => h.textContent === want), title);

test('create, sign out, log in with a wrong then the right password: the engine keeps the credential and the page never sees it', async (t) => {
  const { page } = await enginePane(t);
  await page.click('[data-auth-mode="create"]');
  const email = uniqueEmail('engine-create');
  await fillAuth(page, { email, password: PASSWORD });
  await page.waitForSelector('[data-signout]');
  let state = await paneState(page);
  assert.match(state.text, new RegExp(email));
  assert.match(state.text, new RegExp(WORDS.unverifiedLabel));
  assert.equal(state.href.startsWith(engine.url), true, 'still the engine\'s page: a local session is not replaced');
  await assertNoSeriousViolations(page, 'engine, signed in');
  const token = heldToken();
  const leftovers = await pageLeftovers(page);
  assert.ok(!leftovers.includes(token) && !leftovers.includes(PASSWORD));

  const letters = letterCount(world, email);
  await page.click('[data-verify-resend]');
  assert.equal((await settledMsg(page)).msg, WORDS.verifyResendSent);
  assert.equal(letterCount(world, email), letters + 1);

  await page.click('[data-signout]');
  await page.waitForSelector('#authForm');
  state = await paneState(page);
  assert.equal(state.msg, ACCOUNT_ACTIONS.signedOut);
  assert.equal((await api(world.api.base, '/api/account', { token })).status, 401, 'the engine told the service');

  await fillAuth(page, { email, password: 'not the password' });
  state = await settledMsg(page);
  assert.equal(state.msg, 'That email and password do not match an account.');
  assert.equal(state.bad, 'true');
  await page.fill('#authPassword', PASSWORD);
  await page.click('#authForm button[type="submit"]');
  await page.waitForSelector('[data-signout]');
  assert.ok(!(await pageLeftovers(page)).includes(heldToken()));
});

test('verify by the letter\'s link in the hosted client: the engine\'s account row follows', async (t) => {
  const { page } = await enginePane(t);
  const email = uniqueEmail('engine-verify');
  await fillAuth(page, { email, password: PASSWORD, mode: 'create' });
  await page.waitForSelector('[data-verify-resend]');

  const link = letterLink(world, email, 'verify');
  const hostedPage = (await accountPage(t, world, link.url)).page;
  await reachedPane(hostedPage, WORDS.verifiedTitle);

  const again = (await enginePane(t, { signOut: false })).page;
  const state = await paneState(again);
  assert.match(state.text, new RegExp(WORDS.verifiedLabel));
  assert.equal(await again.$('[data-verify-resend]'), null);
});

test('a reset through the engine: the same screen for any address, and the link signs the machine out with every other session', async (t) => {
  const account = await world.api.makeAccount({ email: uniqueEmail('engine-reset'), password: PASSWORD });
  const { page } = await enginePane(t);
  const screens = [];
  for (const email of [account.email, uniqueEmail('engine-stranger')]) {
    await page.click('[data-auth-mode="reset"]');
    await page.fill('#resetEmail', email);
    await page.click('#resetRequestForm button[type="submit"]');
    await reachedPane(page, WORDS.resetSentTitle);
    screens.push((await paneState(page)).text);
    await page.click('[data-auth-mode="login"]');
  }
  assert.equal(screens[0], screens[1]);
  assert.equal(letterCount(world, account.email), 1);

  await fillAuth(page, { email: account.email, password: PASSWORD });
  await page.waitForSelector('[data-signout]');
  const machineToken = heldToken();

  const link = letterLink(world, account.email, 'reset');
  const hostedPage = (await accountPage(t, world, link.url)).page;
  await hostedPage.fill('#resetPassword', 'a brand new password');
  await hostedPage.click('#resetConfirmForm button[type="submit"]');
  await reachedPane(hostedPage, WORDS.resetDoneTitle);
  assert.match((await paneState(hostedPage)).text, new RegExp(WORDS.resetDoneAgents), 'the key and the machine\'s session');
  assert.equal((await api(world.api.base, '/api/account', { token: machineToken })).status, 401);

  const later = (await enginePane(t, { signOut: false })).page;
  assert.ok((await paneState(later)).headings.includes(WORDS.loginTitle), 'the machine was signed out by the reset');
});

test('through the engine, too many tries read as a rate limit; a service that cannot be reached is said so, never as a refusal', async (t) => {
  const { page } = await enginePane(t);
  const email = uniqueEmail('engine-limited');
  for (let i = 0; i < LOGIN_LIMIT; i += 1) {
    await fillAuth(page, { email, password: 'wrong password' });
    await settledMsg(page);
  }
  await fillAuth(page, { email, password: 'wrong password' });
  assert.equal((await settledMsg(page)).msg, ACCOUNT_ACTIONS.rateLimited);

  await page.route('**/api/auth/login', (route) => route.abort('connectionrefused'));
  await fillAuth(page, { email, password: PASSWORD });
  assert.equal((await settledMsg(page)).msg, WORDS.unreachable);

  const closed = createServer();
  closed.listen(0, '127.0.0.1');
  await once(closed, 'listening');
  const deadBase = `http://127.0.0.1:${closed.address().port}`;
  await new Promise((resolve) => closed.close(resolve));
  const cutOff = await startEngine({ vault: vault.dir, args: ['--hosted', deadBase] });
  t.after(() => cutOff.stop());
  const offline = (await enginePane(t, { target: cutOff })).page;
  await fillAuth(offline, { email, password: PASSWORD });
  const state = await settledMsg(offline);
  assert.match(state.msg, /could not be reached/);
  assert.notEqual(state.msg, WORDS.failed);
  assert.equal(state.bad, 'true');
});

test('provider keys: a key goes into the keychain and never comes back to the page, its storage or the engine\'s output; Delete takes it out', async (t) => {
  const { page } = await enginePane(t);
  await page.waitForSelector('[data-key-add="openai"]');
  await assertNoSeriousViolations(page, 'keys panel');
  let state = await paneState(page);
  assert.match(state.text, new RegExp(KEYS_COPY.none));

  await page.fill('[data-key-add="openai"] input', KEY);
  await page.click('[data-key-add="openai"] button[type="submit"]');
  state = await settledMsg(page, 'keys');
  assert.equal(state.keysMsg, ACCOUNT_ACTIONS.keysAddDone);
  await page.waitForSelector('[data-key-del="openai"]');
  assert.equal(await page.$('[data-key-add="openai"]'), null, 'a connected provider offers Delete, never both');
  assert.equal(execFileSync('secret-tool', ['lookup', 'service', 'kelvra-desktop', 'provider', 'openai'], { env: { ...process.env, ...keychain.env } }).toString(), KEY);
  assert.ok(!(await pageLeftovers(page)).includes(KEY));
  const output = engine.output();
  assert.ok(!output.stdout.includes(KEY) && !output.stderr.includes(KEY));

  const bad = 'sk-with a space';
  await page.fill('[data-key-add="anthropic"] input', bad);
  await page.click('[data-key-add="anthropic"] button[type="submit"]');
  state = await settledMsg(page, 'keys');
  assert.match(state.keysMsg, /does not look like an API key/);
  assert.equal(await page.inputValue('[data-key-add="anthropic"] input'), '', 'a refused key is not handed back into the box');
  assert.ok(!(await pageLeftovers(page)).includes(bad));

  page.once('dialog', (dialog) => {
    assert.equal(dialog.message(), KEYS_COPY.removeConfirm);
    dialog.accept();
  });
  await page.click('[data-key-del="openai"]');
  await page.waitForSelector('[data-key-add="openai"]');
  assert.equal((await paneState(page)).keysMsg, ACCOUNT_ACTIONS.keysRemoveDone);
});
