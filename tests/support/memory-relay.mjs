// A relay in memory, for relay clients to talk through with no socket: it speaks the
// relay's side of the frames (roster, peer, left, data with growing ids, gap, pong),
// keeps data frames for resume, and lets a test stand where a hostile relay would:
// `intercept(frame, to)` sees every frame on its way to a device and returns the
// frame to deliver, a changed one, or null to swallow it.

const OPEN = 1;
const CLOSED = 3;

export function createMemoryRelay({ intercept = (frame) => frame } = {}) {
  const kept = [];
  const present = new Map();
  let nextId = 1;
  let lostThrough = 0;

  function deliver(link, frame) {
    const changed = intercept(frame, link.deviceId);
    if (!changed) return;
    // Sockets deliver on a later turn; so does this relay.
    queueMicrotask(() => { if (link.readyState === OPEN) link.onmessage?.({ data: JSON.stringify(changed) }); });
  }

  function resume(link, lastEventId) {
    if (lastEventId > 0 && lastEventId < lostThrough - 1) {
      deliver(link, { v: 1, type: 'gap', newestId: nextId - 1 });
      return;
    }
    for (const frame of kept) {
      if (frame.id > lastEventId && frame.to === link.deviceId) deliver(link, frame);
    }
  }

  function hello(link, pubKey) {
    link.pubKey = pubKey;
    const others = [...present.values()].filter((other) => other !== link && other.pubKey);
    deliver(link, { v: 1, type: 'roster', peers: others.map((o) => ({ deviceId: o.deviceId, pubKey: o.pubKey })) });
    for (const other of others) deliver(other, { v: 1, type: 'peer', from: link.deviceId, pubKey });
  }

  function forward(link, { to, seal }) {
    const frame = { v: 1, type: 'data', id: nextId++, from: link.deviceId, to, seal };
    kept.push(frame);
    const target = present.get(to);
    if (target) deliver(target, frame);
  }

  function received(link, text) {
    const frame = JSON.parse(text);
    if (frame.type === 'hello') hello(link, frame.pubKey);
    else if (frame.type === 'data') forward(link, frame);
    else if (frame.type === 'ping') deliver(link, { v: 1, type: 'pong' });
  }

  function disconnect(link) {
    if (link.readyState === CLOSED) return;
    link.readyState = CLOSED;
    if (present.get(link.deviceId) === link) present.delete(link.deviceId);
    for (const other of present.values()) deliver(other, { v: 1, type: 'left', from: link.deviceId });
    queueMicrotask(() => link.onclose?.({}));
  }

  return {
    // One device's transport; `attach` is where the relay learns who dialled and resumes them.
    transport() {
      const link = {
        readyState: CLOSED,
        deviceId: null,
        pubKey: null,
        sent: [],
        onopen: null,
        onmessage: null,
        onclose: null,
        onerror: null,
        attach({ deviceId, lastEventId }) {
          link.readyState = OPEN;
          link.deviceId = deviceId;
          link.pubKey = null;
          present.set(deviceId, link);
          resume(link, lastEventId);
        },
        send(text) {
          if (link.readyState !== OPEN) throw new Error('socket is closed');
          link.sent.push(JSON.parse(text));
          received(link, text);
        },
        close: () => disconnect(link),
      };
      return link;
    },
    // The relay side ends a device's socket, as a restart or a network fault would.
    dropDevice(deviceId) {
      const link = present.get(deviceId);
      if (link) disconnect(link);
    },
    // A relay that lost its store: frames so far can no longer be replayed.
    forgetFrames() {
      lostThrough = nextId;
      kept.length = 0;
    },
    get kept() {
      return kept.slice();
    },
  };
}
