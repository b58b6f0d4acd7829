// Home: the notes and the conversation side by side. This section draws the two
// columns; each pane paints its own host inside them.

import { ACCOUNT_ACTIONS, COMMON, station } from '../vendor/strings.mjs';
import { HERO_CHAT, homeLayout } from '../lib/home-view.mjs';
import { canWrite } from '../lib/vault-view.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { HOME_WORDS } from '../lib/words.mjs';

export const NOTES_HOST = 'homeNotes';
export const TALK_HOST = 'homeTalk';

// `ctx`: { app, $, head }.
export function createHome(ctx) {
  const { app } = ctx;

  function paintHome() {
    const home = station('home');
    const layout = homeLayout({ mode: app.session?.mode ?? null, canWrite: canWrite(app) });
    // Over the hub link the subtitle is the link's own sentence, kept current by its status.
    const sub = app.session?.mode === 'relay' ? app.statusText : layout.sub;
    ctx.head(home.title, home.eyebrow, esc(sub));
    ctx.$('view').innerHTML = app.session && layout.hero === HERO_CHAT ? chatHeroHtml(layout) : homeHtml();
  }

  // The conversation's place on a page with no session.
  function paintUnattached() {
    ctx.$(TALK_HOST).innerHTML = unattachedHtml();
  }

  return { paintHome, paintUnattached };
}

export function homeHtml() {
  return '<div class="home">'
    + `<section class="notes-col" aria-labelledby="homeNotesLabel"><h2 class="label" id="homeNotesLabel">${esc(HOME_WORDS.notesLabel)}</h2><div id="${NOTES_HOST}"></div></section>`
    + `<section class="talk-col" aria-labelledby="homeTalkLabel"><h2 class="label" id="homeTalkLabel">${esc(HOME_WORDS.talkLabel)}</h2><div id="${TALK_HOST}"></div></section>`
    + '</div>';
}

// A browser holding a Kelvra account leads with the conversation; the notes
// are one true line and the one action that changes it.
export function chatHeroHtml(layout) {
  return `<section class="talk-col" aria-labelledby="homeTalkLabel"><h2 class="label" id="homeTalkLabel">${esc(layout.chat.label)}</h2><div id="${TALK_HOST}"></div></section>`
    + `<section class="notes-col" aria-labelledby="homeNotesLabel"><h2 class="label" id="homeNotesLabel">${esc(layout.notes.label)}</h2>`
    + `<p>${esc(layout.notes.line)}</p>${actionsHtml([`<button type="button" class="linkish" data-pair>${esc(layout.notes.action)}</button>`])}</section>`
    + `<details class="more"><summary>${esc(layout.moreLabel)}</summary><p>${esc(COMMON.readOnlyVault)}</p></details>`;
}

// Where answers come from, and the two ways to get them.
export function unattachedHtml() {
  return `<div class="empty"><h2>${esc(HOME_WORDS.unattachedTitle)}</h2>`
    + `<p>${esc(ACCOUNT_ACTIONS.buyDetail)}</p>`
    + actionsHtml([
      `<button type="button" class="send" data-go="settings">${esc(ACCOUNT_ACTIONS.sectionLabel)}</button>`,
      `<button type="button" class="linkish" data-pair>${esc(HOME_WORDS.connectAnother)}</button>`,
    ])
    + '</div>';
}
