// The pairing screen: the `pair` view before a session, the Settings pane
// `devices` within one. It hands what the person typed to `pairDevice`, stores
// the record it makes and starts the relay session with it; whether the hub is
// reachable is the link's status to say, not this screen's.

import { isAppShell } from '../lib/shell.mjs';
import { PAIRED_TOAST, pairDevice, pairScreen } from '../lib/pairing.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';

export const PAIR_ERROR = 'pairError';

// `ctx`: { app, $, head, toast, store, startSession, render, focusQuietly, tourDid }.
export function createPair(ctx) {
  const { app, $ } = ctx;
  let pairing = false;

  function paintPair() {
    const screen = pairScreen({ hasSession: Boolean(app.session), inAppShell: isAppShell(app.shell) });
    ctx.head(screen.title, screen.eyebrow, esc(screen.subtitle));
    $('view').innerHTML = pairFormHtml(screen);
    // The form places its own caret: the account id is the first thing to paste.
    ctx.focusQuietly($(screen.form.focus));
  }

  function sayRefusal(refusal) {
    const line = $(PAIR_ERROR);
    if (line) {
      line.textContent = refusal.error;
      line.hidden = false;
    }
    ctx.focusQuietly(refusal.field ? $(refusal.field) : null);
  }

  async function submitPair(form) {
    if (pairing) return;
    pairing = true;
    const button = form.querySelector('button[type="submit"]');
    if (button) button.disabled = true;
    try {
      const typed = Object.fromEntries(['accountId', 'code', 'token', 'relayBase', 'apiBase'].map((name) => [name, form.elements[name]?.value ?? '']));
      const paired = await pairDevice(typed);
      if (!paired.ok) {
        sayRefusal(paired);
        return;
      }
      // A browser that refuses storage still runs this tab on the stamped copy.
      const saved = ctx.store.save(paired.session);
      await ctx.startSession(saved.session);
      ctx.toast(PAIRED_TOAST);
    } catch (err) {
      // Only the platform's key generation or a transport that cannot be made ends here.
      sayRefusal({ error: err?.message ?? String(err) });
    } finally {
      pairing = false;
      if (button?.isConnected) button.disabled = false;
    }
  }

  return {
    paintPair,
    clicks: [
      {
        match: '[data-pair]',
        run: () => {
          if (app.session) {
            app.view = 'settings';
            app.settingsPane = 'devices';
          } else {
            app.view = 'pair';
          }
          ctx.render();
          ctx.tourDid('device.connect.opened');
        },
      },
      {
        match: '[data-welcome]',
        run: () => {
          app.view = 'welcome';
          ctx.render();
        },
      },
    ],
    submits: [{ match: '#pairForm', run: (form) => submitPair(form) }],
  };
}

export function pairFormHtml(screen) {
  const { form } = screen;
  const said = form.instruction;
  return `<form id="${esc(form.id)}" class="form" autocomplete="off" novalidate aria-labelledby="pairHeading">`
    + `<h2 id="pairHeading">${esc(form.heading)}</h2>`
    + `<p>${esc(said.before)}<code>${esc(said.command)}</code>${esc(said.after)}</p>`
    + form.fields.map(fieldHtml).join('')
    + `<details class="more"><summary>${esc(form.disclosure.summary)}</summary>${form.disclosure.fields.map(fieldHtml).join('')}</details>`
    + `<p id="${PAIR_ERROR}" class="bad" role="alert" hidden></p>`
    + actionsHtml([
      `<button type="submit" class="send">${esc(form.submit)}</button>`,
      ...screen.actions.map(actionHtml),
    ])
    + '</form>';
}

// Prefilled values are the default addresses only; nothing typed is ever put back into markup.
export function fieldHtml(field) {
  const hintId = field.hint ? `${field.name}Hint` : null;
  return `<label class="field"><span class="label">${esc(field.label)}</span>`
    + `<input id="${esc(field.name)}" name="${esc(field.name)}" type="${esc(field.type)}" spellcheck="false" autocapitalize="off"`
    + (field.placeholder ? ` placeholder="${esc(field.placeholder)}"` : '')
    + (field.value ? ` value="${esc(field.value)}"` : '')
    + (hintId ? ` aria-describedby="${hintId}"` : '')
    + '>'
    + (hintId ? `<span class="hint" id="${hintId}">${esc(field.hint)}</span>` : '')
    + '</label>';
}

const ACTION_ATTRIBUTES = Object.freeze({
  settings: 'data-pane=""',
  welcome: 'data-welcome',
  managed: 'data-managed',
});

function actionHtml(action) {
  return `<button type="button" class="linkish" ${ACTION_ATTRIBUTES[action.action]}>${esc(action.label)}</button>`;
}
