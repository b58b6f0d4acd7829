// Whether a device may be answered: decided before any content moves. The
// relay announced a key for the sender and the frame opened with it; the
// pairing proof binds that very key to a code that never crossed the relay,
// so a relay that swapped keys is caught here. Pure: the codes, the devices
// and the proofs the hub computed are passed in.
import { proofHash } from './paired-devices.mjs';

const FRESH = ' Run `kelvra hub pair` on your hub for a fresh one.';

export const GATE_WORDS = Object.freeze({
  unpaired: 'This device is not paired with this hub. Pair it with a code from `kelvra hub pair` on the machine that holds your notes.',
  noCode: `No pairing code is waiting on this hub.${FRESH}`,
  expired: `Pairing code expired.${FRESH}`,
  rejected: 'The pairing proof does not match the key the relay gave for this device, so this hub will not answer it. Pair again with a fresh code from `kelvra hub pair`.',
  otherDevice: 'The pairing proof names another device than the one that sent it.',
  keyChanged: 'This device id is paired with a different key. A device that lost its key must be paired again under a new id.',
});

// request: { from, announcedKey, pairing } (pairing null or { deviceId, publicKeyB64, proof });
// known: the paired device with id `from`, or undefined;
// expected: { waiting, spent } — the proofs each code gives for announcedKey
//   (a list of acceptable proofs, or null when there is no such code);
// waitingLive: the waiting code has not expired.
// → { ok: true, pair: boolean } or { ok: false, code, message }.
export function judgeDevice({ request, known, expected, waitingLive }) {
  const { from, announcedKey, pairing } = request;
  if (known) {
    if (known.publicKeyB64 !== announcedKey) return refuse('pairing-rejected', GATE_WORDS.keyChanged);
    if (!pairing) return { ok: true, pair: false };
    if (pairing.deviceId !== from) return refuse('pairing-rejected', GATE_WORDS.otherDevice);
    if (proofHash(pairing.proof) !== known.proofHash) return refuse('pairing-rejected', GATE_WORDS.rejected);
    return { ok: true, pair: false };
  }
  if (!pairing) return refuse('unpaired', GATE_WORDS.unpaired);
  if (pairing.deviceId !== from) return refuse('pairing-rejected', GATE_WORDS.otherDevice);
  const matches = (proofs) => Array.isArray(proofs) && proofs.includes(pairing.proof);
  if (waitingLive && matches(expected.waiting)) return { ok: true, pair: true };
  if (matches(expected.waiting) || matches(expected.spent)) return refuse('pairing-expired', GATE_WORDS.expired);
  if (waitingLive) return refuse('pairing-rejected', GATE_WORDS.rejected);
  return refuse('unpaired', GATE_WORDS.noCode);
}

function refuse(code, message) {
  return { ok: false, code, message };
}
