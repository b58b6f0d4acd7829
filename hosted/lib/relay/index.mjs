// The account relay: devices of one account meet at /relay/<accountId>, say
// who they are, and pass sealed frames the relay keeps for resume but cannot
// read. `redisUrl` shares accounts across relay processes; without it one
// process keeps everything in memory.
import { WebSocketServer } from 'ws';
import { CONNECT_REFUSALS, parseConnectRequest } from './connect-request.mjs';
import { serveConnection } from './connection.mjs';
import { startHeartbeat } from './heartbeat.mjs';
import { resolveLimits } from './limits.mjs';
import { createMemoryBackend } from './memory-backend.mjs';
import { createRedisBackend } from './redis-backend.mjs';
import { createRelayNode } from './relay-node.mjs';

const SHUTTING_DOWN = Object.freeze({ code: 1001, reason: 'The relay is shutting down.' });
// How long peers get to answer our closing handshake before they are cut off.
const CLOSE_GRACE_MS = 1000;

// authenticate(accountId, token) → Promise<boolean>.
export function createRelay({ authenticate, redisUrl = null, limits: overrides = {} }) {
  const limits = resolveLimits(overrides);
  const backend = redisUrl ? createRedisBackend(redisUrl, limits) : createMemoryBackend(limits);
  const node = createRelayNode({ backend, limits });
  const wss = new WebSocketServer({ noServer: true, maxPayload: limits.maxFrameBytes, perMessageDeflate: false });
  const stopHeartbeat = startHeartbeat(wss, limits.pingIntervalMs);
  const presenceTimer = backend.presenceTtlMs
    ? setInterval(() => node.refreshPresence().catch(() => {}), backend.presenceTtlMs / 3).unref()
    : null;
  const served = new Set();
  let closing = false;

  async function handleUpgrade(req, socket, head) {
    // A client that hangs up while its token is checked must not take the process down.
    socket.on('error', () => socket.destroy());
    const request = parseConnectRequest(req.url);
    const reason = request.ok ? await tokenRefusal(authenticate, request) : request.reason;
    wss.handleUpgrade(req, socket, head, (ws) => {
      // Protocol faults (an oversized frame, bad framing) close the socket
      // themselves; the error event only reports them.
      ws.on('error', () => {});
      if (closing) return ws.close(SHUTTING_DOWN.code, SHUTTING_DOWN.reason);
      // Refused sockets hear the reason and nothing else of the account.
      if (reason) return ws.close(1008, reason);
      wss.emit('connection', ws, req);
      const done = serveConnection(ws, request, node, limits);
      served.add(done);
      done.then(() => served.delete(done));
    });
  }

  async function close() {
    if (closing) return;
    closing = true;
    stopHeartbeat();
    if (presenceTimer) clearInterval(presenceTimer);
    for (const ws of wss.clients) ws.close(SHUTTING_DOWN.code, SHUTTING_DOWN.reason);
    const grace = setTimeout(() => {
      for (const ws of wss.clients) ws.terminate();
    }, CLOSE_GRACE_MS);
    await Promise.all(served);
    clearTimeout(grace);
    await new Promise((resolve) => wss.close(resolve));
    await backend.close();
  }

  return { handleUpgrade, close };
}

async function tokenRefusal(authenticate, { accountId, token }) {
  try {
    return (await authenticate(accountId, token)) === true ? null : CONNECT_REFUSALS.wrongToken;
  } catch {
    return CONNECT_REFUSALS.authFailed;
  }
}
