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

// path → { METHOD: { open, body, run } }. `open` routes need no token;
// `body` routes get the parsed JSON body. `hostedRoutes` are the routes
// that reach the hosted service and the keychain; `chat` answers the page's
// conversation.
export function createApiRoutes({ store, version, hostedRoutes = {}, chat }) {
  return Object.freeze({
    '/api/ping': { GET: { open: true, run: async () => reply(200, { service: SERVICE_NAME, version }) } },
    '/api/notes': { GET: { run: async () => answer(await store.list()) } },
    '/api/note': {
      GET: { run: async ({ query }) => answer(await store.read(query.get('path') ?? '')) },
      POST: { body: true, run: async ({ body }) => answer(await store.write(body)) },
    },
    ...(chat ? { '/api/chat': { POST: { body: true, run: chat } } } : {}),
    ...hostedRoutes,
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
