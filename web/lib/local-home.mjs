// Whether Kelvra is running on this machine, as the desktop window can honestly
// know it: an address the person pasted, checked to be this machine before
// anything is sent to it, and probed on its open liveness route. Rules and the
// reducer are pure; `probeUi` is the one request, with fetch handed in.

export const UI_PROBE_PATH = '/api/ping';
export const PING_SERVICE = 'kelvra-ui';
export const PROBE_TIMEOUT_MS = 700;
export const ENDPOINT_STORAGE_KEY = 'kelvra.localUi';
export const UI_401_MARKER = 'missing or wrong session token';
export const STATE = Object.freeze({ CHECKING: 'checking', RUNNING: 'running', ABSENT: 'absent' });

export const INSTALL_COMMAND = 'npm install --global kelvra';
export const DOCS_HREF = 'https://kelvra.app/docs/local';
export const HOSTED_CLIENT = 'app.kelvra.app';
export const INSTALL_NOTE = 'Kelvra needs Node.js 20 or newer. Nothing here phones home. https://kelvra.app/download serves the same package as an archive with its SHA-256 digest, for anyone who would rather check it before running it.';

export const PASTE_WORDS = '`kelvra ui` prints an address when it starts — paste that.';
const START_IT = 'Start it with `kelvra ui` in a terminal, then paste the address it prints.';
const DOTTED_QUAD = /^(\d{1,3})\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

export const PAIR_OFFER = Object.freeze({
  label: 'Another device',
  headline: 'Connect another device',
  detail: `A phone, a borrowed laptop, a machine at work. That device pairs with this one over the encrypted relay and holds nothing but a key — it is the same flow ${HOSTED_CLIENT} opens with, one click back from where it used to be.`,
  action: 'pair',
  cta: 'Connect another device',
});

// Judged on the URL parser's own host, so every spelling a browser would
// accept (decimal, hex, user-info, brackets) is judged as the host it reaches.
export function isLoopbackHost(host) {
  const bare = String(host ?? '').trim().toLowerCase().replace(/^\[(.*)\]$/, '$1');
  if (['127.0.0.1', 'localhost', '::1'].includes(bare)) return true;
  const quad = DOTTED_QUAD.exec(bare);
  return quad !== null && quad[1] === '127';
}

export function assertLoopback(raw) {
  let url;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`not a URL: ${raw}`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`local mode speaks http(s) only, got ${url.protocol}//`);
  }
  if (!isLoopbackHost(url.hostname)) {
    throw new Error(`refusing "${url.hostname}" as a local address — local mode is loopback only, and this host is not this machine`);
  }
  return url;
}

// People paste "127.0.0.1:52413" as often as the full address. Text that names
// another scheme keeps it, so "ftp://" is refused for what it is.
export function normaliseEndpoint(raw) {
  const text = String(raw ?? '').trim();
  if (!text) return { ok: false, error: PASTE_WORDS };
  const full = HAS_SCHEME.test(text) ? text : `http://${text}`;
  try {
    return { ok: true, origin: assertLoopback(full).origin };
  } catch (err) {
    return { ok: false, error: err.message };
  }
}

export function identifyKelvraPing(status, body) {
  return status === 200 && isObject(body) && String(body.service) === PING_SERVICE;
}

// For callers that can read a 401 body; a cross-origin page cannot.
export function identifyKelvraUi(status, body) {
  return status === 401 && isObject(body) && String(body.error).includes(UI_401_MARKER);
}

// No token is sent: the liveness route is open, and this window never holds one.
export async function probeUi(origin, { fetchImpl = globalThis.fetch, timeoutMs = PROBE_TIMEOUT_MS, AbortImpl = globalThis.AbortController } = {}) {
  const base = assertLoopback(origin).origin;
  const abort = new AbortImpl();
  const timer = setTimeout(() => abort.abort(new Error(`no answer within ${timeoutMs} ms`)), timeoutMs);
  try {
    const res = await fetchImpl(base + UI_PROBE_PATH, { signal: abort.signal, headers: { accept: 'application/json' } });
    const body = await res.json().catch(() => null);
    if (identifyKelvraPing(res.status, body)) return { origin: base, up: true };
    return { origin: base, up: false, reason: `something answered on ${base}, but not as Kelvra (HTTP ${res.status}).` };
  } catch (err) {
    return { origin: base, up: false, reason: `nothing answered on ${base}: ${err?.message ?? String(err)}` };
  } finally {
    clearTimeout(timer);
  }
}

// Every sentence the local home shows, from what is known; first rule that applies.
export function localHome({ endpoint = null, probe = null, probing = false } = {}) {
  if (endpoint && probing) {
    return {
      state: STATE.CHECKING,
      headline: 'Looking for Kelvra on this machine…',
      detail: `Asking ${endpoint} whether it is Kelvra. It answers on an open liveness endpoint — this window never sends, holds, or learns the session token.`,
      endpoint,
      install: null,
      open: null,
      pair: PAIR_OFFER,
    };
  }
  if (probe?.up) {
    return {
      state: STATE.RUNNING,
      headline: 'Kelvra is running on this machine.',
      detail: 'The full local surface — your vault, your agents, governance, the kill switch — is the page `kelvra ui` is serving. This window is the shell around it; that page is the product.',
      endpoint: probe.origin,
      install: null,
      open: { href: probe.origin, cta: 'Open the local surface' },
      pair: PAIR_OFFER,
    };
  }
  const absent = { state: STATE.ABSENT, install: { command: INSTALL_COMMAND, docsHref: DOCS_HREF, note: INSTALL_NOTE }, open: null, pair: PAIR_OFFER };
  if (endpoint) {
    return {
      ...absent,
      headline: 'Kelvra is not answering on this machine.',
      detail: `${probe?.reason ?? `${endpoint} was not reachable.`} ${START_IT}`,
      endpoint,
    };
  }
  return {
    ...absent,
    headline: 'Kelvra runs on this machine, not in this window.',
    detail: 'Kelvra is a command-line engine and a vault on your own disk. Install it, run `kelvra ui`, and paste the address it prints — this window will remember it.',
    endpoint: null,
  };
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
