// The managed setup screen: a Kelvra key and, for a self-hosted service, the
// API address. Any non-empty key is accepted here; the service judges keys,
// and its refusal reaches the reader through the conversation.

import { WELCOME } from '../vendor/strings.mjs';
import { isAppShell } from '../lib/shell.mjs';
import { DEFAULT_API_BASE, buildApiBase } from '../lib/pairing.mjs';
import { validateSession } from '../lib/session.mjs';
import { esc } from '../lib/view-guard.mjs';
import { MANAGED_SETUP } from '../lib/words.mjs';

// `ctx`: { app, $, head, store, startSession, focusQuietly }.
export function createManagedSetup(ctx) {
  const { app, $ } = ctx;

  function paintManagedSetup() {
    ctx.head(MANAGED_SETUP.title, MANAGED_SETUP.eyebrow, esc(MANAGED_SETUP.sub));
    $('view').innerHTML = managedSetupHtml({ inAppShell: isAppShell(app.shell) });
    ctx.focusQuietly($('managedToken'));
  }

  function refuse(sentence) {
    const line = $('pairError');
    line.textContent = sentence;
    line.hidden = false;
  }

  async function submitManaged(form) {
    const base = buildApiBase(form.elements.apiBase.value);
    if (!base.ok) return refuse(base.error);
    const token = form.elements.token.value.trim();
    if (token === '') return refuse(WELCOME.accountField.empty);
    const record = { v: 1, mode: 'managed', token, apiBase: base.apiBase, model: null, pairedAt: Date.now() };
    const valid = validateSession(record);
    if (!valid.ok) return refuse(valid.error);
    const saved = ctx.store.save(record);
    try {
      await ctx.startSession(saved.session);
    } catch (err) {
      refuse(err?.message ?? String(err));
    }
  }

  return {
    paintManagedSetup,
    clicks: [{ match: '[data-managed]', run: () => ctx.go('managed-setup') }],
    submits: [{ match: '#managedForm', run: (form) => submitManaged(form) }],
  };
}

export function managedSetupHtml({ inAppShell }) {
  const w = MANAGED_SETUP;
  return '<form id="managedForm" class="form" autocomplete="off">'
    + `<div class="field"><label class="label" for="managedToken">${esc(WELCOME.accountField.label)}</label>`
    + `<input id="managedToken" name="token" type="password" spellcheck="false" autocomplete="off" placeholder="${esc(WELCOME.accountField.placeholder)}"></div>`
    + `<details class="more"><summary>${esc(w.selfHosted)}</summary><div class="field">`
    + `<label class="label" for="managedApiBase">${esc(w.apiLabel)}</label>`
    + `<input id="managedApiBase" name="apiBase" type="text" spellcheck="false" autocomplete="off" value="${esc(DEFAULT_API_BASE)}"></div></details>`
    + '<p class="bad" id="pairError" role="alert" hidden></p>'
    + `<div class="actions"><button type="submit" class="send">${esc(w.submit)}</button>`
    + `<button type="button" class="linkish" data-pair>${esc(w.ownMachine)}</button>`
    + (inAppShell ? `<button type="button" class="linkish" data-welcome>${esc(w.back)}</button>` : '')
    + '</div></form>';
}
