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

// A sentence whose commands are set in backticks: escaped whole first, then
// each backticked run set as code.
export function codeSpans(text) {
  return esc(text).replace(/`([^`]+)`/g, '<code>$1</code>');
}

// A demonstration: commands a person types on their own machine, each with
// what it shows, ending in something they can check for themselves.
// `group`: a catalogue group with `demoLabel`, `demoIntro`, `demoSteps` and `demoArtifact`.
export function demoHtml({ demoLabel, demoIntro, demoSteps, demoArtifact }) {
  return `<section class="section" data-demo><h2 class="label">${esc(demoLabel)}</h2><p class="note">${esc(demoIntro)}</p>`
    + `<ol class="demo">${demoSteps.map((s) => `<li><code>${esc(s.command)}</code> <span>${esc(s.say)}</span></li>`).join('')}</ol>`
    + `<p class="note">${esc(demoArtifact)}</p></section>`;
}
