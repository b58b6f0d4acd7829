// What a relay plaintext means between this browser and the user's hub: the request,
// reply and event envelopes, and the bridge that matches replies to questions and puts
// a deadline on each. A refusal, a timeout and a lost connection are results, never throws.

import { notify } from '../vendor/util/observer.mjs';

export const PROTOCOL_VERSION = 1;
export const HUB_OPS = Object.freeze(['ping', 'chat', 'vault.list', 'vault.read', 'governance.read', 'approvals.list']);
export const DEFAULT_TIMEOUT_MS = 45000;

const TIMEOUT_TEXT = 'Your hub is on the relay but did not answer in time.';
const DROPPED_TEXT = 'The connection to your hub dropped.';
const NO_REASON_TEXT = 'Your hub refused the request but gave no reason.';

export function encodeRequest({ id, op, payload = {}, ts = Date.now() }) {
  if (!id) throw new Error('a hub request needs an id');
  if (!HUB_OPS.includes(op)) throw new Error(`unknown hub op "${op}"`);
  return JSON.stringify({ v: PROTOCOL_VERSION, kind: 'hub-request', id, op, payload, ts });
}

// Never throws: its caller is a frame handler, and one bad frame must not end the connection.
export function decodeFrame(plaintext) {
  if (typeof plaintext !== 'string') return null;
  let frame;
  try {
    frame = JSON.parse(plaintext);
  } catch {
    return null;
  }
  if (!isObject(frame) || frame.v !== PROTOCOL_VERSION) return null;
  if (typeof frame.id !== 'string' || frame.id === '') return null;
  if (frame.kind === 'hub-reply') {
    if (frame.ok === true) return { kind: 'reply', id: frame.id, ok: true, payload: frame.payload ?? {} };
    return { kind: 'reply', id: frame.id, ok: false, error: hubError(frame.error) };
  }
  if (frame.kind === 'hub-event') {
    return { kind: 'event', id: frame.id, delta: frame.delta == null ? '' : String(frame.delta) };
  }
  return null;
}

export function createHubBridge({
  send,
  timeoutMs = DEFAULT_TIMEOUT_MS,
  now = Date.now,
  newId = newRequestId,
  setTimer = globalThis.setTimeout,
  clearTimer = globalThis.clearTimeout,
} = {}) {
  if (typeof send !== 'function') throw new Error('createHubBridge requires a send(plaintext) function');
  const pending = new Map();

  const settle = (id, result) => {
    const entry = pending.get(id);
    if (!entry) return false;
    pending.delete(id);
    if (entry.timer !== null) clearTimer(entry.timer);
    entry.resolve(result);
    return true;
  };

  // Synchronous up to `send`, so a caller knows the request was handed over when this returns.
  const request = (op, payload, { onDelta, timeout = timeoutMs } = {}) =>
    new Promise((resolve) => {
      const id = newId();
      pending.set(id, { resolve, fragments: [], onDelta, timer: null });
      let sending;
      try {
        sending = send(encodeRequest({ id, op, payload, ts: now() }));
      } catch (err) {
        settle(id, failure('send-failed', err?.message ?? String(err)));
        return;
      }
      // An asynchronous send that fails is the same failure, found a little later.
      if (sending && typeof sending.then === 'function') {
        sending.then(undefined, (err) => settle(id, failure('send-failed', err?.message ?? String(err))));
      }
      if (timeout > 0 && pending.has(id)) {
        pending.get(id).timer = setTimer(() => settle(id, failure('timeout', TIMEOUT_TEXT)), timeout);
      }
    });

  // The reply, not the fragments, closes a request: a stream cut half way leaves no half answer.
  const handlePlaintext = (text) => {
    const frame = decodeFrame(text);
    const entry = frame && pending.get(frame.id);
    if (!entry) return false;
    if (frame.kind === 'event') {
      entry.fragments.push(frame.delta);
      if (typeof entry.onDelta === 'function') notify(() => entry.onDelta(frame.delta));
      return true;
    }
    const streamed = entry.fragments.join('');
    return settle(frame.id, frame.ok ? { ok: true, payload: frame.payload, streamed } : { ok: false, error: frame.error });
  };

  const failAll = (message = DROPPED_TEXT) => {
    for (const id of [...pending.keys()]) settle(id, failure('disconnected', message));
  };

  return { request, handlePlaintext, failAll, pendingCount: () => pending.size };
}

export function newRequestId() {
  if (typeof globalThis.crypto?.randomUUID === 'function') return globalThis.crypto.randomUUID();
  return `req-${Math.random().toString(36).slice(2)}-${Date.now()}`;
}

function hubError(error) {
  const e = isObject(error) ? error : {};
  return {
    code: typeof e.code === 'string' && e.code !== '' ? e.code : 'hub-error',
    message: typeof e.message === 'string' && e.message !== '' ? e.message : NO_REASON_TEXT,
  };
}

function failure(code, message) {
  return { ok: false, error: { code, message } };
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
