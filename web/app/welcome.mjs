// The front door: the two ways in. Choosing one arrives with the forms behind them.

import { WELCOME } from '../vendor/strings.mjs';
import { esc } from '../lib/view-guard.mjs';

// `ctx`: { $, head, setStaggerIndexes }.
export function createWelcome(ctx) {
  function paintWelcome() {
    ctx.head(WELCOME.title, WELCOME.eyebrow);
    const host = ctx.$('view');
    host.innerHTML = doorsHtml(WELCOME.doors);
    ctx.setStaggerIndexes(host);
  }
  return { paintWelcome };
}

export function doorsHtml(doors) {
  return `<ul class="doors">${doors.map((door, i) => `<li class="door stagger" data-i="${i}">`
    + `<div class="choice"><span class="title">${esc(door.label)}</span><span class="detail">${esc(door.detail)}</span></div>`
    + '</li>').join('')}</ul>`;
}
