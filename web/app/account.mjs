// The Settings pane `account`: logging in or creating an account, signing
// out, confirming the address, the recovery screens a reset or verify link
// lands on, and the provider keys. On the engine's page every request goes to
// the engine, which keeps the credential on the machine; elsewhere it goes to
// the hosted service and the credential becomes this browser's managed session.

import { ACCOUNT_ACTIONS, WELCOME, station } from '../vendor/strings.mjs';
import {
  ACCOUNT_COPY, AUTH_ENDPOINTS, accountAuthModel, accountFacts, accountModeFor, authOutcome, isRecoveryMode, keysModel,
  recoveryOutcome, resetConfirmModel, resetRequestModel, verifyLandingModel,
} from '../vendor/account-view.mjs';
import { TOKEN_HEADER } from '../lib/local-engine.mjs';
import { DEFAULT_API_BASE, buildApiBase } from '../lib/pairing.mjs';
import { validateSession } from '../lib/session.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { ACCOUNT_WORDS } from '../lib/words.mjs';

export const ACCOUNT_PANE = 'account';
// Longer than the engine's own deadline for the service, so its sentence
// about a silent service arrives before this page gives up on the engine.
const ACCOUNT_TIMEOUT_MS = 20_000;

// → { base, headers }: the engine on this origin with its token, else the
// hosted service's API host.
export function accountTransport({ local, apiBase = buildApiBase(DEFAULT_API_BASE).apiBase }) {
  if (local?.present) return { base: '', headers: local.token ? { [TOKEN_HEADER]: local.token } : {} };
  return { base: apiBase, headers: {} };
}

// A refusal says what the service said, or that it was too many tries.
const failureSentence = (outcome) => (outcome.rateLimited ? ACCOUNT_ACTIONS.rateLimited : outcome.message);
const succeeded = (res) => !res.transportError && res.status >= 200 && res.status <= 299;

// `ctx`: { app, $, head, render, store, startSession, focusQuietly, forgetDrafts }.
export function createAccount(ctx) {
  const { app, $ } = ctx;
  let entering = false;

  // → { status, body, transportError }; never throws.
  async function accountFetch(path, { method = 'POST', body, headers = {} } = {}) {
    const transport = accountTransport({ local: app.local });
    const sent = { accept: 'application/json', ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...transport.headers, ...headers };
    let res;
    try {
      res = await fetch(`${transport.base}${path}`, {
        method,
        headers: sent,
        body: body === undefined ? undefined : JSON.stringify(body),
        credentials: 'omit',
        cache: 'no-store',
        signal: typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(ACCOUNT_TIMEOUT_MS) : undefined,
      });
    } catch {
      return { status: 0, body: null, transportError: true };
    }
    let parsed = null;
    try {
      parsed = JSON.parse(await res.text());
    } catch {
      parsed = null;
    }
    return { status: res.status, body: parsed, transportError: false };
  }

  const onScreen = () => app.view === 'settings' && app.settingsPane === ACCOUNT_PANE;

  function paintAccountPane() {
    // The account is a part of Settings, not a place of its own.
    const s = station('settings');
    ctx.head(s.title, s.eyebrow);
    $('view').innerHTML = accountPaneHtml({
      mode: app.acctMode,
      account: accountFacts(app),
      recovery: app.recovery,
      msg: app.accountMsg,
      keys: keysModel({ providers: app.keys ?? [], surface: app.local.present ? 'desktop' : 'web' }),
    });
  }

  function repaint() {
    if (onScreen()) ctx.render();
  }

  // Written in place, so what the reader typed stays in the form while the
  // request is out and after it is refused.
  function say(id, text, bad = false) {
    app.accountMsg = { id, text, bad };
    if (!onScreen()) return;
    const line = document.querySelector(`[data-msg="${id}"]`);
    if (!line) return;
    line.textContent = text;
    line.dataset.bad = String(bad);
    line.className = bad ? 'bad' : 'hint';
  }

  // Guards a form against a second submission while its request is out.
  async function busy(form, run) {
    if (form.dataset.busy === 'true') return;
    form.dataset.busy = 'true';
    try {
      await run();
    } finally {
      if (form.isConnected) delete form.dataset.busy;
    }
  }

  function setMode(requested) {
    const mode = accountModeFor(requested);
    // A link the reader navigated away from may not be spent afterwards.
    if (!isRecoveryMode(mode)) app.recovery = null;
    app.acctMode = mode;
    app.accountMsg = null;
    app.view = 'settings';
    app.settingsPane = ACCOUNT_PANE;
    ctx.render();
  }

  async function loadAccount() {
    const res = await accountFetch('/api/account', { method: 'GET' });
    const body = res.body;
    if (typeof body?.loggedIn !== 'boolean') return;
    app.account = { loggedIn: body.loggedIn, email: typeof body.email === 'string' ? body.email : '', verified: body.verified === true };
  }

  // A keychain the engine cannot reach is said under the list, which then
  // shows every provider without a key.
  async function loadKeys() {
    if (!app.local.present) {
      app.keys = null;
      return;
    }
    const res = await accountFetch('/api/models', { method: 'GET' });
    app.keys = Array.isArray(res.body?.providers) ? res.body.providers : [];
    if (!succeeded(res)) app.accountMsg = { id: 'keys', text: typeof res.body?.error === 'string' ? res.body.error : ACCOUNT_COPY.unreachable, bad: true };
  }

  // Read once when Settings opens on the engine's page; the keys are read
  // even when the account read fails.
  async function settingsEntered() {
    if (!app.local.present || app.keys !== null || entering) return;
    entering = true;
    try {
      await loadAccount();
      await loadKeys();
    } finally {
      entering = false;
    }
    if (app.view === 'settings') ctx.render();
  }

  async function adoptLogin(outcome, body) {
    const source = outcome.account ?? body ?? {};
    const email = typeof source.email === 'string' ? source.email : '';
    const verified = source.verified === true;
    app.account = { loggedIn: true, email, verified };
    app.accountMsg = null;
    // On the engine's page the credential never came here: the engine keeps it.
    if (app.local.present) {
      await loadKeys();
      repaint();
      return;
    }
    if (!outcome.token) {
      repaint();
      return;
    }
    const record = { v: 1, mode: 'managed', token: outcome.token, apiBase: accountTransport({ local: app.local }).base, model: null, pairedAt: Date.now(), email, verified };
    const valid = validateSession(record);
    if (!valid.ok) {
      say('auth', valid.error, true);
      return;
    }
    const saved = ctx.store.save(record);
    app.browsing = false;
    try {
      await ctx.startSession(saved.session);
    } catch (err) {
      say('auth', err?.message ?? String(err), true);
    }
  }

  // Says "Working." under the account form, sends, reduces the answer and
  // says the refusal when there is one.
  async function postAuth(path, body, reduce, headers = {}) {
    say('auth', ACCOUNT_ACTIONS.working);
    const res = await accountFetch(path, { body, headers });
    const outcome = reduce(res.status, res.body, res.transportError);
    if (!outcome.ok) say('auth', failureSentence(outcome), true);
    return { outcome, body: res.body };
  }

  async function submitAuth(form) {
    const model = accountAuthModel({ account: accountFacts(app), mode: app.acctMode });
    if (model.state !== 'out') return;
    const email = form.elements.email.value.trim();
    const password = form.elements.password.value;
    const { outcome, body } = await postAuth(model.endpoint, { email, password }, authOutcome);
    if (!outcome.ok) return;
    form.reset();
    ctx.forgetDrafts(form);
    await adoptLogin(outcome, body);
  }

  async function submitResetRequest(form) {
    const email = form.elements.email.value.trim();
    const { outcome } = await postAuth(AUTH_ENDPOINTS.resetRequest, { email }, recoveryOutcome);
    if (!outcome.ok) return;
    // The same screen whatever the address: the service took care to make
    // no distinction, and the page adds none.
    form.reset();
    ctx.forgetDrafts(form);
    app.acctMode = 'reset-sent';
    app.accountMsg = null;
    repaint();
  }

  // The token is read from state, never from the page.
  async function submitResetConfirm(form) {
    const token = app.recovery?.token ?? '';
    const newPassword = form.elements.newPassword.value;
    const { outcome, body } = await postAuth(AUTH_ENDPOINTS.resetConfirm, { token, newPassword }, recoveryOutcome);
    if (!outcome.ok) return;
    form.reset();
    ctx.forgetDrafts(form);
    app.recovery = { token: '', sessionsRevoked: outcome.sessionsRevoked };
    app.acctMode = 'reset-done';
    app.accountMsg = null;
    // Told that everything else was signed out before anything else happens.
    if (outcome.token || app.local.present) await adoptLogin(outcome, body);
    app.view = 'settings';
    app.settingsPane = ACCOUNT_PANE;
    ctx.render();
  }

  // The stage follows the answer; the token is dropped either way, so a
  // repaint cannot post it again.
  async function verifyLink(token) {
    app.recovery = { token: '', stage: 'working' };
    const res = await accountFetch(AUTH_ENDPOINTS.verify, { body: { token } });
    const outcome = recoveryOutcome(res.status, res.body, res.transportError);
    app.recovery = { token: '', stage: outcome.ok ? 'done' : 'failed' };
    repaint();
  }

  // Through the engine its own token is enough; a browser shows its bearer.
  async function resendConfirmation() {
    const bearer = !app.local.present && app.session?.mode === 'managed' ? { authorization: `Bearer ${app.session.token}` } : {};
    const { outcome } = await postAuth(AUTH_ENDPOINTS.verifyResend, {}, recoveryOutcome, bearer);
    if (outcome.ok) say('auth', outcome.message || ACCOUNT_COPY.verifyResendSent);
  }

  async function signOutAccount() {
    if (app.local.present) {
      const res = await accountFetch('/api/account/signout', { body: {} });
      if (res.transportError) return say('auth', ACCOUNT_COPY.unreachable, true);
    } else {
      ctx.store.clear();
      if (app.link) app.link.close();
      Object.assign(app, { session: null, link: null, managed: null, managedMeter: null });
    }
    Object.assign(app, { account: { loggedIn: false }, acctMode: 'login', recovery: null });
    app.accountMsg = { id: 'auth', text: ACCOUNT_ACTIONS.signedOut, bad: false };
    if (!app.session) app.browsing = true;
    ctx.render();
  }

  // The input is emptied before the request leaves: the key is not kept in
  // the page a moment longer than it takes to send it.
  async function addKey(form) {
    const provider = form.getAttribute('data-key-add');
    const input = form.elements.apiKey;
    const apiKey = input.value.trim();
    input.value = '';
    ctx.forgetDrafts(form);
    say('keys', ACCOUNT_ACTIONS.keysWorking);
    const res = await accountFetch('/api/models/connect', { body: { provider, apiKey } });
    await settleKeys(succeeded(res)
      ? { id: 'keys', text: ACCOUNT_ACTIONS.keysAddDone, bad: false }
      : { id: 'keys', text: keyRefusal(res, ACCOUNT_ACTIONS.keysAddFailed), bad: true });
  }

  async function removeKey(button) {
    if (!window.confirm(button.getAttribute('data-confirm') ?? '')) return;
    const provider = button.getAttribute('data-key-del');
    const res = await accountFetch(`/api/models/connect?provider=${encodeURIComponent(provider)}`, { method: 'DELETE' });
    await settleKeys(succeeded(res)
      ? { id: 'keys', text: ACCOUNT_ACTIONS.keysRemoveDone, bad: false }
      : { id: 'keys', text: keyRefusal(res, ACCOUNT_WORDS.keyRemoveFailed), bad: true });
  }

  // The list is read again whatever the answer, and the sentence about the
  // reader's own act is the one shown.
  async function settleKeys(said) {
    await loadKeys();
    app.accountMsg = said;
    repaint();
  }

  return {
    paintAccountPane,
    settingsEntered,
    verifyLink,
    clicks: [
      { match: '[data-auth-mode]', run: (el) => setMode(el.getAttribute('data-auth-mode')) },
      { match: '[data-verify-resend]', run: () => resendConfirmation() },
      { match: '[data-signout]', run: () => signOutAccount() },
      { match: '[data-key-del]', run: (el) => removeKey(el) },
    ],
    submits: [
      { match: '#authForm', run: (form) => busy(form, () => submitAuth(form)) },
      { match: '#resetRequestForm', run: (form) => busy(form, () => submitResetRequest(form)) },
      { match: '#resetConfirmForm', run: (form) => busy(form, () => submitResetConfirm(form)) },
      { match: 'form[data-key-add]', run: (form) => busy(form, () => addKey(form)) },
    ],
  };
}

// A network failure is not the key being refused.
function keyRefusal(res, fallback) {
  if (res.transportError) return ACCOUNT_COPY.unreachable;
  return typeof res.body?.error === 'string' && res.body.error.trim() !== '' ? res.body.error : fallback;
}

// ---- markup -----------------------------------------------------------------------------

export function accountPaneHtml({ mode, account, recovery, msg, keys }) {
  return `<div class="setgroup">${accountPanelHtml({ mode, account, recovery, msg })}</div>`
    + `<div class="setgroup">${keysPanelHtml(keys, msg)}</div>`
    + actionsHtml([`<button type="button" class="linkish" data-pane="">${esc(ACCOUNT_WORDS.back)}</button>`]);
}

// The one line under the control that caused it; always present, so a
// sentence can be written into it without redrawing the form.
export function accountMsgHtml(id, msg) {
  const mine = msg && msg.id === id ? msg : null;
  return `<p data-msg="${esc(id)}" data-bad="${mine?.bad ? 'true' : 'false'}" class="${mine?.bad ? 'bad' : 'hint'}" role="status">${esc(mine?.text ?? '')}</p>`;
}

// Someone who cannot get in has one job on screen: a recovery mode replaces
// the whole panel.
export function accountPanelHtml({ mode, account, recovery, msg }) {
  if (isRecoveryMode(mode)) return recoveryPanelHtml({ mode, recovery, msg });
  const model = accountAuthModel({ account, mode });
  return `<h2>${esc(ACCOUNT_ACTIONS.sectionLabel)}</h2>` + (model.state === 'in' ? signedInHtml(model, msg) : authFormHtml(model, msg));
}

function signedInHtml(model, msg) {
  const v = model.verification;
  return `<div class="setrow"><span>${esc(model.email || ACCOUNT_ACTIONS.sectionLabel)}</span><span>${esc(v.label)}</span>`
    + (v.verified ? '' : `<p>${esc(v.why)}</p>`)
    + '</div>'
    + accountMsgHtml('auth', msg)
    + actionsHtml([
      v.verified ? '' : `<button type="button" class="linkish" data-verify-resend>${esc(v.resend.label)}</button>`,
      `<button type="button" class="danger" data-signout>${esc(model.signOut)}</button>`,
    ]);
}

function authFormHtml(model, msg) {
  const { email, password } = model.fields;
  return `<form id="authForm" class="form" data-endpoint="${esc(model.endpoint)}" novalidate aria-labelledby="authTitle">`
    + `<h3 id="authTitle">${esc(model.title)}</h3><p class="hint">${esc(model.intro)}</p>`
    + inputHtml({ id: 'authEmail', name: 'email', field: email, autocomplete: 'username', autofocus: true })
    + inputHtml({ id: 'authPassword', name: 'password', field: password, autocomplete: model.mode === 'create' ? 'new-password' : 'current-password' })
    + accountMsgHtml('auth', msg)
    + actionsHtml([
      `<button type="submit" class="send">${esc(model.cta)}</button>`,
      `<button type="button" class="linkish" data-auth-mode="${esc(model.toggle.to)}">${esc(model.toggle.label)}</button>`,
      model.forgot ? `<button type="button" class="linkish" data-auth-mode="${esc(model.forgot.to)}">${esc(model.forgot.label)}</button>` : '',
    ])
    + '</form>';
}

// No typed value is ever put back into markup: fields are drawn empty.
function inputHtml({ id, name, field, autocomplete, autofocus = false }) {
  const hintId = field.hint ? `${id}Hint` : null;
  return `<label class="field"><span class="label">${esc(field.label)}</span>`
    + `<input id="${esc(id)}" name="${esc(name)}" type="${esc(field.type)}" autocomplete="${esc(autocomplete)}" spellcheck="false" autocapitalize="off"`
    + (field.placeholder ? ` placeholder="${esc(field.placeholder)}"` : '')
    + (hintId ? ` aria-describedby="${hintId}"` : '')
    + (autofocus ? ' data-autofocus' : '')
    + '>'
    + (hintId ? `<span class="hint" id="${hintId}">${esc(field.hint)}</span>` : '')
    + '</label>';
}

const backHtml = (back) => `<button type="button" class="linkish" data-auth-mode="${esc(back.to)}">${esc(back.label)}</button>`;

export function recoveryPanelHtml({ mode, recovery, msg }) {
  if (mode === 'reset') {
    const m = resetRequestModel({ stage: 'form' });
    return '<form id="resetRequestForm" class="form" novalidate aria-labelledby="resetTitle">'
      + `<h2 id="resetTitle">${esc(m.title)}</h2><p>${esc(m.intro)}</p>`
      + inputHtml({ id: 'resetEmail', name: 'email', field: m.field, autocomplete: 'username', autofocus: true })
      + accountMsgHtml('auth', msg)
      + actionsHtml([`<button type="submit" class="send">${esc(m.cta)}</button>`, backHtml(m.back)])
      + '</form>';
  }
  if (mode === 'reset-sent') {
    const m = resetRequestModel({ stage: 'sent' });
    return `<h2>${esc(m.title)}</h2><p>${esc(m.body)}</p>`
      + actionsHtml([`<a class="linkish" href="${esc(m.support.href)}">${esc(m.support.label)}</a>`, backHtml(m.back)]);
  }
  if (mode === 'reset-new' || mode === 'reset-done') {
    const m = resetConfirmModel({ token: recovery?.token ?? '', stage: mode === 'reset-done' ? 'done' : recovery?.stage, sessionsRevoked: recovery?.sessionsRevoked });
    if (mode === 'reset-done') return `<h2>${esc(m.title)}</h2><p>${esc(m.body)}</p>${m.agents ? `<p>${esc(m.agents)}</p>` : ''}`;
    if (!m.field) {
      return `<h2>${esc(m.title)}</h2><p>${esc(m.body)}</p>`
        + actionsHtml([`<button type="button" class="send" data-auth-mode="${esc(m.again.to)}" data-autofocus>${esc(m.again.label)}</button>`, backHtml(m.back)]);
    }
    return '<form id="resetConfirmForm" class="form" novalidate aria-labelledby="resetNewTitle">'
      + `<h2 id="resetNewTitle">${esc(m.title)}</h2><p>${esc(m.intro)}</p>`
      + inputHtml({ id: 'resetPassword', name: 'newPassword', field: m.field, autocomplete: 'new-password', autofocus: true })
      + accountMsgHtml('auth', msg)
      + actionsHtml([`<button type="submit" class="send">${esc(m.cta)}</button>`, backHtml(m.back)])
      + '</form>';
  }
  const m = verifyLandingModel({ stage: recovery?.stage });
  return `<h2>${esc(m.title)}</h2>${m.body ? `<p>${esc(m.body)}</p>` : ''}${m.back ? actionsHtml([backHtml(m.back)]) : ''}`;
}

// Where keys cannot be managed no control that would call the key routes is
// drawn: a sentence says where they are managed instead.
export function keysPanelHtml(model, msg) {
  const head = `<h2>${esc(model.title)}</h2><p class="hint">${esc(model.intro)}</p>`;
  if (!model.canManage) {
    return head + `<div class="setrow" data-available="false"><span>${esc(model.remoteTitle)}</span><span></span><p>${esc(model.why)}</p></div>`;
  }
  return head
    + (model.empty ? `<p>${esc(model.empty)}</p>` : '')
    + `<p class="hint">${esc(model.addHint)}</p>`
    + accountMsgHtml('keys', msg)
    + model.keys.map(keyRowHtml).join('');
}

function keyRowHtml(key) {
  const state = key.connected ? ACCOUNT_WORDS.connected : ACCOUNT_WORDS.notConnected;
  const control = key.remove
    ? actionsHtml([`<button type="button" class="danger" data-key-del="${esc(key.id)}" data-confirm="${esc(key.remove.confirm)}">${esc(key.remove.label)}</button>`])
    : `<form class="form" data-key-add="${esc(key.id)}" autocomplete="off">`
      + `<label class="field"><span class="label">${esc(ACCOUNT_ACTIONS.keysAddLabel)}</span>`
      + `<input name="apiKey" type="password" spellcheck="false" autocomplete="off" autocapitalize="off" placeholder="${esc(WELCOME.keyField.placeholder)}"`
      + ` data-draft="key:${esc(key.id)}"></label>`
      + actionsHtml([`<button type="submit" class="send">${esc(key.add.label)}</button>`])
      + '</form>';
  return `<div class="setrow"><span>${esc(key.label)}</span><span>${esc(state)}</span>${control}</div>`;
}
