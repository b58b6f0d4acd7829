// The user's hub: this engine on the account relay as role "hub", answering
// the paired devices' questions about this machine. It is built on the very
// relay client and envelopes the devices use, checks each device before any
// content moves, and reconnects after the relay drops, resuming from its
// cursor.
import WebSocket from 'ws';
import { pairingProof } from '../../../web/lib/pairing.mjs';
import { createRelayClient } from '../../../web/vendor/relay/client.mjs';
import { createKeyWatch } from './announced-keys.mjs';
import { attemptsAfterDrop, reconnectDelay } from './backoff.mjs';
import { createHubAnswers } from './hub-answers.mjs';
import { loadHubIdentity } from './hub-identity.mjs';
import { readPairedDevices, rememberDevice } from './paired-devices.mjs';
import { judgeDevice } from './pairing-gate.mjs';
import { consumePairingCode, readPairingCodes } from './pairing-codes.mjs';

const HANDSHAKE_TIMEOUT_MS = 10_000;

// → { deviceId, publicKeyB64, stop() }; resolves once the first connection
// has been started (not once it is open: the hub keeps trying).
export async function startHub({
  dir,
  store,
  endpoint,
  accountId,
  token,
  log = () => {},
  say = () => {},
  openSocket = (url) => new WebSocket(url, { handshakeTimeout: HANDSHAKE_TIMEOUT_MS }),
  now = () => new Date(),
  fragmentPaceMs = 0,
}) {
  const identity = await loadHubIdentity(dir);
  const answer = createHubAnswers({ store, dir, now, fragmentPaceMs });
  const keys = createKeyWatch({ ownId: identity.deviceId });
  let stopped = false;
  let attempt = 0;
  let openedAt = null;
  let retry = null;
  // Devices are judged one at a time, so a device's second question waits
  // for the verdict on the first, which carries its proof.
  let judging = Promise.resolve();
  // What is sent while the relay is away waits for it to come back rather
  // than vanishing into a closed socket: the relay keeps it for the device's
  // resume, so an answer interrupted by a relay restart still arrives.
  let online = null;
  let wentOnline = null;
  const goOffline = () => {
    if (wentOnline) return; // already waiting: those who wait keep the same promise
    online = new Promise((resolve) => {
      wentOnline = resolve;
    });
  };
  goOffline();

  const events = {
    open: () => {
      wentOnline?.();
      wentOnline = null;
      openedAt = Date.now();
      say(`Kelvra hub is on the relay as ${identity.deviceId} for account ${accountId}.`);
    },
    close: () => goOffline(),
    drop: () => {
      attempt = attemptsAfterDrop(attempt, openedAt === null ? null : Date.now() - openedAt);
      openedAt = null;
      scheduleReconnect();
    },
    error: (detail) => log(`hub: relay socket error: ${detail?.error ?? 'unknown'}`),
    'open-failed': (detail) => log(`hub: dropped frame ${detail?.id} from ${detail?.from}: it did not open with the key the relay announced (altered, or sealed for another key)`),
  };

  const relay = await createRelayClient({
    endpoint,
    token,
    accountId,
    deviceId: identity.deviceId,
    role: 'hub',
    deviceKey: identity.keyPair,
    transport: (url) => keys.wrap(openSocket(url)),
    onFrame: (plaintext, { from, id }) => {
      handleFrame(plaintext, from, keys.keyOfFrame(id)).catch((error) => log(`hub: ${error?.message ?? error}`));
    },
    onGap: ({ newestId }) => log(`hub: the relay lost frames before ${newestId}; devices that were waiting will ask again`),
    onEvent: (name, detail) => Object.hasOwn(events, name) && events[name](detail),
  });

  function scheduleReconnect() {
    if (stopped) return;
    const delay = reconnectDelay(attempt);
    attempt += 1;
    say(`Relay connection lost; trying again in ${Math.round(delay / 100) / 10} s.`);
    retry = setTimeout(() => {
      retry = null;
      if (stopped) return;
      relay.connect().catch((error) => {
        log(`hub: could not reach the relay: ${error?.message ?? error}`);
        scheduleReconnect();
      });
    }, delay);
  }

  const send = async (from, message) => {
    await online;
    return relay.send(JSON.stringify({ v: 1, ...message }), { to: from });
  };

  async function handleFrame(plaintext, from, announcedKey) {
    const request = parseRequest(plaintext);
    if (!request) return;
    const { id, op, payload } = request;
    // A state folder that cannot be read refuses the device with a reason
    // rather than leaving its question to time out.
    const verdict = await judgeInTurn({ from, announcedKey, pairing: readPairing(payload) }).catch((error) => ({
      ok: false, code: 'hub-error', message: `Your hub could not check this device against its pairings: ${error?.message ?? error}.`,
    }));
    if (!verdict.ok) {
      log(`hub: refused ${op} from ${from}: ${verdict.code}`);
      await send(from, { kind: 'hub-reply', id, ok: false, error: { code: verdict.code, message: verdict.message } });
      return;
    }
    let streamed = Promise.resolve();
    const emit = (delta) => {
      streamed = streamed.then(() => send(from, { kind: 'hub-event', id, delta }));
    };
    let result;
    try {
      result = await answer(op, withoutPairing(payload), { deviceId: from, emit });
    } catch (error) {
      result = { ok: false, code: 'hub-error', message: `Your hub failed while answering: ${error?.message ?? error}.` };
    }
    await streamed;
    await send(from, result.ok
      ? { kind: 'hub-reply', id, ok: true, payload: result.payload }
      : { kind: 'hub-reply', id, ok: false, error: { code: result.code, message: result.message } });
    log(`hub: answered ${op} from ${from}`);
  }

  function judgeInTurn(request) {
    const verdict = judging.then(() => judge(request));
    judging = verdict.catch(() => {});
    return verdict;
  }

  async function judge(request) {
    const { from, announcedKey, pairing } = request;
    if (!announcedKey) return judgeDevice({ request, known: undefined, expected: {}, waitingLive: false });
    const known = (await readPairedDevices(dir)).find((d) => d.deviceId === from);
    if (known || !pairing) return judgeDevice({ request, known, expected: {}, waitingLive: false });
    const { waiting, spent } = await readPairingCodes(dir);
    const expected = {
      waiting: waiting ? await acceptableProofs(waiting.secret, announcedKey) : null,
      spent: spent ? await acceptableProofs(spent.secret, announcedKey) : null,
    };
    const verdict = judgeDevice({ request, known, expected, waitingLive: Boolean(waiting) && now().getTime() <= waiting.expiresAt });
    if (!verdict.ok || !verdict.pair) return verdict;
    // Two devices typing one code at once: only the first rename wins.
    if (!(await consumePairingCode(dir, waiting.secret))) return judgeDevice({ request, known, expected: { spent: expected.waiting }, waitingLive: false });
    await rememberDevice(dir, { deviceId: from, publicKeyB64: announcedKey, proof: pairing.proof, pairedAt: now().getTime() });
    say(`Paired a new device: ${from}.`);
    return verdict;
  }

  // A typed code carries no hub key, so its proof ends after the second
  // "|"; a scanned one names this hub's key.
  async function acceptableProofs(secret, devicePublicKeyB64) {
    return Promise.all([
      pairingProof({ secret, myPublicKeyB64: devicePublicKeyB64, hubPublicKeyB64: null }),
      pairingProof({ secret, myPublicKeyB64: devicePublicKeyB64, hubPublicKeyB64: identity.publicKeyB64 }),
    ]);
  }

  await relay.connect();
  return {
    deviceId: identity.deviceId,
    publicKeyB64: identity.publicKeyB64,
    stop() {
      stopped = true;
      if (retry) clearTimeout(retry);
      relay.close();
    },
  };
}

// → { id, op, payload } for a hub request, or null for anything else (a
// sibling kind on the same relay, or noise).
export function parseRequest(plaintext) {
  let frame;
  try {
    frame = JSON.parse(plaintext);
  } catch {
    return null;
  }
  if (!frame || typeof frame !== 'object' || frame.v !== 1 || frame.kind !== 'hub-request') return null;
  if (typeof frame.id !== 'string' || frame.id === '' || typeof frame.op !== 'string') return null;
  const payload = frame.payload && typeof frame.payload === 'object' && !Array.isArray(frame.payload) ? frame.payload : {};
  return { id: frame.id, op: frame.op, payload };
}

function readPairing(payload) {
  const p = payload.pairing;
  if (!p || typeof p !== 'object') return null;
  return { deviceId: String(p.deviceId ?? ''), publicKeyB64: String(p.publicKeyB64 ?? ''), proof: String(p.proof ?? '') };
}

function withoutPairing(payload) {
  const { pairing, ...rest } = payload;
  return rest;
}
