// The relay client, the same for the hub and for every thin client: it dials out (so
// neither end opens a port), announces its key, learns its peers' keys, seals every
// outgoing frame end to end, opens incoming ones in arrival order and keeps the
// resume cursor. It never reads what a frame says; that is the hub protocol's job.
import { notify } from '../util/observer.mjs';
import { exportPublicKey, generateDeviceKeyPair, importPublicKey, open, seal } from './crypto.mjs';

const OPEN = 1;

export async function createRelayClient(options = {}) {
  const { endpoint, token, accountId, deviceId, role = 'client', transport, onFrame, onGap, onPeer, onEvent } = options;
  if (!deviceId) throw new Error('createRelayClient requires a deviceId');
  const deviceKey = options.deviceKey ?? (await generateDeviceKeyPair());
  const publicKeyB64 = await exportPublicKey(deviceKey.publicKey);
  const peers = new Map();
  let socket = null;
  let lastEventId = 0;
  let closedByOwner = false;
  let helloSent = false;
  let inbound = Promise.resolve();

  const report = (name, detail) => notify(() => onEvent?.(name, detail));

  function sendFrame(frame) {
    if (!socket) throw new Error('relay client: call connect() before sending');
    socket.send(JSON.stringify(frame));
  }

  function sendHello() {
    if (helloSent) return;
    helloSent = true;
    sendFrame({ v: 1, type: 'hello', from: deviceId, pubKey: publicKeyB64 });
  }

  function opened() {
    report('open', { deviceId });
    sendHello();
  }

  // Only the current socket speaks: a socket replaced by a reconnect may still fire late events.
  function attach(sock) {
    const current = (handler) => (event) => { if (sock === socket) handler(event); };
    sock.onopen = current(opened);
    sock.onmessage = current((event) => { enqueue(event?.data); });
    sock.onclose = current(() => {
      report('close', { deviceId });
      if (!closedByOwner) report('drop', { lastEventId });
    });
    sock.onerror = current((event) => report('error', { error: errorText(event) }));
  }

  // Decryption completes off the main thread, so frames handled side by side could
  // overtake each other; one chain keeps the relay's order, and a failure never stalls it.
  function enqueue(data) {
    const handled = inbound.then(() => handleMessage(data)).catch(() => {});
    inbound = handled;
    return handled;
  }

  async function handleMessage(data) {
    const frame = parseFrame(data);
    if (!frame) return;
    switch (frame.type) {
      case 'roster':
        if (!Array.isArray(frame.peers)) return;
        for (const entry of frame.peers) await learnPeer(entry?.deviceId, entry?.pubKey);
        // Until the roster is in, "no peer known" may only mean "not told yet".
        report('roster', { peers: peers.size });
        return;
      case 'peer':
        await learnPeer(frame.from, frame.pubKey);
        return;
      case 'left':
        report('peer-left', { from: frame.from });
        return;
      case 'gap':
        if (Number.isFinite(frame.newestId)) lastEventId = frame.newestId;
        notify(() => onGap?.({ newestId: frame.newestId }));
        return;
      case 'data':
        await handleData(frame);
        return;
      default:
    }
  }

  async function learnPeer(id, pubKey) {
    if (!id || id === deviceId || !pubKey) return;
    let key;
    try {
      key = await importPublicKey(pubKey);
    } catch {
      return;
    }
    peers.set(id, key);
    notify(() => onPeer?.(id));
  }

  async function handleData({ id, from, seal: sealed }) {
    if (Number.isFinite(id) && id > lastEventId) lastEventId = id;
    if (!sealed) return;
    const peerKey = peers.get(from);
    let plaintext;
    try {
      if (!peerKey) throw new Error('unknown sender');
      plaintext = await open(sealed, { myPrivateKey: deviceKey.privateKey, theirPublicKey: peerKey });
    } catch {
      report('open-failed', { from, id });
      return;
    }
    notify(() => onFrame?.(plaintext, { from, id }));
  }

  async function sendTo(to, plaintext) {
    const peerKey = peers.get(to);
    if (!peerKey) throw new Error(`no known public key for peer ${to} — has it sent hello?`);
    const sealed = await seal(plaintext, { myPrivateKey: deviceKey.privateKey, myPublicKeyB64: publicKeyB64, theirPublicKey: peerKey });
    sendFrame({ v: 1, type: 'data', from: deviceId, to, seal: sealed });
  }

  async function connectInjected() {
    socket = transport;
    attach(transport);
    if (typeof transport.attach === 'function') await transport.attach({ deviceId, role, token, accountId, lastEventId });
    if (transport.readyState == null || transport.readyState === OPEN) opened();
  }

  function connectSocket() {
    const address = relaySocketAddress({ endpoint, deviceId, role, token, lastEventId });
    const previous = socket;
    socket = typeof transport === 'function' ? transport(address) : openWebSocket(address);
    attach(socket);
    if (previous && previous !== socket) closeQuietly(previous);
  }

  const client = {
    deviceId,
    role,
    async connect() {
      closedByOwner = false;
      helloSent = false;
      if (transport && typeof transport === 'object') await connectInjected();
      else connectSocket();
      return client;
    },
    async send(plaintext, { to } = {}) {
      if (to) {
        await sendTo(to, plaintext);
        return [to];
      }
      const reached = [...peers.keys()];
      for (const id of reached) await sendTo(id, plaintext);
      return reached;
    },
    sendTo,
    receive: (text) => enqueue(text),
    close() {
      closedByOwner = true;
      if (socket) closeQuietly(socket);
    },
    get lastEventId() {
      return lastEventId;
    },
    get publicKeyB64() {
      return publicKeyB64;
    },
    knownPeers: () => [...peers.keys()],
  };
  return Object.freeze(client);
}

// The token rides in the query because a browser WebSocket cannot send a header; the
// address is therefore never shown. Our parameters replace any of the same name, in a fixed order.
export function relaySocketAddress({ endpoint, deviceId, role, token, lastEventId }) {
  const url = new URL(endpoint);
  for (const name of ['device', 'role', 'token', 'lastEventId']) url.searchParams.delete(name);
  url.searchParams.append('device', deviceId);
  url.searchParams.append('role', role);
  if (token) url.searchParams.append('token', token);
  if (lastEventId > 0) url.searchParams.append('lastEventId', String(lastEventId));
  return url.href;
}

function openWebSocket(address) {
  if (typeof globalThis.WebSocket !== 'function') throw new Error('no WebSocket in this runtime; inject a transport');
  return new globalThis.WebSocket(address);
}

function parseFrame(data) {
  if (typeof data !== 'string') return null;
  let frame;
  try {
    frame = JSON.parse(data);
  } catch {
    return null;
  }
  const isObject = frame !== null && typeof frame === 'object' && !Array.isArray(frame);
  return isObject && typeof frame.type === 'string' ? frame : null;
}

function closeQuietly(sock) {
  try {
    sock.close();
  } catch {
    // A socket that cannot close is already as closed as it gets.
  }
}

function errorText(event) {
  return String(event?.message || event?.error?.message || 'relay socket error');
}
