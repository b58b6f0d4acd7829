// The relay's side of the frame rules: what a device may send, and the frames
// the relay sends back. Every frame is one JSON object in one text message.
import { ID_PATTERN } from './connect-request.mjs';

// A public key in wire form is standard base64; the bound keeps a "key" from
// being used to park data in everyone's roster.
const PUBLIC_KEY = /^[A-Za-z0-9+/]{1,256}={0,2}$/;

export const FRAME_ERRORS = Object.freeze({
  notText: 'Frames are JSON text, one object per message.',
  notJson: 'That frame is not JSON.',
  notObject: 'A frame is a JSON object with a string "type".',
  unknownType: 'The relay does not know that frame type.',
  badKey: 'hello needs "pubKey", the device public key in base64.',
  badTo: 'data needs "to": a device id, or null for every other device.',
  badSeal: 'data needs "seal", the sealed payload object.',
});

// → { ok: true, frame } with frame one of { type: 'hello', pubKey },
// { type: 'data', to, seal }, { type: 'ping' }; or { ok: false, error }.
// Any `from` the sender wrote is dropped: the connection says who sent it.
export function readInboundFrame(data, isBinary) {
  if (isBinary) return refuse('notText');
  let value;
  try {
    value = JSON.parse(String(data));
  } catch {
    return refuse('notJson');
  }
  if (!isPlainObject(value) || typeof value.type !== 'string') return refuse('notObject');
  switch (value.type) {
    case 'hello':
      return typeof value.pubKey === 'string' && PUBLIC_KEY.test(value.pubKey)
        ? { ok: true, frame: { type: 'hello', pubKey: value.pubKey } }
        : refuse('badKey');
    case 'data': {
      const to = value.to ?? null;
      if (to !== null && !(typeof to === 'string' && ID_PATTERN.test(to))) return refuse('badTo');
      if (!isPlainObject(value.seal)) return refuse('badSeal');
      return { ok: true, frame: { type: 'data', to, seal: value.seal } };
    }
    case 'ping':
      return { ok: true, frame: { type: 'ping' } };
    default:
      return refuse('unknownType');
  }
}

// Whether a kept data frame belongs in a device's stream: its own, or one
// sent to every device by someone else.
export function isAddressedTo(frame, deviceId) {
  return frame.to === deviceId || (frame.to === null && frame.from !== deviceId);
}

export const outbound = Object.freeze({
  data: ({ id, from, to, seal }) => ({ v: 1, type: 'data', id, from, to, seal }),
  roster: (peers) => ({ v: 1, type: 'roster', peers }),
  peer: (from, pubKey) => ({ v: 1, type: 'peer', from, pubKey }),
  left: (from) => ({ v: 1, type: 'left', from }),
  gap: (newestId) => ({ v: 1, type: 'gap', newestId }),
  pong: () => ({ v: 1, type: 'pong' }),
  error: (error) => ({ v: 1, type: 'error', error }),
});

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function refuse(key) {
  return { ok: false, error: FRAME_ERRORS[key] };
}
