// The Team station: teammates run where the notes are, so this surface lists
// none; its blank state shows the commands that make one on that machine.

import { TEAM, station } from '../vendor/strings.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, demoHtml } from '../lib/markup.mjs';
import { blankHtml } from './station-blank.mjs';

// `ctx`: { $, head }.
export function createTeam(ctx) {
  function renderTeam() {
    const s = station('team');
    ctx.head(s.title, s.eyebrow);
    ctx.$('view').innerHTML = teamHtml();
  }
  return { renderTeam };
}

export function teamHtml() {
  return blankHtml(TEAM.remoteBody, TEAM.remoteTitle)
    + actionsHtml([`<button type="button" class="send" data-pair>${esc(TEAM.remoteAction)}</button>`])
    + demoHtml(TEAM)
    + `<p class="note">${esc(TEAM.intro)}</p>`;
}
