// A relay of the test's own, on a free port, speaking the relay's frames
// (roster, peer, left, data with growing ids) to real sockets, so a test can
// stand where a compromised relay would:
// - `mode: 'swap'` puts its own key in place of every device's key and
//   re-seals each frame in between, reading everything it forwards;
// - `tamper` (settable) flips one bit of each sealed frame on its way: true for
//   every frame, or a function of { from, to } that picks the frames.
import { once } from 'node:events';
import { WebSocketServer } from 'ws';
import { exportPublicKey, generateDeviceKeyPair, importPublicKey, open, seal } from '../../web/vendor/relay/crypto.mjs';

export async function startHostileRelay({ mode = 'pass' } = {}) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await once(server, 'listening');
  const own = await generateDeviceKeyPair();
  const ownB64 = await exportPublicKey(own.publicKey);
  const devices = new Map(); // deviceId → { socket, pubKey }
  const seen = []; // plaintexts read in swap mode, with their direction
  let nextId = 1;
  const state = { tamper: false };

  const shownKey = (pubKey) => (mode === 'swap' ? ownB64 : pubKey);
  const sendTo = (socket, frame) => socket.send(JSON.stringify(frame));

  server.on('connection', (socket, request) => {
    const deviceId = new URL(request.url, 'http://relay').searchParams.get('device');
    sendTo(socket, { v: 1, type: 'roster', peers: [...devices].filter(([id, d]) => id !== deviceId && d.pubKey).map(([id, d]) => ({ deviceId: id, pubKey: shownKey(d.pubKey) })) });
    devices.set(deviceId, { socket, pubKey: null });
    socket.on('message', (raw) => {
      handle(deviceId, JSON.parse(String(raw))).catch(() => {});
    });
    socket.on('close', () => {
      if (devices.get(deviceId)?.socket !== socket) return;
      devices.delete(deviceId);
      for (const d of devices.values()) sendTo(d.socket, { v: 1, type: 'left', from: deviceId });
    });
  });

  async function handle(from, frame) {
    if (frame.type === 'hello') {
      devices.get(from).pubKey = frame.pubKey;
      for (const [id, d] of devices) if (id !== from) sendTo(d.socket, { v: 1, type: 'peer', from, pubKey: shownKey(frame.pubKey) });
      return;
    }
    if (frame.type !== 'data') return;
    const target = devices.get(frame.to);
    if (!target) return;
    let sealed = frame.seal;
    if (mode === 'swap') sealed = await reseal(from, frame.to, sealed);
    const tamper = typeof state.tamper === 'function' ? state.tamper({ from, to: frame.to }) : state.tamper;
    if (tamper) sealed = flipBit(sealed);
    sendTo(target.socket, { v: 1, type: 'data', id: nextId++, from, to: frame.to, seal: sealed });
  }

  // Opens what the sender sealed to the relay's key and seals it again to
  // the recipient's real key, claiming the sender's real key in `epk`.
  async function reseal(from, to, sealed) {
    const plaintext = await open(sealed, { myPrivateKey: own.privateKey, theirPublicKey: await importPublicKey(devices.get(from).pubKey) });
    seen.push({ from, to, plaintext });
    const resealed = await seal(plaintext, { myPrivateKey: own.privateKey, myPublicKeyB64: ownB64, theirPublicKey: await importPublicKey(devices.get(to).pubKey) });
    return { ...resealed, epk: devices.get(from).pubKey };
  }

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    seen,
    set tamper(which) {
      state.tamper = which;
    },
    async close() {
      for (const client of server.clients) client.terminate();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

function flipBit(sealed) {
  const bytes = Buffer.from(sealed.ct, 'base64');
  bytes[0] ^= 1;
  return { ...sealed, ct: bytes.toString('base64') };
}
