// Forwarding to the hosted service: one request to the API base the engine
// was given, with a deadline, answered as { status, body } with a sentence
// whenever the service could not give one.

export const FORWARD_TIMEOUT_MS = 10_000;

export const NOT_CONFIGURED = 'This engine has no hosted service configured: start it with --hosted URL or set KELVRA_HOSTED_URL.';

// → the base without trailing slashes, or null when unset. Only http(s)
// bases; anything else is refused at start rather than at the first login.
export function readHostedBase({ flag, env }) {
  const text = flag ?? (env.KELVRA_HOSTED_URL || null);
  if (text === null) return { ok: true, base: null };
  let url;
  try {
    url = new URL(text);
  } catch {
    return { ok: false, error: `the hosted service address "${text}" is not an address` };
  }
  if (!['http:', 'https:'].includes(url.protocol)) return { ok: false, error: `the hosted service address must start with https:// (or http:// on this machine), not "${text}"` };
  if (url.protocol === 'http:' && !['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)) {
    return { ok: false, error: `the hosted service address "${text}" must use https:// unless it is on this machine` };
  }
  return { ok: true, base: url.href.replace(/\/+$/, '') };
}

// `forward({ method, path, json, raw, contentType, bearer })`: `json` is an
// object sent as JSON; `raw` a stream (the page's own body) sent as it came.
export function createHostedForwarder({ base, timeoutMs = FORWARD_TIMEOUT_MS, fetchImpl = fetch }) {
  async function forward({ method = 'POST', path, json, raw, contentType, bearer }) {
    if (base === null) return { status: 503, body: { error: NOT_CONFIGURED } };
    const headers = { accept: 'application/json' };
    if (bearer) headers.authorization = `Bearer ${bearer}`;
    let body;
    if (json !== undefined) {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(json);
    } else if (raw !== undefined) {
      if (contentType) headers['content-type'] = contentType;
      body = raw;
    }
    let response;
    try {
      response = await fetchImpl(`${base}${path}`, {
        method, headers, body, duplex: raw === undefined ? undefined : 'half', signal: AbortSignal.timeout(timeoutMs), redirect: 'error',
      });
    } catch (error) {
      return transportFailure(error);
    }
    let text;
    try {
      text = await response.text();
    } catch (error) {
      return transportFailure(error);
    }
    const parsed = parseJson(text);
    if (parsed === undefined || parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
      return { status: 502, body: { error: `The hosted service answered HTTP ${response.status} without a JSON body.` } };
    }
    return { status: response.status, body: parsed };
  }

  function transportFailure(error) {
    if (error?.name === 'TimeoutError') {
      return { status: 504, body: { error: `The hosted service at ${base} did not answer within ${Math.round(timeoutMs / 1000)} seconds.` } };
    }
    const code = error?.cause?.code ?? error?.code;
    return { status: 502, body: { error: `The hosted service at ${base} could not be reached${code ? ` (${code})` : ''}.` } };
  }

  return { base, forward };
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
