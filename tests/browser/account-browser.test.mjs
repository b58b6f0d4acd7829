// The account pane in a plain browser: the hosted client talks to the hosted
// stand-in across origins under its default API address. Links are read from
// the stand-in's outbox and opened as a person would open them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api } from '../support/hosted.mjs';
import { ACCOUNT_ACTIONS } from '../../web/vendor/strings.mjs';
import { KEYS_COPY } from '../../web/vendor/account-view.mjs';
import {
  SESSION_KEY, WORDS, accountPage, assertNoSeriousViolations, fillAuth, letterCount, letterLink, openAccountPane, pageLeftovers,
  paneState, settledMsg, startAccountWorld, uniqueEmail,
} from './account-pages.mjs';

const PASSWORD = 'correct horse battery';
const LOGIN_LIMIT = 3;

let world;
before(async () => {
  world = await startAccountWorld({ limits: { login: { limit: LOGIN_LIMIT, windowMs: 60_000 }, recovery: { limit: 3, windowMs: 60_000 } } });
});
after(() => world?.close());

const storedSession = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), SESSION_KEY);
const landedHome = (page) => page.waitForFunction(() => document.getElementById('title').textContent === 'Home');

test('create an account: a managed session starts, the address is unconfirmed, resend writes a letter, and no password is kept', async (t) => {
  const { page } = await accountPage(t, world, world.web.url);
  await openAccountPane(page);
  await assertNoSeriousViolations(page, 'log in form');
  await page.click('[data-auth-mode="create"]');
  let state = await paneState(page);
  assert.ok(state.headings.includes(WORDS.createTitle));
  assert.ok(!state.text.includes(WORDS.forgot), 'the create form has no password to have forgotten');
  await assertNoSeriousViolations(page, 'create form');

  const email = uniqueEmail('create');
  await fillAuth(page, { email, password: PASSWORD });
  await landedHome(page);
  const session = await storedSession(page);
  assert.equal(session.mode, 'managed');
  assert.equal(session.apiBase, 'https://api.kelvra.app');
  assert.equal(session.email, email);
  assert.equal(session.verified, false);
  assert.equal((await api(world.api.base, '/api/account', { token: session.token })).json.email, email);
  assert.ok(!(await pageLeftovers(page)).includes(PASSWORD));

  await openAccountPane(page);
  state = await paneState(page);
  assert.match(state.text, new RegExp(email));
  assert.match(state.text, new RegExp(WORDS.unverifiedLabel));
  await assertNoSeriousViolations(page, 'signed in, unconfirmed');
  const letters = letterCount(world, email);
  await page.click('[data-verify-resend]');
  state = await settledMsg(page);
  assert.equal(state.msg, WORDS.verifyResendSent);
  assert.equal(state.bad, 'false');
  assert.equal(letterCount(world, email), letters + 1);
});

test('verify by the letter\'s link: the token leaves the address at once, confirms the address, and works once', async (t) => {
  const email = uniqueEmail('verify');
  const made = await api(world.api.base, '/api/auth/register', { method: 'POST', body: { email, password: PASSWORD } });
  const { token, url } = letterLink(world, email, 'verify');
  const { page } = await accountPage(t, world, url);
  await page.waitForFunction((title) => document.querySelector('#view h2')?.textContent === title, WORDS.verifiedTitle);
  const state = await paneState(page);
  assert.equal(state.href, `${world.origin}/`);
  assert.ok(!(await pageLeftovers(page)).includes(token));
  assert.equal((await api(world.api.base, '/api/account', { token: made.json.token })).json.verified, true);
  await assertNoSeriousViolations(page, 'verified landing');

  await page.goto(url);
  await page.waitForFunction((title) => document.querySelector('#view h2')?.textContent === title, WORDS.verifyFailedTitle);
  assert.match((await paneState(page)).text, new RegExp(WORDS.verifyFailedBody));
  await assertNoSeriousViolations(page, 'failed verify landing');
  await page.click(`[data-auth-mode="login"]`);
  assert.ok((await paneState(page)).headings.includes(WORDS.loginTitle));
});

test('log in: a wrong password shows the service\'s own sentence and keeps the form; the right one signs in; sign out forgets the session', async (t) => {
  const account = await world.api.makeAccount({ email: uniqueEmail('login'), password: PASSWORD });
  const { page } = await accountPage(t, world, world.web.url);
  await openAccountPane(page);
  await fillAuth(page, { email: account.email, password: 'not the password' });
  let state = await settledMsg(page);
  assert.equal(state.msg, 'That email and password do not match an account.');
  assert.equal(state.bad, 'true');
  assert.equal(await page.inputValue('#authEmail'), account.email, 'a refusal keeps what was typed');
  assert.equal(await storedSession(page), null);
  await assertNoSeriousViolations(page, 'refused log in');

  await page.fill('#authPassword', PASSWORD);
  await page.click('#authForm button[type="submit"]');
  await landedHome(page);
  const { token } = await storedSession(page);
  await openAccountPane(page);
  assert.match((await paneState(page)).text, new RegExp(WORDS.verifiedLabel));
  await page.click('[data-signout]');
  state = await settledMsg(page);
  assert.equal(state.msg, ACCOUNT_ACTIONS.signedOut);
  assert.ok(state.headings.includes(WORDS.loginTitle));
  assert.equal(await storedSession(page), null);
  assert.ok(!(await pageLeftovers(page)).includes(token));
});

test('a reset request shows the same screen for an address with an account and one without; only the account gets a letter', async (t) => {
  const account = await world.api.makeAccount({ email: uniqueEmail('known') });
  const stranger = uniqueEmail('stranger');
  const screens = [];
  for (const email of [account.email, stranger]) {
    const { page } = await accountPage(t, world, world.web.url);
    await openAccountPane(page);
    await page.click(`[data-auth-mode="reset"]`);
    if (screens.length === 0) await assertNoSeriousViolations(page, 'reset request form');
    await page.fill('#resetEmail', email);
    await page.click('#resetRequestForm button[type="submit"]');
    await page.waitForFunction((title) => document.querySelector('#view h2')?.textContent === title, WORDS.resetSentTitle);
    screens.push((await paneState(page)).text);
    if (screens.length === 1) await assertNoSeriousViolations(page, 'reset sent');
  }
  assert.equal(screens[0], screens[1]);
  assert.match(screens[0], new RegExp(WORDS.resetSentSupport));
  assert.equal(letterCount(world, account.email), 1);
  assert.equal(letterCount(world, stranger), 0);
});

test('reset by the letter\'s link: every other session is signed out, the hint counts them, this browser is signed in, and the link works once', async (t) => {
  const account = await world.api.makeAccount({ email: uniqueEmail('reset'), password: PASSWORD });
  const other = await api(world.api.base, '/api/auth/login', { method: 'POST', body: { email: account.email, password: PASSWORD } });
  await api(world.api.base, '/api/auth/reset-request', { method: 'POST', body: { email: account.email } });
  const { token, url } = letterLink(world, account.email, 'reset');

  const { page } = await accountPage(t, world, url);
  await page.waitForSelector('#resetConfirmForm');
  assert.equal((await paneState(page)).href, `${world.origin}/`);
  assert.ok(!(await pageLeftovers(page)).includes(token), 'the token is held in memory only');
  await assertNoSeriousViolations(page, 'new password form');

  await page.fill('#resetPassword', 'short');
  await page.click('#resetConfirmForm button[type="submit"]');
  const refused = await settledMsg(page);
  assert.equal(refused.bad, 'true');

  await page.fill('#resetPassword', 'a brand new password');
  await page.click('#resetConfirmForm button[type="submit"]');
  await page.waitForFunction((title) => document.querySelector('#view h2')?.textContent === title, WORDS.resetDoneTitle);
  const done = await paneState(page);
  assert.match(done.text, new RegExp(WORDS.resetDoneAgents), 'the key and the other log-in were revoked');
  assert.doesNotMatch(done.text, /\b2\b/, 'the count itself is never printed');
  await assertNoSeriousViolations(page, 'password changed');
  for (const old of [account.token, other.json.token]) assert.equal((await api(world.api.base, '/api/account', { token: old })).status, 401);
  const session = await storedSession(page);
  assert.equal(session.mode, 'managed');
  assert.equal((await api(world.api.base, '/api/account', { token: session.token })).status, 200);

  const again = await accountPage(t, world, url);
  await again.page.waitForSelector('#resetConfirmForm');
  await again.page.fill('#resetPassword', 'yet another password');
  await again.page.click('#resetConfirmForm button[type="submit"]');
  assert.equal((await settledMsg(again.page)).msg, WORDS.resetExpired);
});

test('an address carrying both links opens the reset form, and a session already stored does not outrank it', async (t) => {
  const { page } = await accountPage(t, world);
  const record = { v: 1, mode: 'managed', token: 'stored-token', apiBase: 'https://api.kelvra.app', model: 'auto', pairedAt: 1 };
  await page.addInitScript(([key, value]) => localStorage.setItem(key, value), [SESSION_KEY, JSON.stringify(record)]);
  await page.goto(`${world.web.url}?verify=v-token&reset=r-token`);
  await page.waitForSelector('#resetConfirmForm');
  assert.equal((await paneState(page)).href, `${world.origin}/`);
});

test('too many tries reads as a rate limit, and a network that fails reads as unreachable, never as a wrong password', async (t) => {
  const { page } = await accountPage(t, world, world.web.url);
  await openAccountPane(page);
  const email = uniqueEmail('limited');
  for (let i = 0; i < LOGIN_LIMIT; i += 1) {
    await fillAuth(page, { email, password: 'wrong password' });
    assert.notEqual((await settledMsg(page)).msg, ACCOUNT_ACTIONS.rateLimited);
  }
  await fillAuth(page, { email, password: 'wrong password' });
  let state = await settledMsg(page);
  assert.equal(state.msg, ACCOUNT_ACTIONS.rateLimited);
  assert.equal(state.bad, 'true');

  await page.route('https://api.kelvra.app/**', (route) => route.abort('connectionrefused'));
  await fillAuth(page, { email: uniqueEmail('offline'), password: PASSWORD });
  state = await settledMsg(page);
  assert.equal(state.msg, WORDS.unreachable);
  await page.click('[data-auth-mode="reset"]');
  await page.fill('#resetEmail', email);
  await page.click('#resetRequestForm button[type="submit"]');
  state = await settledMsg(page);
  assert.equal(state.msg, WORDS.unreachable);
  assert.ok(state.headings.includes(WORDS.resetTitle), 'a failed request is no reason to claim a letter went');
});

test('in a browser tab the keys panel is read-only: a sentence instead of any control that calls the key routes', async (t) => {
  const { page } = await accountPage(t, world, world.web.url);
  await openAccountPane(page);
  const keys = await page.evaluate(() => ({
    forms: document.querySelectorAll('[data-key-add], [data-key-del]').length,
    inputs: document.querySelectorAll('#view input[type="password"]').length,
  }));
  assert.deepEqual(keys, { forms: 0, inputs: 1 }, 'only the log-in password field');
  const { text } = await paneState(page);
  assert.match(text, new RegExp(KEYS_COPY.remoteTitle));
  assert.match(text, new RegExp(KEYS_COPY.remoteWhy.slice(0, 40)));
});
