// The Settings station and the sub-pages struck off it. The page draws the row
// model of vendor/settings-view; a row that cannot act on this surface says why and
// offers the line to run on the machine. The Connection pane shows what this device
// holds, every value from the redacted record, so no secret can reach the screen.
// Other sub-pages (the pairing form, and the account and governance panes when
// their sections are present) are painted by the sections that own them.

import { LOCAL_NEXT_STEP, station } from '../vendor/strings.mjs';
import { ACCOUNT_ENTRY, OPEN_HEADING, openEntries, pauseControl, settingsModel, settingsSurface } from '../vendor/settings-view.mjs';
import { connectionView } from '../lib/session.mjs';
import { cmdBlock, esc } from '../lib/view-guard.mjs';
import { actionsHtml, money, notice } from '../lib/markup.mjs';

// `ctx`: { app, $, head, go, render, setStaggerIndexes }; `panes`: sub-page id → its painter,
// for the sub-pages other sections draw; `refreshMeter`: reads the spend meter into
// `app.managedMeter`.
export function createSettings(ctx, { panes, refreshMeter }) {
  const { app, $ } = ctx;

  function paintSettings() {
    if (app.settingsPane === 'connection') return paintConnection();
    const pane = panes[app.settingsPane];
    if (pane) return pane();
    const s = station('settings');
    ctx.head(s.title, s.eyebrow);
    const view = $('view');
    view.innerHTML = settingsPageHtml({
      model: settingsModel({ surface: settingsSurface(app.shell), facts: settingsFacts(app) }),
      open: openEntries({ pause: pauseControl({ halted: isHalted(app.gov), available: false }) }),
      hasSession: Boolean(app.session),
      paneIds: ['connection', ...Object.keys(panes)],
    });
    ctx.setStaggerIndexes(view);
  }

  function paintConnection() {
    const view = connectionView(app.session, { statusText: app.statusText });
    ctx.head(view.title, view.eyebrow, esc(view.subtitle));
    $('view').innerHTML = connectionHtml(view);
  }

  // Asked when the station opens, never at boot, and once at a time however often
  // it is opened. A read that lands after the reader has moved on updates the
  // state and paints nothing.
  let readingMeter = false;
  async function readFacts() {
    if (!app.managed || app.managedMeter || readingMeter) return;
    readingMeter = true;
    try {
      await refreshMeter();
    } finally {
      readingMeter = false;
    }
    if (app.view === 'settings') ctx.render();
  }

  return {
    paintSettings,
    readFacts,
    clicks: [
      {
        match: '[data-pane]',
        // Through `go`, so arriving from another station forgets its drafts and
        // asks what Settings asks on opening; a reader who keeps an unsaved note
        // stays where they were, with no pane waiting.
        run: (el) => {
          app.settingsPane = el.getAttribute('data-pane') || null;
          ctx.go('settings');
          if (app.view !== 'settings') app.settingsPane = null;
        },
      },
    ],
  };
}

// The readings the page already holds, as the facts its rows show.
export function settingsFacts({ managedMeter, models, gov }) {
  return {
    remaining: managedMeter?.found === true ? money(managedMeter.remainingCents) : null,
    modelCount: Array.isArray(models) ? models.length : 0,
    halted: isHalted(gov),
  };
}

function isHalted(gov) {
  return gov?.halt?.halted === true;
}

const headingId = (id) => `set-${id}`;

function groupHtml({ id, heading, index, body }) {
  return `<section class="setgroup stagger" data-i="${index}" aria-labelledby="${headingId(id)}">`
    + `<h2 id="${headingId(id)}">${esc(heading)}</h2>${body}</section>`;
}

// Label; the fact, else the verb as the command it is; the sentence; and, where the
// row cannot act here, the line to run on the machine with its Copy button.
export function settingsRowHtml(row) {
  const shown = row.value !== null
    ? `<span class="fact">${esc(row.value)}</span>`
    : row.verb !== null ? `<code>kelvra ${esc(row.verb)}</code>` : '<span></span>';
  const next = row.command
    ? `<div class="nextstep"><p>${esc(LOCAL_NEXT_STEP)}</p>${cmdBlock(row.command)}</div>`
    : '';
  return `<div class="setrow" data-available="${row.available}" data-key="${esc(row.key)}">`
    + `<span class="setlabel">${esc(row.label)}</span>${shown}`
    + `<p>${esc(row.available ? row.detail : row.why)}</p>${next}</div>`;
}

// Pairing goes through its own verb, which opens the devices pane from a session
// and tells the walkthrough the reader went looking for it.
const OPEN_ATTRIBUTES = Object.freeze({ pair: 'data-pair', 'tour-restart': 'data-tour-restart', forget: 'data-forget' });

function openAttribute(entry) {
  return entry.pane ? `data-pane="${esc(entry.pane)}"` : OPEN_ATTRIBUTES[entry.action];
}

function openRowHtml(entry) {
  return `<div class="setrow"><button type="button" class="${entry.danger ? 'danger' : 'linkish'}" ${openAttribute(entry)}>${esc(entry.label)}</button>`
    + `<span></span><p>${esc(entry.sentence)}</p></div>`;
}

// A sub-page is offered where a section here paints it; signing out, where there
// is a session to sign out of.
export function isOffered(entry, { hasSession, paneIds }) {
  if (entry.pane) return paneIds.includes(entry.pane);
  return entry.action !== 'forget' || hasSession;
}

// `paneIds`: the sub-pages a section here paints.
export function settingsPageHtml({ model, open, hasSession, paneIds }) {
  const offered = (entry) => isOffered(entry, { hasSession, paneIds });
  const account = offered(ACCOUNT_ENTRY)
    ? [groupHtml({ id: 'account-panel', heading: ACCOUNT_ENTRY.heading, index: 0, body: openRowHtml(ACCOUNT_ENTRY) })]
    : [];
  const sections = model.sections.map((section, index) => groupHtml({
    id: section.id,
    heading: section.label,
    index,
    body: section.rows.map(settingsRowHtml).join(''),
  }));
  const openGroup = groupHtml({
    id: 'open',
    heading: OPEN_HEADING,
    index: model.sections.length,
    body: open.filter(offered).map(openRowHtml).join(''),
  });
  return [...account, ...sections, openGroup].join('');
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
