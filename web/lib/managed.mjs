// The managed path: straight to the hosted API's gateway with the stored key.
// The key goes to one place only (https, or http on this machine), the
// service's own sentences are passed on, and every answer says what it cost.
// Every operation resolves with one shape; none rejects.

import { LOCAL_HOSTS } from './pairing.mjs';

const UNPARSEABLE = 'Kelvra will not send your token to an address it cannot parse.';
const UNENCRYPTED = 'Kelvra will not send your token over an unencrypted connection.';
const NO_KEY = 'No Kelvra key on this device. Your account’s key is shown in Settings → Account.';
const NO_TOKEN = 'No Kelvra token on this device.';
const DEPLOYMENT_GUIDE = 'the deployment guide: serve this page and the Kelvra API from one host name, or have the API allow this page’s origin';

const STATUS_CODES = Object.freeze({ 401: 'unauthenticated', 402: 'spend-cap', 403: 'forbidden', 429: 'rate-limited' });

export function assertSafeTarget(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(UNPARSEABLE);
  }
  if (parsed.protocol === 'https:') return parsed;
  if (parsed.protocol === 'http:' && LOCAL_HOSTS.includes(parsed.hostname.toLowerCase())) return parsed;
  throw new Error(UNENCRYPTED);
}

export function explainTransportFailure(err, apiBase) {
  return failure('unreachable',
    `Could not reach Kelvra at ${apiBase}. If this page and the Kelvra API are on different hostnames, the browser blocks the request before it is sent — see ${DEPLOYMENT_GUIDE}.`,
    { detail: String(err?.message ?? err ?? '') });
}

export function createManagedClient({ apiBase, token, fetchImpl } = {}) {
  if (!apiBase) throw new Error('createManagedClient requires apiBase');
  const base = String(apiBase).replace(/\/+$/, '');
  const doFetch = fetchImpl ?? ((...args) => globalThis.fetch(...args));

  async function call(path, { method = 'GET', body, auth = false, signal, noToken = NO_KEY } = {}) {
    const address = `${base}${path}`;
    let target;
    try {
      target = assertSafeTarget(address);
    } catch (err) {
      return failure('unsafe-target', err.message);
    }
    if (auth && !token) return failure('no-token', noToken);
    const headers = {};
    if (body !== undefined) headers['content-type'] = 'application/json';
    if (auth === 'bearer') headers.authorization = `Bearer ${token}`;
    let res;
    try {
      res = await doFetch(target.href, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), signal });
    } catch (err) {
      if (signal?.aborted || err?.name === 'AbortError') return failure('aborted', 'Stopped.');
      return explainTransportFailure(err, base);
    }
    const data = await readJson(res);
    if (res.status < 200 || res.status > 299) return statusFailure(res, data);
    return { ok: true, data, headers: res.headers };
  }

  async function chat({ model, messages, maxTokens, signal } = {}) {
    if (!model) return failure('bad-request', 'Choose a model first.');
    if (!Array.isArray(messages) || messages.length === 0) return failure('bad-request', 'There is nothing to send.');
    const body = { model, messages };
    if (Number.isInteger(maxTokens) && maxTokens > 0) body.max_tokens = maxTokens;
    const answer = await call('/api/gateway/chat', { method: 'POST', body, auth: 'bearer', signal });
    if (!answer.ok) return answer;
    const content = answer.data?.choices?.[0]?.message?.content;
    const text = content == null ? '' : String(content);
    if (text === '') return failure('empty', 'The model returned no message content.');
    return {
      ok: true,
      text,
      model: typeof answer.data?.model === 'string' && answer.data.model !== '' ? answer.data.model : model,
      requestId: answer.headers.get('x-kelvra-request-id') ?? null,
      costCents: headerNumber(answer.headers, 'x-kelvra-cost-cents'),
      remainingCents: headerNumber(answer.headers, 'x-kelvra-remaining-cents'),
      costEstimated: answer.headers.get('x-kelvra-cost-estimated') === 'true',
    };
  }

  // Entries holding "<" are patterns, not ids a picker can offer.
  async function models() {
    const answer = await call('/api/pricing');
    if (!answer.ok) return answer;
    const supported = Array.isArray(answer.data?.supported) ? answer.data.supported : [];
    return {
      ok: true,
      models: supported.filter((id) => typeof id === 'string' && id !== '' && !id.includes('<')),
      version: answer.data?.version ?? null,
    };
  }

  // This route reads the token from its query, so no bearer header goes with it.
  async function subscription() {
    const answer = await call(`/api/subscription?token=${encodeURIComponent(token ?? '')}`, { auth: 'query', noToken: NO_TOKEN });
    if (!answer.ok) return answer;
    return { ok: true, data: answer.data, headers: answer.headers };
  }

  return { chat, models, subscription, apiBase: base };
}

// A refusal as the conversation shows it: the service's sentence, and for a
// rate limit how long to wait, which the reader cannot otherwise see.
export function refusalSentence(error) {
  const wait = error?.code === 'rate-limited' && error.retryAfter ? ` Try again in ${error.retryAfter} ${error.retryAfter === 1 ? 'second' : 'seconds'}.` : '';
  return `${error?.message ?? ''}${wait}`;
}

// A body that does not parse is taken as none; the status carries the meaning.
async function readJson(res) {
  try {
    return JSON.parse(await res.text());
  } catch {
    return null;
  }
}

function statusFailure(res, data) {
  const status = res.status;
  const code = STATUS_CODES[status] ?? (status >= 500 ? 'gateway-down' : 'rejected');
  const message = typeof data?.error === 'string' && data.error !== '' ? data.error : `Kelvra answered HTTP ${status}.`;
  const extra = { status, requestId: res.headers.get('x-kelvra-request-id') ?? data?.requestId ?? null };
  if (code === 'spend-cap') extra.remainingCents = Number.isFinite(data?.remainingCents) ? data.remainingCents : 0;
  if (code === 'rate-limited') extra.retryAfter = positiveNumber(res.headers.get('retry-after') ?? data?.retryAfterSeconds);
  return failure(code, message, extra);
}

function headerNumber(headers, name) {
  const raw = headers.get(name);
  if (raw === null || raw.trim() === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) ? n : null;
}

function positiveNumber(raw) {
  if (raw === null || raw === undefined || raw === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? n : null;
}

function failure(code, message, extra = {}) {
  return { ok: false, error: { code, message, ...extra } };
}
