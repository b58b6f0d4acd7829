// A station's blank block: what it says when it has nothing to show, with an
// optional heading above the sentence.

import { esc } from '../lib/view-guard.mjs';

export function blankHtml(sentence, title = null) {
  return `<div class="empty">${title ? `<h2>${esc(title)}</h2>` : ''}<p>${esc(sentence)}</p></div>`;
}
