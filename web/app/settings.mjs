// The Settings station and the panes this client draws under it: what this
// device holds (every value from the redacted record, so no secret can reach the
// screen) and the pairing form for another device.

import { station } from '../vendor/strings.mjs';
import { connectionView } from '../lib/session.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, notice } from '../lib/markup.mjs';
import { SETTINGS_WORDS } from '../lib/words.mjs';
import { RESTART_LABEL } from './tour.mjs';

// `ctx`: { app, $, head, render }; `pair`: the pairing section, which draws the `devices` pane.
export function createSettings(ctx, { pair }) {
  const { app, $ } = ctx;

  function paintSettings() {
    if (app.settingsPane === 'connection') return paintConnection();
    if (app.settingsPane === 'devices') return pair.paintPair();
    const s = station('settings');
    ctx.head(s.title, s.eyebrow);
    $('view').innerHTML = settingsRootHtml({ hasSession: Boolean(app.session), blank: s.blank });
  }

  function paintConnection() {
    const view = connectionView(app.session, { statusText: app.statusText });
    ctx.head(view.title, view.eyebrow, esc(view.subtitle));
    $('view').innerHTML = connectionHtml(view);
  }

  return {
    paintSettings,
    clicks: [
      {
        match: '[data-pane]',
        run: (el) => {
          app.settingsPane = el.getAttribute('data-pane') || null;
          app.view = 'settings';
          ctx.render();
        },
      },
    ],
  };
}

export function settingsRootHtml({ hasSession, blank }) {
  return `<div class="empty"><p>${esc(blank)}</p></div>`
    + actionsHtml([
      `<button type="button" class="send" data-pane="connection" data-autofocus>${esc(SETTINGS_WORDS.holds)}</button>`,
      `<button type="button" class="linkish" data-pair>${esc(SETTINGS_WORDS.connect)}</button>`,
      `<button type="button" class="linkish" data-tour-restart>${esc(RESTART_LABEL)}</button>`,
      hasSession ? `<button type="button" class="danger" data-forget>${esc(SETTINGS_WORDS.signOut)}</button>` : '',
    ]);
}

const ACTION_ATTRIBUTES = Object.freeze({
  settings: 'data-pane=""',
  pair: 'data-pair',
  signout: 'data-forget',
});
const ACTION_CLASSES = Object.freeze({ primary: 'send', link: 'linkish', danger: 'danger' });

export function connectionHtml(view) {
  const rows = view.rows.length
    ? `<dl class="facts">${view.rows.map((r) => `<dt>${esc(r.label)}</dt><dd>${esc(r.value)}</dd>`).join('')}</dl>`
    : '';
  return rows
    + notice(view.notice)
    + actionsHtml(view.actions.map((a) => `<button type="button" class="${ACTION_CLASSES[a.kind]}" ${ACTION_ATTRIBUTES[a.action]}>${esc(a.label)}</button>`));
}
