// The conversation as data. Every transition takes a state and returns a new
// one (the same object when nothing changes), so a pending bubble that never
// clears or a reply landing under the wrong question is a state fault that a
// test can reproduce without a page.

export const SEND_REFUSALS = Object.freeze({
  pending: 'Kelvra is still answering the last message. This one will send the moment that finishes.',
  disconnected: 'This device is not connected to anything that can answer yet. Settings, then Devices, is where that connection is made.',
  closed: 'This conversation is not open on this account.',
});

const NOTHING_TO_SEND = 'Nothing to send.';
const WIRE_WINDOW = 40;

const FAILED = 'That did not go through.';

// Shared by every conversation for the life of the page.
let messageCounter = 0;
const nextMessageId = () => `m${(messageCounter += 1)}`;

export function emptyConversation({ system = null } = {}) {
  return { messages: [], pending: null, system: system ?? null, error: null };
}

// A user's message is final the moment it exists; it never shows as tentative.
export function appendUser(state, text, { id, ts } = {}) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { state, message: null, error: NOTHING_TO_SEND };
  const message = { id: id ?? nextMessageId(), role: 'user', text: trimmed, ts: ts ?? Date.now() };
  return { state: { ...state, messages: [...state.messages, message], error: null }, message };
}

export function beginPending(state, { requestId, mode, model, ts }) {
  return { ...state, pending: { requestId, mode, model, ts: ts ?? Date.now(), streamed: '' }, error: null };
}

// Fragments of an abandoned question never appear under the current one.
export function appendDelta(state, requestId, delta) {
  if (!isPending(state, requestId)) return state;
  const text = String(delta ?? '');
  if (text === '') return state;
  return { ...state, pending: { ...state.pending, streamed: state.pending.streamed + text } };
}

// The reply, not the fragments, is what the transcript keeps: a stream that
// died half way never leaves half an answer behind.
export function resolvePending(state, requestId, text, meta = {}) {
  if (!isPending(state, requestId)) return state;
  const message = {
    id: nextMessageId(),
    role: 'assistant',
    text: String(text ?? ''),
    ts: meta.ts ?? Date.now(),
    meta: {
      mode: meta.mode ?? state.pending.mode,
      model: meta.model ?? state.pending.model,
      costCents: meta.costCents ?? null,
      costEstimated: meta.costEstimated === true,
    },
  };
  return { ...state, messages: [...state.messages, message], pending: null, error: null };
}

// The user's message stays: what someone typed is not deleted because the
// network failed, and the error is state the page keeps showing.
export function failPending(state, requestId, error) {
  if (state.pending && state.pending.requestId !== requestId) return state;
  const message = typeof error === 'string' ? error : error?.message;
  const code = typeof error?.code === 'string' && error.code !== '' ? error.code : 'error';
  return {
    ...state,
    pending: null,
    error: { code, message: typeof message === 'string' && message !== '' ? message : FAILED },
  };
}

export function clearError(state) {
  return state.error === null ? state : { ...state, error: null };
}

export function resetConversation(state) {
  return emptyConversation({ system: state.system });
}

// The bounded window both transports are sent. The system prompt rides in
// front and does not count against the window.
export function toWireMessages(state, { maxMessages = WIRE_WINDOW } = {}) {
  const all = state.messages.map((m) => ({ role: m.role, content: m.text }));
  const dropped = maxMessages > 0 && all.length > maxMessages ? all.length - maxMessages : 0;
  const kept = dropped > 0 ? all.slice(dropped) : all;
  const messages = state.system ? [{ role: 'system', content: state.system }, ...kept] : kept;
  return { messages, dropped };
}

// The sentence a trimmed request earns; empty when nothing was left out.
export function trimSentence(dropped) {
  return dropped > 0 ? `This conversation is long: the earliest ${dropped} turns were left out of that request.` : '';
}

// Something can answer: the managed service, a READY hub link, or the engine
// that served this page while it is still there.
export function isConnected({ gate, mode, linkReady = false, engineLive = false } = {}) {
  if (!gate?.enabled) return false;
  if (mode === 'managed') return true;
  if (mode === 'relay') return Boolean(linkReady);
  if (mode === 'local') return Boolean(engineLive);
  return false;
}

// A message refused only because another was pending is held, not lost: it
// goes once that one settles, if it still says what it said when it was held.
export function releaseHeld({ held, text, verdict }) {
  return typeof held === 'string' && held.trim() !== '' && text === held && Boolean(verdict?.ok);
}

export function canSend(state, { connected } = {}) {
  return Boolean(connected) && Boolean(state) && !state.pending;
}

// The one verdict read by the Send button, the Enter key and `send`, so the
// three cannot disagree. The account's answer outranks being busy.
export function sendVerdict({ gate, state, connected } = {}) {
  if (!gate?.enabled) return refused(gate?.why || SEND_REFUSALS.closed);
  if (!state || !connected) return refused(SEND_REFUSALS.disconnected);
  if (state.pending) return refused(SEND_REFUSALS.pending);
  return { ok: true, why: '' };
}

// Enter sends, Shift+Enter types a newline. Enter is always swallowed, so a
// refusal never leaves a stray blank line in the box. Enter that confirms an
// input method's composition belongs to the input method.
export function composerKeydown(event, { verdict, send, refuse }) {
  if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return false;
  event.preventDefault();
  const v = typeof verdict === 'function' ? verdict() : verdict;
  if (!v?.ok) {
    refuse(v?.why || SEND_REFUSALS.closed);
    return false;
  }
  send();
  return true;
}

function isPending(state, requestId) {
  return Boolean(state.pending) && state.pending.requestId === requestId;
}

function refused(why) {
  return { ok: false, why };
}
