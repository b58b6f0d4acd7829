// The Automations station: automations run on the computer that holds the
// notes, so this surface says so and offers the one action that changes it.

import { station } from '../vendor/strings.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { AUTOMATIONS_WORDS } from '../lib/words.mjs';
import { blankHtml } from './station-blank.mjs';

// `ctx`: { $, head }.
export function createAutomations(ctx) {
  function renderAutomations() {
    const s = station('automations');
    ctx.head(s.title, s.eyebrow);
    ctx.$('view').innerHTML = automationsHtml(s.blank);
  }
  return { renderAutomations };
}

export function automationsHtml(blank) {
  return blankHtml(AUTOMATIONS_WORDS.body, AUTOMATIONS_WORDS.title)
    + actionsHtml([`<button type="button" class="send" data-pair>${esc(AUTOMATIONS_WORDS.action)}</button>`])
    + `<p class="note">${esc(blank)}</p>`;
}
