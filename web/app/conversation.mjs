// The conversation pane: the transcript, the gate line that says why it is
// closed, and the composer. The relay and managed transports bring the rest of
// the send path with them.

import { composerGate } from '../lib/home-view.mjs';
import { canWrite } from '../lib/vault-view.mjs';
import { composerKeydown, resetConversation, sendVerdict } from '../lib/chat-state.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, money, notice } from '../lib/markup.mjs';
import { TALK } from '../lib/words.mjs';

// `ctx`: { app, $, toast, focusQuietly }.
export function createConversation(ctx) {
  const { app, $ } = ctx;

  function gate() {
    return composerGate({ mode: app.session?.mode ?? null, canWrite: canWrite(app), ready: app.status === 'ready' });
  }

  // A local session has no chat transport in this client: only the managed
  // service or a READY hub link can answer.
  function verdict() {
    const g = gate();
    const mode = app.session?.mode;
    const connected = g.enabled && Boolean(app.session) && (mode === 'managed' || (mode === 'relay' && app.status === 'ready'));
    return sendVerdict({ gate: g, state: app.convo, connected });
  }

  function paintTalk(hostId) {
    const host = $(hostId);
    if (!host) return;
    host.innerHTML = talkHtml({ model: app.session?.model ?? '' });
    paintTranscript();
    paintGateLine();
    updateSendState();
    if (gate().enabled) ctx.focusQuietly($('msgBox'));
  }

  function paintTranscript() {
    const list = $('transcript');
    if (!list || !app.convo) return;
    list.innerHTML = transcriptHtml(app.convo);
    // Only a conversation has an end worth scrolling to; the empty state does not move the page.
    if (app.convo.messages.length > 0 || app.convo.pending) list.lastElementChild.scrollIntoView({ block: 'end' });
  }

  function paintGateLine() {
    const line = $('gateLine');
    if (line) line.innerHTML = gateLineHtml(gate());
  }

  function updateSendState() {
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

  // Until a transport exists every verdict here is a refusal, said the way Enter says it.
  function send() {
    if (!$('msgBox')) return;
    const v = verdict();
    if (!v.ok) ctx.toast(v.why, true);
  }

  function clearConversation() {
    if (!app.convo) return;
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
    clicks: [
      { match: '#sendBtn', run: () => send() },
      { match: '[data-clear]', run: () => clearConversation() },
    ],
    inputs: [{ match: '#msgBox', run: (box) => growBox(box) }],
    keydowns: [{
      match: '#msgBox',
      run: (box, event) => composerKeydown(event, { verdict, send, refuse: (why) => ctx.toast(why, true) }),
    }],
  };
}

export function talkHtml({ model }) {
  return '<ul class="transcript" id="transcript"></ul><div id="gateLine"></div>'
    + '<div class="composer"><div class="box">'
    + `<textarea id="msgBox" rows="2" aria-label="${esc(TALK.boxLabel)}" placeholder="${esc(TALK.boxPlaceholder)}"></textarea>`
    + `<button type="button" class="send" id="sendBtn">${esc(TALK.send)}</button></div>`
    + `<div class="meta"><label class="label" for="modelField">${esc(TALK.modelLabel)}</label>`
    + `<input id="modelField" type="text" spellcheck="false" autocomplete="off" placeholder="${esc(TALK.modelPlaceholder)}" value="${esc(model)}">`
    + `<button type="button" class="linkish" data-clear>${esc(TALK.clear)}</button><span id="capLine"></span></div></div>`;
}

export function transcriptHtml({ messages, pending, error }) {
  let html = messages.map(turnHtml).join('');
  if (pending) {
    html += `<li class="turn" data-role="assistant" data-pending="true" data-streaming="${pending.streamed !== ''}">`
      + `<span class="label">${esc(pending.mode === 'managed' ? TALK.managed : TALK.hub)}</span>${esc(pending.streamed)}</li>`;
  }
  if (!html) html = `<li class="empty"><h2>${esc(TALK.emptyTitle)}</h2><p>${esc(TALK.emptyBody)}</p></li>`;
  if (error) html += `<li>${notice({ label: TALK.notSent, message: error.message })}</li>`;
  return html;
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
