// The front door: the two ways in, the model choices behind the second, and
// on the desktop a statement about this machine. `welcomeModel` decides every
// word; this section draws it and acts on the doors, the choices and the key.

import { WELCOME } from '../vendor/strings.mjs';
import { KEY_STEP, OPEN_LOCAL_HOME, STEP, welcomeModel } from '../vendor/welcome-view.mjs';
import { SHELL_DESKTOP } from '../lib/shell.mjs';
import { DEFAULT_API_BASE, buildApiBase } from '../lib/pairing.mjs';
import { validateSession } from '../lib/session.mjs';
import { cmdBlock, esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { MANAGED_SETUP } from '../lib/words.mjs';
import { localVerdict } from './local-home.mjs';

export const ACCOUNT_ERROR = 'accountKeyError';
const DOORS_STEP = Object.freeze({ step: STEP.DOORS, choice: null, error: null, busy: false });

// `ctx`: { app, $, head, store, startSession, render, focusQuietly, setStaggerIndexes }.
export function createWelcome(ctx) {
  const { app, $ } = ctx;

  function paintWelcome() {
    const model = welcomeModel({ ...app.welcome, local: machineVerdict(), surface: app.shell });
    ctx.head(model.title, model.eyebrow, esc(model.sub));
    const host = $('view');
    host.innerHTML = welcomeHtml(model, { desktop: app.shell === SHELL_DESKTOP });
    ctx.setStaggerIndexes(host);
  }

  // Only a probe that ran (or runs) is a statement; nobody looked otherwise.
  function machineVerdict() {
    if (app.shell !== SHELL_DESKTOP || (!app.localProbing && !app.localProbe)) return null;
    return localVerdict(app);
  }

  // A new step is a new screen: its entry field, else its heading, takes the focus
  // once. A redraw of the same step (a refusal) leaves the focus alone.
  function moveTo(patch) {
    const before = app.welcome.step;
    app.welcome = { ...app.welcome, ...patch, error: null };
    ctx.render();
    if (app.view !== 'welcome' || app.welcome.step === before) return;
    ctx.focusQuietly($('view').querySelector('[data-autofocus]') ?? $('title'));
  }

  function back() {
    moveTo({ step: app.welcome.step === STEP.KEY ? STEP.MODELS : STEP.DOORS });
  }

  async function submitAccount(form) {
    if (app.welcome.busy) return;
    const token = form.elements.key.value.trim();
    if (token === '') return refuse(WELCOME.accountField.empty);
    app.welcome = { ...app.welcome, busy: true, error: null };
    ctx.render();
    const base = buildApiBase(DEFAULT_API_BASE);
    const record = { v: 1, mode: 'managed', token, apiBase: base.ok ? base.apiBase : `https://${DEFAULT_API_BASE}`, model: null, pairedAt: Date.now() };
    const valid = validateSession(record);
    if (!valid.ok) return refuse(valid.error);
    const saved = ctx.store.save(record);
    app.welcome = { ...DOORS_STEP };
    try {
      await ctx.startSession(saved.session);
    } catch (err) {
      // The key is stored; what failed is reaching the service with it.
      app.welcome = { ...DOORS_STEP, step: STEP.ACCOUNT };
      refuse(err?.message ?? String(err));
    }
  }

  function refuse(sentence) {
    app.welcome = { ...app.welcome, busy: false, error: sentence };
    ctx.render();
  }

  return {
    paintWelcome,
    clicks: [
      { match: '[data-door]', run: (el) => moveTo({ step: el.getAttribute('data-door') === 'bought' ? STEP.ACCOUNT : STEP.MODELS }) },
      { match: '[data-choice]', run: (el) => moveTo({ step: STEP.KEY, choice: el.getAttribute('data-choice') }) },
      { match: '[data-welcome-back]', run: back },
    ],
    submits: [{ match: '#accountForm', run: (form) => submitAccount(form) }],
  };
}

const STEP_HTML = Object.freeze({
  [STEP.DOORS]: (m) => doorsHtml(m.doors),
  [STEP.ACCOUNT]: accountHtml,
  [STEP.MODELS]: modelsHtml,
  [STEP.KEY]: keyHtml,
});

export function welcomeHtml(model, { desktop }) {
  const step = STEP_HTML[model.step] ?? STEP_HTML[STEP.DOORS];
  return step(model) + (desktop ? machineHtml(model.machine) : '');
}

export function doorsHtml(doors) {
  return choiceListHtml(doors.map((door) => ({ attr: `data-door="${esc(door.id)}"`, title: door.label, lines: [door.detail] })));
}

function modelsHtml(model) {
  return choiceListHtml(model.choices.map((choice) => ({
    attr: `data-choice="${esc(choice.id)}"`,
    title: choice.label,
    lines: [choice.detail, `${WELCOME.keyField.hintPrefix} ${choice.looksLike}.`],
  })))
    + actionsHtml([backButton(model)]);
}

function choiceListHtml(items) {
  return `<ul class="doors">${items.map((item, i) => `<li class="door stagger" data-i="${i}">`
    + `<button type="button" ${item.attr}><span class="title">${esc(item.title)}</span>`
    + item.lines.map((line) => `<span class="detail">${esc(line)}</span>`).join('')
    + '</button></li>').join('')}</ul>`;
}

// The error line is always in the document, so a screen reader hears it the moment it is written.
export function accountHtml(model) {
  const { field } = model;
  const hint = field.hint ? `<span class="hint" id="accountKeyHint">${esc(field.hint)}</span>` : '';
  const described = [field.hint ? 'accountKeyHint' : '', ACCOUNT_ERROR].filter(Boolean).join(' ');
  return '<form id="accountForm" class="form" autocomplete="off" novalidate>'
    + `<label class="field"><span class="label">${esc(field.label)}</span>`
    + `<input id="accountKey" name="key" type="password" spellcheck="false" autocomplete="off" autocapitalize="off" data-autofocus`
    + ` placeholder="${esc(field.placeholder)}" aria-describedby="${described}"${model.error ? ' aria-invalid="true"' : ''}>`
    + `${hint}</label>`
    + `<p id="${ACCOUNT_ERROR}" class="bad" role="alert">${esc(model.error ?? '')}</p>`
    + actionsHtml([
      `<button type="submit" class="send"${model.busy ? ' disabled' : ''}>${esc(model.busy ? field.working : MANAGED_SETUP.submit)}</button>`,
      // A self-hosted or dev service needs its own API address, which the managed setup takes.
      `<button type="button" class="linkish" data-managed>${esc(MANAGED_SETUP.selfHosted)}</button>`,
      backButton(model),
    ])
    + '</form>';
}

export function keyHtml(model) {
  if (!model.keep) return actionsHtml([backButton(model)]);
  const { keep, field } = model;
  const where = field?.whereUrl
    ? `<p class="note">${esc(field.hint)}</p>${actionsHtml([`<a class="linkish" href="${esc(field.whereUrl)}" target="_blank" rel="noopener noreferrer">${esc(field.where)}</a>`])}`
    : '';
  return '<section class="section" aria-labelledby="keepHeading">'
    + `<span class="label">${esc(keep.label)}</span><h2 id="keepHeading">${esc(keep.heading)}</h2>`
    + `<p class="note">${esc(keep.note)}</p>${cmdBlock(keep.command)}${where}`
    + actionsHtml([`<button type="button" class="send" data-pair>${esc(KEY_STEP.connect)}</button>`, backButton(model)])
    + '</section>';
}

// The desktop always offers the local home; what it says about this machine is
// only what a probe found.
export function machineHtml(machine) {
  return '<section class="section" aria-labelledby="machineLabel">'
    + `<span class="label" id="machineLabel">${esc(WELCOME.onThisMachine)}</span>`
    + (machine ? `<h2>${esc(machine.line)}</h2><p class="note">${esc(machine.detail)}</p>` : '')
    + actionsHtml([`<button type="button" class="linkish" data-local-home>${esc(OPEN_LOCAL_HOME)}</button>`])
    + '</section>';
}

function backButton(model) {
  return `<button type="button" class="linkish" data-welcome-back>${esc(model.back)}</button>`;
}
