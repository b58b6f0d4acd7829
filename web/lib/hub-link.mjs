// This browser's live connection to the user's own machine: the relay client, the hub
// bridge and one honest status, joined into the object relay mode drives. It rejoins as
// the same device (the key comes from the session record), fails every question in
// flight when the connection goes, and sends the pairing proof with the first request
// of every connection, which is where the hub catches a relay that swapped keys.

import { importKeyPair } from '../vendor/relay/crypto.mjs';
import { createRelayClient } from '../vendor/relay/client.mjs';
import { notify } from '../vendor/util/observer.mjs';
import { createHubBridge, DEFAULT_TIMEOUT_MS } from './hub-protocol.mjs';
import { buildRelayEndpoint } from './pairing.mjs';

export const STATUS = Object.freeze({
  IDLE: 'idle',
  CONNECTING: 'connecting',
  WAITING: 'waiting-for-hub',
  READY: 'ready',
  DROPPED: 'dropped',
});

export const STATUS_TEXT = Object.freeze({
  [STATUS.IDLE]: 'Not connected.',
  [STATUS.CONNECTING]: 'Reaching your hub…',
  [STATUS.WAITING]: 'You are on the relay; your hub is not. Open Kelvra on the machine that holds your vault.',
  [STATUS.READY]: 'Connected to your hub.',
  [STATUS.DROPPED]: 'The connection dropped. Reconnecting when you send.',
});

// The link can take a question now: READY, or DROPPED, which reconnects when asked.
export function takesQuestions(status) {
  return status === STATUS.READY || status === STATUS.DROPPED;
}

const NO_HUB_TEXT = 'Your hub is not on the relay right now.';
const GAP_TEXT = 'Your hub reconnected and the conversation lost continuity. Ask again.';
const DROPPED_TEXT = 'The connection to your hub dropped.';
const OPEN_TIMEOUT_TEXT = 'Your hub could not be reached in time.';
const EMPTY_TEXT = 'Your hub answered with nothing.';

export async function createHubLink({
  session,
  relayFactory = createRelayClient,
  transport,
  onStatus,
  onDelta,
  timeoutMs = DEFAULT_TIMEOUT_MS,
  now = Date.now,
  setTimer = globalThis.setTimeout,
  clearTimer = globalThis.clearTimeout,
} = {}) {
  if (!session || typeof session !== 'object' || session.mode !== 'relay') {
    throw new Error('createHubLink needs a paired relay session');
  }
  // The token rides in the socket address: a stored address that would send it in the
  // clear is refused here too, before any socket exists.
  const endpoint = buildRelayEndpoint(session.relayEndpoint, session.accountId);
  if (!endpoint.ok) throw new Error(endpoint.error);
  const deviceKey = await importKeyPair(session.deviceKey);
  const pairing = { deviceId: session.deviceId, publicKeyB64: session.publicKeyB64, proof: session.pairingProof };

  let status = STATUS.IDLE;
  let proofSent = false;
  let handingProof = false;
  // The send carrying this connection's proof; later requests wait for it, since seals
  // finish in any order and the hub must see the proof before anything else.
  let proofHandOver = null;
  // Devices the relay has said are here on this connection; a hub that leaves is WAITING, not READY.
  const present = new Set();
  // Whether this connection's roster has arrived: before it, no peer known may only mean not told yet.
  let rosterSeen = false;
  const waiters = new Set();
  let relay = null;

  const wakeWaiters = () => {
    for (const wake of [...waiters]) wake();
  };

  const setStatus = (next) => {
    if (next === status) return;
    status = next;
    if (typeof onStatus === 'function') notify(() => onStatus(status, STATUS_TEXT[status]));
    wakeWaiters();
  };

  const statusFromPeers = () => (relay.knownPeers().length > 0 ? STATUS.READY : STATUS.WAITING);

  const bridge = createHubBridge({
    timeoutMs,
    now,
    setTimer,
    clearTimer,
    send(text) {
      if (relay.knownPeers().length === 0) throw new Error(NO_HUB_TEXT);
      // Not awaited: the bridge turns a failed seal or send into "send-failed" itself.
      const sending = relay.send(text);
      if (handingProof) {
        proofSent = true;
        // A proof that never left must ride on the next request instead.
        proofHandOver = Promise.resolve(sending).then(
          () => {},
          () => {
            proofSent = false;
          },
        );
      }
      return sending;
    },
  });

  const connectionLost = () => {
    bridge.failAll();
    proofSent = false;
    proofHandOver = null;
  };

  const events = {
    open: () => {
      if (status === STATUS.CONNECTING) setStatus(statusFromPeers());
    },
    roster: () => {
      rosterSeen = true;
      wakeWaiters();
    },
    'peer-left': (detail) => {
      present.delete(detail?.from);
      if (status === STATUS.READY || status === STATUS.WAITING) {
        setStatus(present.size > 0 ? STATUS.READY : STATUS.WAITING);
      }
    },
    close: connectionLost,
    drop: () => {
      connectionLost();
      setStatus(STATUS.DROPPED);
    },
  };

  relay = await relayFactory({
    endpoint: session.relayEndpoint,
    token: session.token,
    accountId: session.accountId,
    deviceId: session.deviceId,
    role: 'client',
    deviceKey,
    transport,
    onFrame: (plaintext) => bridge.handlePlaintext(plaintext),
    onPeer: (deviceId) => {
      present.add(deviceId);
      if (status === STATUS.CONNECTING || status === STATUS.WAITING) setStatus(STATUS.READY);
    },
    onGap: () => bridge.failAll(GAP_TEXT),
    onEvent: (name, detail) => Object.hasOwn(events, name) && events[name](detail),
  });

  const connect = async () => {
    present.clear();
    rosterSeen = false;
    setStatus(STATUS.CONNECTING);
    try {
      await relay.connect();
    } catch (err) {
      // No socket could be made (no WebSocket here): the link is down, not still opening.
      setStatus(STATUS.DROPPED);
      throw err;
    }
    return link;
  };

  // The connection has said what it will: the relay's roster is in, or the socket is gone.
  const told = () => status === STATUS.DROPPED || status === STATUS.IDLE || (status !== STATUS.CONNECTING && rosterSeen);

  // Resolves once the connection has told, or after `ms`.
  const untilTold = (ms) =>
    new Promise((resolve) => {
      if (told()) return resolve();
      let timer = null;
      const done = () => {
        waiters.delete(check);
        if (timer !== null) clearTimer(timer);
        resolve();
      };
      const check = () => told() && done();
      waiters.add(check);
      if (ms > 0) timer = setTimer(done, ms);
    });

  // A dropped link reconnects when asked, as its status says. The question waits for the
  // relay's roster, so one asked while the link is still connecting is not refused for a
  // hub the relay simply has not named yet.
  const ask = async (op, payload = {}, opts = {}) => {
    if (status === STATUS.DROPPED) {
      try {
        await connect();
      } catch (err) {
        return failure('send-failed', err?.message ?? String(err));
      }
    }
    await untilTold(opts.timeout ?? timeoutMs);
    if (status === STATUS.DROPPED || status === STATUS.IDLE) return failure('disconnected', DROPPED_TEXT);
    if (!told()) return failure('timeout', OPEN_TIMEOUT_TEXT);
    if (proofHandOver) await proofHandOver;
    if (proofSent) return bridge.request(op, payload, opts);
    handingProof = true;
    try {
      return bridge.request(op, { ...payload, pairing }, opts);
    } finally {
      handingProof = false;
    }
  };

  const chat = async ({ model, messages, onDelta: onTurnDelta } = {}) => {
    const fanOut = (delta) => {
      if (typeof onDelta === 'function') notify(() => onDelta(delta));
      if (typeof onTurnDelta === 'function') notify(() => onTurnDelta(delta));
    };
    const res = await ask('chat', { model, messages }, { onDelta: fanOut });
    if (!res.ok) return { ok: false, error: res.error };
    const payload = res.payload ?? {};
    const text = firstText(payload.text, payload.content, res.streamed);
    if (text === '') return failure('empty', EMPTY_TEXT);
    return {
      ok: true,
      text,
      model: payload.model ?? model,
      requestId: payload.requestId ?? null,
      costCents: null,
      remainingCents: null,
    };
  };

  const close = () => {
    try {
      relay.close();
    } catch {
      // Closing a socket that is already gone is not a failure worth reporting.
    }
    setStatus(STATUS.IDLE);
  };

  const link = {
    connect,
    ask,
    chat,
    close,
    get status() {
      return status;
    },
    statusText: () => STATUS_TEXT[status],
    peers: () => relay.knownPeers(),
    deviceId: session.deviceId,
  };
  return link;
}

function firstText(...candidates) {
  for (const c of candidates) {
    if (typeof c === 'string' && c !== '') return c;
  }
  return '';
}

function failure(code, message) {
  return { ok: false, error: { code, message } };
}
