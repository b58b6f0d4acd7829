// The account panel's reducers and models: which sentence a request's outcome
// earns, which screen a link opens, and what each screen offers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ACCOUNT_COPY as C, KEYS_COPY, accountAuthModel, accountFacts, accountModeFor, authOutcome, keysModel, recoveryFromQuery,
  recoveryOutcome, resetConfirmModel, resetRequestModel, verificationRowModel, verifyLandingModel,
} from '../../web/vendor/account-view.mjs';
import { accountPaneHtml, accountTransport } from '../../web/app/account.mjs';

const OUTCOMES = [
  { name: 'a request that never arrived', args: [0, null, true], want: { ok: false, message: C.unreachable, rateLimited: false } },
  { name: 'status 0 without the flag', args: [0, { error: 'x' }, false], want: { ok: false, message: C.unreachable, rateLimited: false } },
  { name: 'the service\'s sentence, trimmed and verbatim', args: [401, { error: '  That email and password do not match an account. ' }], want: { ok: false, message: 'That email and password do not match an account.', rateLimited: false } },
  { name: 'a rate limit', args: [429, { error: 'Too many tries for this address.' }], want: { ok: false, message: 'Too many tries for this address.', rateLimited: true } },
  { name: 'a refusal with no readable body', args: [502, null], want: { ok: false, message: C.failed, rateLimited: false } },
  { name: 'a refusal with an empty sentence', args: [400, { error: '   ' }], want: { ok: false, message: C.failed, rateLimited: false } },
  { name: 'a refusal whose error is not text', args: [400, { error: { nested: true } }], want: { ok: false, message: C.failed, rateLimited: false } },
];
for (const c of OUTCOMES) {
  test(`authOutcome and recoveryOutcome: ${c.name}`, () => {
    assert.deepEqual(authOutcome(...c.args), c.want);
    assert.deepEqual(recoveryOutcome(...c.args), c.want);
  });
}

test('authOutcome: a success carries the token and the account when there are any', () => {
  assert.deepEqual(authOutcome(200, { token: 't1', account: { email: 'a@b.co', verified: false } }), { ok: true, token: 't1', account: { email: 'a@b.co', verified: false } });
  assert.deepEqual(authOutcome(200, null), { ok: true, token: null, account: null });
  assert.deepEqual(authOutcome(201, { token: '' }), { ok: true, token: null, account: null });
});

test('recoveryOutcome: a success says only what the service said and counts what it revoked', () => {
  const cases = [
    { body: { ok: true, message: 'If that address has an account, a reset link is on its way.' }, message: 'If that address has an account, a reset link is on its way.', revoked: 0 },
    { body: { ok: true }, message: '', revoked: 0 },
    { body: { token: 'fresh', sessionsRevoked: 3 }, message: '', revoked: 3, token: 'fresh' },
    { body: { sessionsRevoked: 'many' }, message: '', revoked: 0 },
    { body: null, message: '', revoked: 0 },
  ];
  for (const c of cases) {
    const out = recoveryOutcome(200, c.body);
    assert.equal(out.ok, true);
    assert.equal(out.message, c.message);
    assert.equal(out.sessionsRevoked, c.revoked);
    assert.equal(out.token, c.token ?? null);
  }
});

const QUERIES = [
  { name: 'a reset link', search: '?reset=abc', want: { screen: 'reset', token: 'abc' } },
  { name: 'a verify link without the question mark', search: 'verify=xyz', want: { screen: 'verify', token: 'xyz' } },
  { name: 'both: the reset wins', search: '?verify=v&reset=r', want: { screen: 'reset', token: 'r' } },
  { name: 'an empty reset leaves the verify link', search: '?reset=%20&verify=v', want: { screen: 'verify', token: 'v' } },
  { name: 'spaces around a token are trimmed', search: '?reset=%20tok%20', want: { screen: 'reset', token: 'tok' } },
  { name: 'neither', search: '?shell=desktop&t=secret', want: { screen: null, token: '' } },
  { name: 'no query at all', search: null, want: { screen: null, token: '' } },
];
for (const c of QUERIES) test(`recoveryFromQuery: ${c.name}`, () => assert.deepEqual(recoveryFromQuery(c.search), c.want));

test('accountModeFor: only "create" and the recovery screens are taken; anything else is the log-in form', () => {
  const cases = [['create', 'create'], ['reset', 'reset'], ['reset-sent', 'reset-sent'], ['reset-new', 'reset-new'], ['reset-done', 'reset-done'],
    ['verify', 'verify'], ['login', 'login'], ['nonsense', 'login'], [null, 'login'], ['__proto__', 'login']];
  for (const [asked, got] of cases) assert.equal(accountModeFor(asked), got, String(asked));
});

test('accountFacts: the facts in hand, else a managed session\'s, else logged out', () => {
  assert.deepEqual(accountFacts({ account: { loggedIn: false } , session: { mode: 'managed' } }), { loggedIn: false });
  assert.deepEqual(accountFacts({ session: { mode: 'managed', token: 'secret', email: 'a@b.co', verified: true } }), { loggedIn: true, email: 'a@b.co', verified: true });
  assert.deepEqual(accountFacts({ session: { mode: 'managed', token: 'secret' } }), { loggedIn: true, email: '', verified: false });
  assert.deepEqual(accountFacts({ session: { mode: 'relay', token: 'secret' } }), { loggedIn: false });
  assert.deepEqual(accountFacts({}), { loggedIn: false });
});

test('accountAuthModel: log in offers "Forgot your password?", create offers the hint and not the forgot link', () => {
  const login = accountAuthModel({ account: { loggedIn: false }, mode: 'login' });
  const create = accountAuthModel({ account: null, mode: 'create' });
  const odd = accountAuthModel({ account: null, mode: 'reset' });
  assert.deepEqual([login.title, login.cta, login.endpoint, login.toggle.to, login.forgot?.to, login.fields.password.hint], [C.loginTitle, C.loginCta, '/api/auth/login', 'create', 'reset', '']);
  assert.deepEqual([create.title, create.cta, create.endpoint, create.toggle.to, create.forgot, create.fields.password.hint], [C.createTitle, C.createCta, '/api/auth/register', 'login', null, C.passwordHint]);
  assert.equal(odd.mode, 'login');
  const signedIn = accountAuthModel({ account: { loggedIn: true, email: 'a@b.co', verified: false }, mode: 'create' });
  assert.deepEqual([signedIn.state, signedIn.email, signedIn.verification.verified, signedIn.verification.resend.endpoint], ['in', 'a@b.co', false, '/api/auth/verify-resend']);
});

test('verificationRowModel: the resend is offered only while unconfirmed, and nothing is said to be withheld', () => {
  assert.deepEqual(verificationRowModel({ verified: true }), { verified: true, label: C.verifiedLabel });
  const open = verificationRowModel({ verified: false });
  assert.equal(open.label, C.unverifiedLabel);
  assert.equal(open.resend.sent, C.verifyResendSent);
});

test('the recovery screens: each stage has its words and a way back', () => {
  const cases = [
    { name: 'reset form', model: resetRequestModel({}), title: C.resetTitle, back: true, endpoint: '/api/auth/reset-request' },
    { name: 'reset sent', model: resetRequestModel({ stage: 'sent' }), title: C.resetSentTitle, back: true },
    { name: 'new password', model: resetConfirmModel({ token: 't' }), title: C.newPasswordTitle, back: true, endpoint: '/api/auth/reset-confirm' },
    { name: 'an empty token', model: resetConfirmModel({ token: '' }), title: C.resetTitle, back: true },
    { name: 'an invalid link', model: resetConfirmModel({ token: 't', stage: 'invalid' }), title: C.resetTitle, back: true },
    { name: 'done, one session', model: resetConfirmModel({ stage: 'done', sessionsRevoked: 1 }), title: C.resetDoneTitle, agents: '' },
    { name: 'done, several', model: resetConfirmModel({ stage: 'done', sessionsRevoked: 3 }), title: C.resetDoneTitle, agents: C.resetDoneAgents },
    { name: 'verifying', model: verifyLandingModel({}), title: C.verifyingTitle },
    { name: 'verified', model: verifyLandingModel({ stage: 'done' }), title: C.verifiedTitle },
    { name: 'verify failed', model: verifyLandingModel({ stage: 'failed' }), title: C.verifyFailedTitle, back: true },
  ];
  for (const c of cases) {
    assert.equal(c.model.title, c.title, c.name);
    if (c.back) assert.equal(c.model.back.to, 'login', c.name);
    if (c.endpoint) assert.equal(c.model.endpoint, c.endpoint, c.name);
    if ('agents' in c) assert.equal(c.model.agents, c.agents, c.name);
  }
  assert.equal(resetConfirmModel({ token: '' }).again.to, 'reset');
});

test('keysModel: only the machine manages keys, each provider offers add or delete, never both, and no key value is carried', () => {
  const providers = [
    { id: 'openai', label: 'OpenAI', connected: true, apiKey: 'sk-should-not-travel', keyPage: 'https://x' },
    { id: 'mistral', connected: false },
    { label: 'no id' },
  ];
  for (const surface of ['ui', 'desktop']) {
    const m = keysModel({ providers, surface });
    assert.equal(m.canManage, true);
    assert.deepEqual(m.keys.map((k) => [k.id, k.label, Boolean(k.add), Boolean(k.remove)]), [['openai', 'OpenAI', false, true], ['mistral', 'mistral', true, false]]);
    assert.equal(m.empty, '');
    assert.equal(m.addHint, KEYS_COPY.addHint);
    assert.ok(!JSON.stringify(m).includes('sk-should-not-travel'));
  }
  for (const surface of ['web', 'mobile', undefined]) {
    const m = keysModel({ providers, surface });
    assert.equal(m.canManage, false);
    assert.ok(m.keys.every((k) => k.add === null && k.remove === null));
    assert.deepEqual([m.remoteTitle, m.why, m.addHint], [KEYS_COPY.remoteTitle, KEYS_COPY.remoteWhy, '']);
  }
  assert.equal(keysModel({ providers: null, surface: 'desktop' }).empty, KEYS_COPY.none);
});

test('accountTransport: the engine on this origin with its token, else the hosted API host', () => {
  assert.deepEqual(accountTransport({ local: { present: true, token: 'tok' } }), { base: '', headers: { 'X-Kelvra-Token': 'tok' } });
  assert.deepEqual(accountTransport({ local: { present: true, token: null } }), { base: '', headers: {} });
  assert.deepEqual(accountTransport({ local: { present: false } }), { base: 'https://api.kelvra.app', headers: {} });
});

const EVIL = `<img src=x onerror="alert('x')">&`;

test('the pane escapes every value it draws and never puts a token or typed value into markup', () => {
  const keys = keysModel({ providers: [{ id: EVIL, label: EVIL, connected: false }, { id: 'b', label: EVIL, connected: true }], surface: 'desktop' });
  const screens = [
    { mode: 'login', account: { loggedIn: true, email: EVIL, verified: false }, msg: { id: 'auth', text: EVIL, bad: true } },
    { mode: 'login', account: { loggedIn: false }, msg: { id: 'keys', text: EVIL, bad: true } },
    { mode: 'reset-new', recovery: { token: 'one-use-secret' }, msg: { id: 'auth', text: EVIL, bad: true } },
    { mode: 'reset', msg: { id: 'auth', text: EVIL } },
  ];
  for (const s of screens) {
    const html = accountPaneHtml({ account: { loggedIn: false }, recovery: null, keys, ...s });
    assert.ok(!html.includes('<img'), s.mode);
    assert.ok(html.includes('&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;'), s.mode);
    assert.ok(!html.includes('one-use-secret'), 'the reset token stays in state');
    assert.ok(!/\svalue=/.test(html), 'no field is drawn with a value');
  }
});
