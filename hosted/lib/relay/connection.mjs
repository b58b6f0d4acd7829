// One admitted device socket: its frames are read one after another, in the
// order they came, only once the device has joined; its departure is told to
// the node last of all.
import { randomUUID } from 'node:crypto';
import { outbound, readInboundFrame } from './frames.mjs';
import { createTokenBucket } from './token-bucket.mjs';

export const CONNECTION_CLOSES = Object.freeze({
  tooFast: { code: 1008, reason: 'Too many frames from this device; slow down and reconnect.' },
  storeDown: { code: 1011, reason: 'The relay could not reach its store; reconnect to resume.' },
});

// → a promise settled once the socket has closed and the node has forgotten it.
export function serveConnection(ws, { accountId, deviceId, role, cursor }, node, limits) {
  const conn = {
    accountId,
    deviceId,
    role,
    connId: randomUUID(),
    pubKey: null,
    pending: null,
    upTo: 0,
    deliver(frame) {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
    },
    evict(code, reason) {
      ws.close(code, reason);
    },
  };
  const takeFrame = createTokenBucket({ perSecond: limits.framesPerSecond, burst: limits.frameBurst });
  const shut = ({ code, reason }) => ws.close(code, reason);
  let joined = false;
  let chain = node.attach(conn, cursor).then(
    (result) => {
      if (result.ok) joined = true;
      else ws.close(result.code, result.reason);
    },
    () => shut(CONNECTION_CLOSES.storeDown),
  );

  ws.on('message', (data, isBinary) => {
    if (!takeFrame()) return shut(CONNECTION_CLOSES.tooFast);
    chain = chain.then(() => joined && ws.readyState === ws.OPEN && handle(conn, node, data, isBinary)).catch(() => shut(CONNECTION_CLOSES.storeDown));
  });
  return new Promise((resolve) => {
    ws.on('close', () => {
      chain = chain.then(() => node.detach(conn)).catch(() => {}).then(resolve);
    });
  });
}

function handle(conn, node, data, isBinary) {
  const read = readInboundFrame(data, isBinary);
  if (!read.ok) return conn.deliver(outbound.error(read.error));
  const { frame } = read;
  if (frame.type === 'hello') return node.hello(conn, frame.pubKey);
  if (frame.type === 'data') return node.send(conn, frame.to, frame.seal);
  return conn.deliver(outbound.pong());
}
