// The hosted API's HTTP server: the managed gateway, pricing, the spend
// meter, the account routes and bug reports, behind an origin allow-list;
// upgrades on /relay/<accountId> go to the relay.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { publicFacts } from './accounts.mjs';
import { BUG_BODY_CAP, SCREENSHOT_TOO_LARGE, readBugForm, storeBug } from './bugs.mjs';
import { PRICING_VERSION, SUPPORTED_MODELS, readChatRequest, respond } from './gateway.mjs';
import { bearerOf, mediaTypeOf, parseJsonObject, readBody, sendJson } from './http.mjs';
import { createRateLimiter } from './rate-limit.mjs';

export const JSON_BODY_CAP = 1024 * 1024;
export const DEFAULT_LIMITS = Object.freeze({
  chat: { limit: 30, windowMs: 60_000 },
  login: { limit: 10, windowMs: 15 * 60_000 },
  recovery: { limit: 5, windowMs: 15 * 60_000 },
  bugs: { limit: 5, windowMs: 60 * 60_000 },
});

const STATUS_OF = Object.freeze({
  'bad-request': 400,
  'link-invalid': 400,
  'unauthenticated': 401,
  'spend-cap': 402,
  'not-found': 404,
  'exists': 409,
});
const EXPOSED = 'X-Kelvra-Request-Id, X-Kelvra-Cost-Cents, X-Kelvra-Remaining-Cents, X-Kelvra-Cost-Estimated, Retry-After';
const RELAY_PATH = /^\/relay\/[^/]+$/;

export function createHostedServer({ accounts, stateDir, allowOrigins, relay = null, limits = {}, log = () => {} }) {
  const limit = Object.fromEntries(Object.entries({ ...DEFAULT_LIMITS, ...limits }).map(([name, rule]) => [name, createRateLimiter(rule)]));
  const bugsDir = join(stateDir, 'bugs');

  const routes = {
    'GET /api/pricing': async () => ok({ supported: SUPPORTED_MODELS, version: PRICING_VERSION }),
    'GET /api/subscription': async ({ url }) => subscription(await accounts.accountOf(url.searchParams.get('token'))),
    'POST /api/gateway/chat': chat,
    'POST /api/auth/register': withJson(({ body }) => limited('login', addressKey(body.email), () => accounts.register(body))),
    'POST /api/auth/login': withJson(({ body }) => limited('login', addressKey(body.email), () => accounts.login(body))),
    'POST /api/auth/reset-request': withJson(({ body }) => limited('recovery', addressKey(body.email), () => accounts.resetRequest(body))),
    'POST /api/auth/reset-confirm': withJson(({ body }) => accounts.resetConfirm(body)),
    'POST /api/auth/verify': withJson(({ body }) => accounts.verify(body)),
    'POST /api/auth/verify-resend': withJson(({ req }) => limited('recovery', `bearer:${bearerOf(req)}`, () => accounts.verifyResend(bearerOf(req)))),
    'GET /api/account': async ({ req }) => {
      const account = await accounts.accountOf(bearerOf(req));
      return account ? ok({ loggedIn: true, ...publicFacts(account) }) : refused('unauthenticated', 'Log in again: this session is no longer valid.');
    },
    'POST /api/account/signout': withJson(async ({ req }) => accounts.signOut(bearerOf(req))),
    'POST /api/bugs': bugs,
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      log(`kelvra-hosted: ${req.method} ${req.url} failed: ${error?.stack ?? error}`);
      if (!res.headersSent) sendJson(res, 500, { error: 'The service could not answer that request.' });
      else res.destroy();
    });
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });
  // A browser's socket is held to the same origins as its requests.
  server.on('upgrade', (req, socket, head) => {
    const path = String(req.url ?? '').split('?')[0];
    if (!originAllowed(req)) socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else if (relay && RELAY_PATH.test(path)) relay.handleUpgrade(req, socket, head);
    else socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
  });

  // Programs send no Origin; pages from origins not on the list get a
  // refusal, not a silently missing header: nothing they send is acted on.
  function originAllowed(req) {
    return req.headers.origin === undefined || allowOrigins.includes(req.headers.origin);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://stand-in');
    const origin = req.headers.origin;
    if (!originAllowed(req)) {
      sendJson(res, 403, { error: `This service does not answer pages from ${String(origin).slice(0, 200)}.` });
      return;
    }
    const cors = origin === undefined ? {} : { 'access-control-allow-origin': origin, 'access-control-expose-headers': EXPOSED, vary: 'Origin' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        'access-control-allow-methods': 'GET, POST, OPTIONS',
        'access-control-allow-headers': 'authorization, content-type',
        'access-control-max-age': '600',
      });
      res.end();
      return;
    }
    const route = routes[`${req.method} ${url.pathname}`];
    if (!route) {
      sendJson(res, 404, { error: `There is no route ${req.method} ${url.pathname.slice(0, 200)}.` }, cors);
      return;
    }
    const { status, body, headers = {} } = await route({ req, url });
    sendJson(res, status, body, { ...cors, ...headers });
  }

  async function chat({ req }) {
    const requestId = `req_${randomBytes(12).toString('hex')}`;
    const idHeader = { 'X-Kelvra-Request-Id': requestId };
    const token = bearerOf(req);
    const account = await accounts.accountOf(token);
    if (!account) return { ...refused('unauthenticated', 'That Kelvra key is not valid. Copy it again from Settings → Account.'), headers: idHeader };
    const rate = limit.chat.take(token);
    if (!rate.ok) return rateLimited(rate, 'Too many requests with this key. Wait a moment and try again.', idHeader);
    const read = await readJson(req);
    if (!read.ok) return { ...read.reply, headers: idHeader };
    const request = readChatRequest(read.value);
    if (!request.ok) return { ...refused('bad-request', request.error), headers: idHeader };
    const answer = respond(request);
    const charged = await accounts.charge(account.id, answer.costCents);
    if (!charged.ok) {
      return { status: STATUS_OF[charged.code], body: { error: charged.error, requestId, remainingCents: charged.remainingCents ?? 0 }, headers: idHeader };
    }
    return ok({
      id: requestId,
      object: 'chat.completion',
      model: request.model,
      choices: [{ index: 0, message: { role: 'assistant', content: answer.text }, finish_reason: 'stop' }],
      usage: { prompt_tokens: answer.inputTokens, completion_tokens: answer.outputTokens },
    }, {
      ...idHeader,
      'X-Kelvra-Cost-Cents': String(answer.costCents),
      'X-Kelvra-Remaining-Cents': String(charged.remainingCents),
      'X-Kelvra-Cost-Estimated': 'true',
    });
  }

  async function bugs({ req }) {
    const rate = limit.bugs.take(req.socket.remoteAddress ?? 'unknown');
    if (!rate.ok) {
      req.resume();
      return rateLimited(rate, 'That is a lot of reports in a short window. Try again in a few minutes.');
    }
    if (mediaTypeOf(req) !== 'multipart/form-data') {
      req.resume();
      return refused('bad-request', 'A bug report must be sent as multipart/form-data.');
    }
    const read = await readBody(req, BUG_BODY_CAP);
    if (!read.ok) return read.tooLarge ? { status: 413, body: { error: SCREENSHOT_TOO_LARGE } } : refused('bad-request', 'The report did not arrive whole.');
    const form = await readBugForm(read.bytes, req.headers['content-type']);
    if (!form.ok) return { status: form.status, body: { error: form.error } };
    return ok({ ok: true, id: await storeBug(bugsDir, form) });
  }

  // Wraps a route that takes a JSON body: the body is read, capped and
  // parsed before the route runs, and its outcome becomes the answer.
  function withJson(run) {
    return async ({ req, url }) => {
      const read = await readJson(req);
      if (!read.ok) return read.reply;
      return outcomeReply(await run({ req, url, body: read.value }));
    };
  }

  async function limited(name, key, run) {
    const rate = limit[name].take(key);
    if (!rate.ok) return { ok: false, code: 'rate-limited', error: 'Too many tries for this address. Wait a few minutes and try again.', retryAfterSeconds: rate.retryAfterSeconds };
    return run();
  }

  return server;
}

async function readJson(req) {
  const type = mediaTypeOf(req);
  if (type !== 'application/json' && !(type === '' && req.headers['content-length'] === '0')) {
    req.resume();
    return { ok: false, reply: refused('bad-request', 'Send the request body as application/json.') };
  }
  const read = await readBody(req, JSON_BODY_CAP);
  if (!read.ok) return { ok: false, reply: read.tooLarge ? { status: 413, body: { error: 'The request body is larger than 1 MiB.' } } : refused('bad-request', 'The request body did not arrive whole.') };
  const parsed = parseJsonObject(read.bytes);
  return parsed.ok ? parsed : { ok: false, reply: refused('bad-request', parsed.error) };
}

function outcomeReply(outcome) {
  if (outcome.ok) {
    const { ok: _, ...facts } = outcome;
    return { status: 200, body: { ok: true, ...facts } };
  }
  if (outcome.code === 'rate-limited') return rateLimited({ retryAfterSeconds: outcome.retryAfterSeconds }, outcome.error);
  return refused(outcome.code, outcome.error);
}

function subscription(account) {
  if (!account) return ok({ found: false });
  const remainingCents = Math.max(0, account.capCents - account.spentCents);
  const pool = { ceilingCents: account.capCents, spentCents: account.spentCents, heldCents: 0, remainingCents, halted: remainingCents === 0 };
  return ok({
    found: true,
    edition: 'managed',
    capCents: account.capCents,
    spentCents: account.spentCents,
    heldCents: 0,
    reserveCents: 0,
    remainingCents,
    // Every request the stand-in meters is interactive; with no reserve
    // both pools share the whole cap.
    pools: { interactive: pool, background: pool },
  });
}

function ok(body, headers = {}) {
  return { status: 200, body, headers };
}

function refused(code, error) {
  return { status: STATUS_OF[code] ?? 500, body: { error } };
}

function rateLimited(rate, error, headers = {}) {
  return { status: 429, body: { error, retryAfterSeconds: rate.retryAfterSeconds }, headers: { ...headers, 'retry-after': String(rate.retryAfterSeconds) } };
}

// Rate limits key on the address as typed, normalised so that case and
// spaces do not buy extra tries.
function addressKey(email) {
  return `address:${typeof email === 'string' ? email.trim().toLowerCase() : ''}`;
}
