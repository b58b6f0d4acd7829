// The engine's routes that need the hosted service: the account (forwarded,
// with the credential kept on this machine), the provider keys (this
// machine's keychain) and bug reports (forwarded as they came).
import { reply } from './api-routes.mjs';
import { NOT_CONFIGURED } from './hosted-forward.mjs';
import { PROVIDERS } from './keychain.mjs';

const ACCOUNT_FORWARDS = Object.freeze(['/api/auth/reset-request', '/api/auth/verify']);
const SIGN_INS = Object.freeze(['/api/auth/login', '/api/auth/register', '/api/auth/reset-confirm']);
const MAX_KEY = 4_096;

// → routes in the engine's table shape: path → { METHOD: { body, run } }.
export function createHostedRoutes({ hosted, credential, keychain }) {
  const routes = {};
  for (const path of SIGN_INS) routes[path] = { POST: { body: true, run: ({ body }) => signIn(path, body) } };
  for (const path of ACCOUNT_FORWARDS) routes[path] = { POST: { body: true, run: ({ body }) => passOn(path, body) } };
  routes['/api/auth/verify-resend'] = { POST: { body: true, run: verifyResend } };
  routes['/api/account'] = { GET: { run: account } };
  routes['/api/account/signout'] = { POST: { body: true, run: signOut } };
  routes['/api/models'] = { GET: { run: models } };
  routes['/api/models/connect'] = { POST: { body: true, run: connect }, DELETE: { run: disconnect } };
  routes['/api/bugs'] = { POST: { run: bugs } };
  return routes;

  // The service's token is kept here and cut out of what the page gets.
  async function signIn(path, body) {
    const answer = await hosted.forward({ path, json: body });
    if (answer.status < 200 || answer.status > 299) return withoutToken(answer);
    const { token, account: facts } = answer.body;
    if (typeof token === 'string' && token !== '') {
      await credential.save({ token, email: facts?.email, verified: facts?.verified });
    }
    return withoutToken(answer);
  }

  async function passOn(path, body) {
    const answer = withoutToken(await hosted.forward({ path, json: body }));
    // A confirmed address shows at once on this machine's account row.
    const held = await credential.read();
    if (path === '/api/auth/verify' && answer.status === 200 && held && answer.body.account?.email === held.email) {
      await credential.save({ ...held, verified: answer.body.account.verified === true });
    }
    return answer;
  }

  async function verifyResend() {
    const held = await credential.read();
    if (!held) return { status: 401, body: { error: 'Log in on this machine first.' } };
    return withoutToken(await hosted.forward({ path: '/api/auth/verify-resend', json: {}, bearer: held.token }));
  }

  // The service is asked when it can be; when it cannot, the facts kept on
  // this machine stand. A service that no longer knows the session has
  // signed this machine out.
  async function account() {
    if (hosted.base === null) return reply(503, { error: NOT_CONFIGURED });
    const held = await credential.read();
    if (!held) return reply(200, { loggedIn: false, email: '', verified: false });
    const answer = await hosted.forward({ method: 'GET', path: '/api/account', bearer: held.token });
    if (answer.status === 401) {
      await credential.forget();
      return reply(200, { loggedIn: false, email: '', verified: false });
    }
    if (answer.status === 200 && typeof answer.body.email === 'string') {
      const fresh = { ...held, email: answer.body.email, verified: answer.body.verified === true };
      if (fresh.email !== held.email || fresh.verified !== held.verified) await credential.save(fresh);
      return reply(200, { loggedIn: true, email: fresh.email, verified: fresh.verified });
    }
    return reply(200, { loggedIn: true, email: held.email, verified: held.verified });
  }

  // Forgotten here whatever the service says: signing out must work with
  // the network down too.
  async function signOut() {
    const held = await credential.read();
    if (held) await hosted.forward({ path: '/api/account/signout', json: {}, bearer: held.token });
    await credential.forget();
    return reply(200, { loggedIn: false, email: '', verified: false });
  }

  async function models() {
    const listed = await keychain.list();
    if (listed.ok) return reply(200, { providers: listed.providers });
    return reply(503, { error: listed.error, providers: PROVIDERS.map(({ id, label, keyPage }) => ({ id, label, keyPage, connected: false })) });
  }

  async function connect({ body }) {
    const provider = knownProvider(body.provider);
    if (!provider) return unknownProvider(body.provider);
    const key = typeof body.apiKey === 'string' ? body.apiKey.trim() : '';
    if (key === '') return reply(400, { error: 'Paste the key first: it is empty.' });
    if (key.length > MAX_KEY || /[\s\u0000-\u001f]/.test(key)) return reply(400, { error: 'That does not look like an API key: it has spaces or line breaks in it, or is far too long.' });
    const stored = await keychain.store(provider.id, key);
    return stored.ok ? reply(200, { ok: true, provider: provider.id, connected: true }) : reply(503, { error: stored.error });
  }

  async function disconnect({ query }) {
    const provider = knownProvider(query.get('provider'));
    if (!provider) return unknownProvider(query.get('provider'));
    const removed = await keychain.remove(provider.id);
    return removed.ok ? reply(200, { ok: true, provider: provider.id, connected: false }) : reply(503, { error: removed.error });
  }

  async function bugs({ req }) {
    const answer = await hosted.forward({ path: '/api/bugs', raw: req, contentType: req.headers['content-type'] });
    // A refusal before the body was read leaves the rest of the upload to
    // drain, so the page gets this answer rather than a broken connection.
    if (!req.complete) req.resume();
    return answer;
  }
}

function knownProvider(id) {
  return PROVIDERS.find((p) => p.id === id) ?? null;
}

function unknownProvider(id) {
  const shown = typeof id === 'string' ? `"${id.slice(0, 40)}"` : 'none';
  return reply(400, { error: `Kelvra does not know the provider ${shown}. Choose one of ${PROVIDERS.map((p) => p.id).join(', ')}.` });
}

function withoutToken({ status, body }) {
  const { token: _, ...rest } = body;
  return { status, body: rest };
}
