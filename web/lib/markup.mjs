// The small markup shapes every screen shares. Values in, markup out; every
// value passes through `esc`.

import { esc } from './view-guard.mjs';

// The one shape of a refusal.
export function notice({ label, message }) {
  return `<div class="notice"><span class="label">${esc(label)}</span><p>${esc(message)}</p></div>`;
}

export function money(cents) {
  return cents == null ? null : `${(cents / 100).toFixed(2)} USD`;
}

// A button row under a notice or a blank state; empty when there is no action.
export function actionsHtml(buttons) {
  const html = buttons.filter(Boolean).join('');
  return html ? `<div class="actions">${html}</div>` : '';
}
