// The local home: whether Kelvra runs on this machine, the address the person
// pasted, remembered only once it answered, and the way to the other device.
// `localHome` decides every sentence; this section draws it, probes, and keeps
// the address.

import { ENDPOINT_STORAGE_KEY, localHome, normaliseEndpoint, probeUi } from '../lib/local-home.mjs';
import { cmdBlock, esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { LOCAL_HOME_WORDS as LOCAL_WORDS } from '../lib/words.mjs';

export const LOCAL_ERROR = 'localError';
const VIEWS_THAT_SHOW_IT = Object.freeze(['local-home', 'welcome']);

export function localVerdict(app) {
  return localHome({ endpoint: app.localEndpoint, probe: app.localProbe, probing: app.localProbing });
}

// `ctx`: { app, $, head, render }.
export function createLocalHome(ctx) {
  const { app, $ } = ctx;

  function paintLocalHome() {
    ctx.head(LOCAL_WORDS.title, LOCAL_WORDS.eyebrow, LOCAL_WORDS.sub);
    $('view').innerHTML = localHomeHtml(localVerdict(app), { endpoint: app.localEndpoint });
  }

  // An address that did not answer is forgotten: the port moves on every run,
  // and keeping it would repeat the same failure on every boot.
  async function probeLocal(endpoint) {
    Object.assign(app, { localEndpoint: endpoint, localProbing: true, localProbe: null });
    ctx.render();
    let result;
    try {
      result = await probeUi(endpoint, { fetchImpl: (...args) => fetch(...args) });
    } catch (err) {
      result = { origin: endpoint, up: false, reason: err?.message ?? String(err) };
    }
    Object.assign(app, { localProbing: false, localProbe: result });
    if (result.up) writeEndpoint(result.origin);
    else writeEndpoint(null);
    if (VIEWS_THAT_SHOW_IT.includes(app.view)) ctx.render();
  }

  function submitAddress(form) {
    const typed = normaliseEndpoint(form.elements.url.value);
    if (typed.ok) return probeLocal(typed.origin);
    const line = $(LOCAL_ERROR);
    line.textContent = typed.error;
    line.hidden = false;
    return undefined;
  }

  function forget() {
    writeEndpoint(null);
    Object.assign(app, { localEndpoint: null, localProbe: null });
    ctx.render();
  }

  return {
    paintLocalHome,
    probeLocal,
    clicks: [
      { match: '[data-local-home]', run: () => ctx.go('local-home') },
      { match: '[data-local-forget]', run: forget },
    ],
    submits: [{ match: '#localForm', run: (form) => submitAddress(form) }],
  };
}

function writeEndpoint(origin) {
  try {
    if (origin) globalThis.localStorage.setItem(ENDPOINT_STORAGE_KEY, origin);
    else globalThis.localStorage.removeItem(ENDPOINT_STORAGE_KEY);
  } catch {
    // Storage that refuses leaves the screen working without remembering.
  }
}

export function localHomeHtml(verdict, { endpoint }) {
  return engineSectionHtml(verdict, endpoint) + pairSectionHtml(verdict.pair);
}

function engineSectionHtml(verdict, endpoint) {
  return '<section class="section" aria-labelledby="localHeading">'
    + `<span class="label">${esc(LOCAL_WORDS.labels[verdict.state])}</span>`
    + `<h2 id="localHeading">${esc(verdict.headline)}</h2><p class="note">${esc(verdict.detail)}</p>`
    + (verdict.install ? installHtml(verdict.install, endpoint) : '')
    + (verdict.open ? openHtml(verdict.open) : '')
    + '</section>';
}

function installHtml(install, endpoint) {
  const w = LOCAL_WORDS;
  return cmdBlock(install.command)
    + `<p class="note">${esc(install.note)}</p>`
    + actionsHtml([`<a class="linkish" href="${esc(install.docsHref)}" target="_blank" rel="noopener noreferrer">${esc(w.walkthrough)}</a>`])
    + `<details class="more"><summary>${w.already}</summary>`
    + '<form id="localForm" class="form" autocomplete="off" novalidate>'
    + `<label class="field"><span class="label">${esc(w.fieldLabel)}</span>`
    + `<input id="localUrl" name="url" type="text" spellcheck="false" autocapitalize="off" placeholder="${esc(w.placeholder)}"`
    + ` value="${esc(endpoint ?? '')}" aria-describedby="localUrlHint ${LOCAL_ERROR}">`
    + `<span class="hint" id="localUrlHint">${esc(w.hint)}</span></label>`
    + `<p id="${LOCAL_ERROR}" class="bad" role="alert" hidden></p>`
    + actionsHtml([`<button type="submit" class="send">${esc(w.submit)}</button>`])
    + '</form></details>';
}

// The address is shown as text too: a desktop webview may decline to follow a
// link to another origin, and an address a person can read and paste does not.
function openHtml(open) {
  return cmdBlock(open.href)
    + actionsHtml([
      `<a class="send" href="${esc(open.href)}">${esc(open.cta)}</a>`,
      `<button type="button" class="linkish" data-local-forget>${esc(LOCAL_WORDS.forget)}</button>`,
    ]);
}

function pairSectionHtml(pair) {
  return '<section class="section" aria-labelledby="otherHeading">'
    + `<span class="label">${esc(pair.label)}</span><h2 id="otherHeading">${esc(pair.headline)}</h2><p class="note">${esc(pair.detail)}</p>`
    + actionsHtml([
      `<button type="button" class="linkish" data-${esc(pair.action)}>${esc(pair.cta)}</button>`,
      `<button type="button" class="linkish" data-welcome>${esc(LOCAL_WORDS.back)}</button>`,
    ])
    + '</section>';
}
