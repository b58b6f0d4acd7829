// The shell's private bridge, the one shell object in the page's own world.
// It holds no power of its own: requests go as text to the relay in the
// shell's isolated world, and the shell decides. Only "drag" is granted.
(() => {
  const REQUEST = 'kelvra-bridge-request';
  const REPLY = 'kelvra-bridge-reply';
  const pending = new Map();
  let nextId = 1;

  document.addEventListener(REPLY, (event) => {
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const waiting = pending.get(reply?.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok)
      waiting.resolve(reply.value ?? null);
    else
      waiting.reject(new Error(String(reply.error)));
  });

  const invoke = (op, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, {resolve, reject});
    const detail = JSON.stringify({id, op: String(op), args});
    document.dispatchEvent(new CustomEvent(REQUEST, {detail}));
  });

  Object.defineProperty(window, '__KELVRA_BRIDGE__', {
    value: Object.freeze({invoke}),
  });
})();
