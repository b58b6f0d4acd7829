// The conversation pane: the transcript, the gate line that says why it is
// closed, the composer, and `send`, which joins them to whichever transport the
// session has: the managed service, the hub link, or the engine that served
// this page.

import { modelLabel } from '../vendor/strings.mjs';
import { composerGate, homeLayout, orderModels } from '../lib/home-view.mjs';
import { canWrite } from '../lib/vault-view.mjs';
import {
  SEND_REFUSALS, appendDelta, appendUser, beginPending, composerKeydown, failPending, isConnected, releaseHeld,
  resetConversation, resolvePending, sendVerdict, toWireMessages, trimSentence,
} from '../lib/chat-state.mjs';
import { takesQuestions } from '../lib/hub-link.mjs';
import { createLocalChat } from '../lib/local-chat.mjs';
import { refusalSentence } from '../lib/managed.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, money, notice } from '../lib/markup.mjs';
import { TALK } from '../lib/words.mjs';

// `ctx`: { app, $, toast, focusQuietly, store, tourDid }.
export function createConversation(ctx) {
  const { app, $ } = ctx;
  // The text of a message refused only because another was pending.
  let held = null;

  // A dropped link counts: its status promises to reconnect when the reader sends.
  function gate() {
    return composerGate({ mode: app.session?.mode ?? null, canWrite: canWrite(app), ready: takesQuestions(app.status) });
  }

  function verdict() {
    const g = gate();
    const connected = isConnected({
      gate: g,
      mode: app.session?.mode,
      linkReady: Boolean(app.link) && takesQuestions(app.status),
      engineLive: Boolean(app.localClient) && app.local.present,
    });
    return sendVerdict({ gate: g, state: app.convo, connected });
  }

  function paintTalk(hostId) {
    const host = $(hostId);
    if (!host) return;
    const managed = app.session?.mode === 'managed';
    host.innerHTML = talkHtml({ model: app.session?.model ?? '', models: managed ? orderModels(app.models) : null });
    paintTranscript();
    updateSendState();
    // A relay session keeps a managed client for this line alone.
    if (app.managed) refreshCap();
    if (gate().enabled) ctx.focusQuietly($('msgBox'));
  }

  function paintTranscript() {
    const list = $('transcript');
    if (!list || !app.convo) return;
    const { chat } = homeLayout({ mode: app.session?.mode ?? null, canWrite: canWrite(app) });
    list.innerHTML = transcriptHtml(app.convo, chat ? { title: chat.emptyTitle, body: chat.emptyBody } : undefined);
    // Only a conversation has an end worth scrolling to; the empty state does not move the page.
    if (app.convo.messages.length > 0 || app.convo.pending) list.lastElementChild.scrollIntoView({ block: 'end' });
  }

  // A fragment touches only the pending row: repainting every answer above it
  // on each fragment would make a long conversation stutter while it streams.
  function paintStreamed() {
    const row = $('transcript')?.querySelector('[data-pending] .streamed');
    if (!row) return paintTranscript();
    row.textContent = app.convo.pending.streamed;
    row.parentElement.dataset.streaming = 'true';
    row.parentElement.scrollIntoView({ block: 'end' });
  }

  // Repainted only when the gate's answer changes, so a focused action button stays put.
  function paintGateLine() {
    const line = $('gateLine');
    const g = gate();
    if (!line || line.dataset.reason === g.reason) return;
    line.innerHTML = gateLineHtml(g);
    line.dataset.reason = g.reason;
  }

  // The link's status moves the gate too: a hub that arrives opens it, one that leaves closes it.
  function updateSendState() {
    paintGateLine();
    const box = $('msgBox');
    const button = $('sendBtn');
    const open = gate().enabled;
    if (box) {
      box.disabled = !open;
      box.placeholder = open ? TALK.boxPlaceholder : TALK.boxClosed;
    }
    if (button) {
      button.disabled = !verdict().ok;
      button.textContent = app.convo?.pending ? TALK.thinking : TALK.send;
    }
  }

  async function refreshCap() {
    const managed = app.managed;
    if (!managed) return;
    const read = await managed.subscription();
    if (managed !== app.managed) return;
    app.managedMeter = read.ok ? read.data : { available: false, reason: read.error.message };
    updateSendState();
    const line = $('capLine');
    if (line) line.textContent = capLineText(app.managedMeter);
  }

  function refuse(why) {
    if (why === SEND_REFUSALS.pending) held = $('msgBox')?.value ?? null;
    ctx.toast(why, true);
  }

  async function send() {
    const box = $('msgBox');
    if (!box) return;
    const v = verdict();
    if (!v.ok) return refuse(v.why);
    const appended = appendUser(app.convo, box.value);
    if (!appended.message) return ctx.toast(appended.error, true);
    held = null;
    app.convo = appended.state;
    box.value = '';
    box.style.height = '';
    const mode = app.session.mode;
    const model = chooseModel();
    const { messages, dropped } = toWireMessages(app.convo);
    const requestId = crypto.randomUUID();
    app.convo = beginPending(app.convo, { requestId, mode, model });
    paintTranscript();
    updateSendState();
    const trimmed = trimSentence(dropped);
    if (trimmed) ctx.toast(trimmed);
    const answer = await ask(mode, { model, messages, onDelta: (delta) => streamed(requestId, delta) });
    app.convo = answer.ok
      ? resolvePending(app.convo, requestId, answer.text, {
        mode,
        model: answer.model || model,
        costCents: answer.costCents ?? null,
        costEstimated: answer.costEstimated === true,
      })
      : failPending(app.convo, requestId, { code: answer.error?.code, message: refusalSentence(answer.error) });
    paintTranscript();
    updateSendState();
    if (answer.ok && mode === 'managed') refreshCap();
    if (answer.ok) ctx.tourDid('answer.received');
    sendHeld();
  }

  function streamed(requestId, delta) {
    const next = appendDelta(app.convo, requestId, delta);
    if (next === app.convo) return;
    app.convo = next;
    paintStreamed();
  }

  // Sent once, and only when the box still says what it said when it was refused.
  function sendHeld() {
    const text = held;
    held = null;
    if (releaseHeld({ held: text, text: $('msgBox')?.value, verdict: verdict() })) send();
  }

  // The control, else the record, else the service's first entry, else the hub's usual one.
  function chooseModel() {
    const typed = String($('modelField')?.value ?? '').trim();
    const model = typed || app.session.model || (app.session.mode === 'managed' ? app.models[0] ?? '' : '');
    if (model !== (app.session.model ?? '')) rememberModel(model);
    return model;
  }

  // The local session is never stored, so its choice lives in memory only.
  function rememberModel(model) {
    if (app.session.mode === 'local') {
      app.session = { ...app.session, model };
      return;
    }
    const patched = ctx.store.patch({ model });
    if (patched.ok) app.session = patched.session;
  }

  // Every transport resolves with one shape; one that is gone or throws is not connected.
  async function ask(mode, args) {
    const transport = mode === 'managed' ? app.managed
      : mode === 'local' ? app.localClient && createLocalChat({ token: app.local.token })
        : app.link;
    if (!transport) return { ok: false, error: { code: 'disconnected', message: SEND_REFUSALS.disconnected } };
    try {
      return await transport.chat(args);
    } catch (err) {
      return { ok: false, error: { code: 'disconnected', message: err?.message || SEND_REFUSALS.disconnected } };
    }
  }

  function clearConversation() {
    if (!app.convo) return;
    held = null;
    app.convo = resetConversation(app.convo);
    paintTranscript();
    updateSendState();
  }

  function growBox(box) {
    box.style.height = 'auto';
    box.style.height = `${Math.min(box.scrollHeight, Math.round(window.innerHeight * 0.4))}px`;
  }

  return {
    paintTalk,
    updateSendState,
    refreshCap,
    clicks: [
      { match: '#sendBtn', run: () => send() },
      { match: '[data-clear]', run: () => clearConversation() },
    ],
    inputs: [{ match: '#msgBox', run: (box) => growBox(box) }],
    keydowns: [{
      match: '#msgBox',
      run: (box, event) => composerKeydown(event, { verdict, send, refuse }),
    }],
  };
}

// "<amount> left of your cap" once the service knows the account; empty otherwise.
export function capLineText(meter) {
  if (!meter || meter.found !== true || !Number.isFinite(meter.remainingCents)) return '';
  return `${money(meter.remainingCents)}${TALK.capLeft}`;
}

export function talkHtml({ model, models = null }) {
  return `<ul class="transcript" id="transcript" aria-live="polite" aria-label="${esc(TALK.transcriptLabel)}"></ul><div id="gateLine"></div>`
    + '<div class="composer"><div class="box">'
    + `<textarea id="msgBox" rows="2" aria-label="${esc(TALK.boxLabel)}" placeholder="${esc(TALK.boxPlaceholder)}"></textarea>`
    + `<button type="button" class="send" id="sendBtn">${esc(TALK.send)}</button></div>`
    + `<div class="meta"><label class="label" for="modelField">${esc(TALK.modelLabel)}</label>`
    + (models ? modelPickerHtml(models, model) : `<input id="modelField" type="text" spellcheck="false" autocomplete="off" placeholder="${esc(TALK.modelPlaceholder)}" value="${esc(model)}">`)
    + `<button type="button" class="linkish" data-clear>${esc(TALK.clear)}</button><span class="label" id="capLine"></span></div></div>`;
}

// `empty`: what the empty state says; Home's chat hero has its own words.
export function transcriptHtml({ messages, pending, error }, empty = { title: TALK.emptyTitle, body: TALK.emptyBody }) {
  let html = messages.map(turnHtml).join('');
  if (pending) {
    html += `<li class="turn" data-role="assistant" data-pending="true" data-streaming="${pending.streamed !== ''}">`
      + `<span class="label">${esc(pending.mode === 'managed' ? TALK.managed : TALK.hub)}</span>`
      + `<span class="streamed">${esc(pending.streamed)}</span></li>`;
  }
  if (!html) html = `<li class="empty"><h2>${esc(empty.title)}</h2><p>${esc(empty.body)}</p></li>`;
  if (error) html += `<li>${notice({ label: TALK.notSent, message: error.message })}</li>`;
  return html;
}

function modelPickerHtml(models, selected) {
  const options = models.map((id) => `<option value="${esc(id)}"${id === selected ? ' selected' : ''}>${esc(modelLabel(id))}</option>`);
  return `<select id="modelField">${options.join('')}</select>`;
}

export function turnHtml(m) {
  if (m.role === 'user') return `<li class="turn" data-role="user"><span class="label">${esc(TALK.you)}</span>${esc(m.text)}</li>`;
  const meta = m.meta || {};
  const who = meta.mode === 'managed' ? `${TALK.managed} · ${meta.model || TALK.model}` : meta.model ? `${TALK.hub} · ${meta.model}` : TALK.hub;
  const cost = meta.costCents == null ? '' : ` <span class="cost">${esc(money(meta.costCents))}${esc(meta.costEstimated ? TALK.estimated : '')}</span>`;
  return `<li class="turn" data-role="assistant"><span class="label">${esc(who)}${cost}</span>${esc(m.text)}</li>`;
}

export function gateLineHtml(gate) {
  if (gate.enabled) return '';
  const action = !gate.action ? ''
    : gate.action.go ? `<button type="button" class="send" data-go="${esc(gate.action.go)}">${esc(gate.action.label)}</button>`
      : `<button type="button" class="send" data-pair>${esc(gate.action.label)}</button>`;
  return notice({ label: TALK.gateLabel, message: gate.why }) + actionsHtml([action]);
}
