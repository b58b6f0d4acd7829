// A station whose screens have not arrived yet: its own true blank sentence.

import { station } from '../vendor/strings.mjs';
import { esc } from '../lib/view-guard.mjs';

// `ctx`: { $, head }.
export function createStationBlank(ctx) {
  function paintStationBlank(id) {
    const s = station(id);
    ctx.head(s.title, s.eyebrow);
    ctx.$('view').innerHTML = blankHtml(s.blank);
  }
  return { paintStationBlank };
}

export function blankHtml(sentence) {
  return `<div class="empty"><p>${esc(sentence)}</p></div>`;
}
