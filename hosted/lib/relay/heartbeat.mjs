// Pings every socket at an interval; one that has not answered the previous
// ping by the next is dead (a vanished phone, a cut cable) and is dropped.
export function startHeartbeat(wss, intervalMs) {
  const alive = new WeakSet();
  wss.on('connection', (ws) => {
    alive.add(ws);
    ws.on('pong', () => alive.add(ws));
  });
  const timer = setInterval(() => {
    for (const ws of wss.clients) {
      if (!alive.has(ws)) {
        ws.terminate();
        continue;
      }
      alive.delete(ws);
      ws.ping();
    }
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}
