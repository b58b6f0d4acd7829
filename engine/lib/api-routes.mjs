// The engine's JSON routes: what each answers, decided from the note store's
// outcomes. Transport concerns (host, token, body) are the server's.

export const SERVICE_NAME = 'kelvra-ui';

const STATUS_OF = Object.freeze({
  'bad-request': 400,
  'bad-path': 400,
  'not-found': 404,
  'too-large': 413,
  'conflict': 409,
  'read-only': 403,
  'failed': 500,
});

// The account, provider-key and bug-report routes belong to the hosted
// service; until this engine forwards them they say so instead of pretending.
const NOT_YET = Object.freeze({
  account: 'Kelvra accounts are not available from this engine yet: it does not reach the hosted account service.',
  models: 'Provider keys are not available from this engine yet: it does not reach the hosted service.',
  bugs: 'Bug reports cannot be sent from this engine yet: it does not reach the hosted service.',
});

// path → { METHOD: { open, body, run } }. `open` routes need no token;
// `body` routes get the parsed JSON body.
export function createApiRoutes({ store, version }) {
  const notYet = (words) => ({ run: async () => reply(503, { error: words }) });
  return Object.freeze({
    '/api/ping': { GET: { open: true, run: async () => reply(200, { service: SERVICE_NAME, version }) } },
    '/api/notes': { GET: { run: async () => answer(await store.list()) } },
    '/api/note': {
      GET: { run: async ({ query }) => answer(await store.read(query.get('path') ?? '')) },
      POST: { body: true, run: async ({ body }) => answer(await store.write(body)) },
    },
    '/api/auth/login': { POST: notYet(NOT_YET.account) },
    '/api/auth/register': { POST: notYet(NOT_YET.account) },
    '/api/auth/reset-request': { POST: notYet(NOT_YET.account) },
    '/api/auth/reset-confirm': { POST: notYet(NOT_YET.account) },
    '/api/auth/verify': { POST: notYet(NOT_YET.account) },
    '/api/auth/verify-resend': { POST: notYet(NOT_YET.account) },
    '/api/account': { GET: notYet(NOT_YET.account) },
    '/api/account/signout': { POST: notYet(NOT_YET.account) },
    '/api/models': { GET: notYet(NOT_YET.models) },
    '/api/models/connect': { POST: notYet(NOT_YET.models), DELETE: notYet(NOT_YET.models) },
    '/api/bugs': { POST: notYet(NOT_YET.bugs) },
  });
}

export function reply(status, body) {
  return { status, body };
}

function answer(outcome) {
  if (outcome.ok) return reply(200, outcome.value);
  const { ok, code, ...rest } = outcome;
  return reply(STATUS_OF[code] ?? 500, { ...rest, code });
}
