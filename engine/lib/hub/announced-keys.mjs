// The public key the relay announced for each device, as the relay client
// held it when it handled each data frame. The pairing proof must be checked
// against that key (the one the frame opened with), never against a key the
// sender claims inside its own frame. The relay client keeps its peer table
// to itself, so this watches the same frames on their way in: it wraps the
// socket, follows "roster" and "peer" frames in arrival order (the order
// the client handles them in), and notes the sender's key for each data
// frame's relay id.

// Frames that never reach the hub's handler (one that did not open) leave
// their note behind; the oldest are dropped past this many.
const MAX_NOTED_FRAMES = 1024;

export function createKeyWatch({ ownId }) {
  const announced = new Map();
  const byFrame = new Map();

  function learn(deviceId, pubKey) {
    if (!deviceId || deviceId === ownId || !pubKey) return;
    announced.set(deviceId, String(pubKey));
  }

  function observe(text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (!frame || typeof frame !== 'object') return;
    if (frame.type === 'roster' && Array.isArray(frame.peers)) for (const p of frame.peers) learn(p?.deviceId, p?.pubKey);
    else if (frame.type === 'peer') learn(frame.from, frame.pubKey);
    else if (frame.type === 'data' && Number.isFinite(frame.id)) {
      byFrame.set(frame.id, announced.get(frame.from) ?? null);
      if (byFrame.size > MAX_NOTED_FRAMES) byFrame.delete(byFrame.keys().next().value);
    }
  }

  // A socket (the WebSocket surface) that passes everything through and
  // watches what comes in.
  function wrap(socket) {
    const wrapped = {
      onopen: null,
      onmessage: null,
      onclose: null,
      onerror: null,
      send: (text) => socket.send(text),
      close: () => socket.close(),
      get readyState() {
        return socket.readyState;
      },
    };
    socket.onopen = (event) => wrapped.onopen?.(event);
    socket.onclose = (event) => wrapped.onclose?.(event);
    socket.onerror = (event) => wrapped.onerror?.(event);
    socket.onmessage = (event) => {
      if (typeof event?.data === 'string') observe(event.data);
      wrapped.onmessage?.(event);
    };
    return wrapped;
  }

  // → the key announced for the sender of data frame `id`, or null; each
  // frame's note is taken once.
  function keyOfFrame(id) {
    const key = byFrame.get(id) ?? null;
    byFrame.delete(id);
    return key;
  }

  return { wrap, keyOfFrame };
}
