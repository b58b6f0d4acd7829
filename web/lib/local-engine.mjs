// Whether the local engine served this page, and the same-origin transport to it.
// Decided from facts the serving host states about the page, never from the user
// agent or a build flag.

import { readParam } from './shell.mjs';

export const LOCAL_MARKER_META = 'kelvra-local';
export const LOCAL_TOKEN_META = 'kelvra-token';
export const LOCAL_PARAM = 'local';
export const TOKEN_PARAM = 't';
export const TOKEN_HEADER = 'X-Kelvra-Token';

const TOKEN_FORM = /^[A-Za-z0-9_-]+$/;

// Meta elements come first: they survive an in-page reload that drops the query.
export function detectLocalEngine({ search = null, globals = null, doc = null } = {}) {
  if (metaContent(doc, LOCAL_MARKER_META) === '1') {
    return found(metaContent(doc, LOCAL_TOKEN_META), 'the page carries the engine marker meta element');
  }
  if (globals && globals.KELVRA_LOCAL === true) {
    return found(globals.KELVRA_TOKEN, 'the host set KELVRA_LOCAL');
  }
  if (readParam(search, LOCAL_PARAM) === '1') {
    return found(readParam(search, TOKEN_PARAM), `the address says ${LOCAL_PARAM}=1`);
  }
  return { present: false, token: null, why: 'no engine marker in the page, the globals or the address' };
}

export function localCapability(engine) {
  return { canWrite: Boolean(engine && engine.present === true) };
}

// Every answer is an ask result; `ask` never rejects.
export function createLocalClient({ base = '', token = null, fetchImpl }) {
  const send = async (path, init) => {
    const res = await fetchImpl(base + path, init);
    return { status: res.status, body: parseJson(await res.text()) };
  };

  const get = (path) => send(path, { method: 'GET', headers: baseHeaders(token) });

  const post = (path, body) =>
    send(path, {
      method: 'POST',
      headers: { ...baseHeaders(token), 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });

  const ops = {
    'vault.list': async () =>
      answer(await get('/api/notes'), (body) => ({
        notes: (Array.isArray(body.notes) ? body.notes : []).map(noteRow),
        total: body.total,
      })),
    'vault.read': async (params) =>
      answer(await get(`/api/note?path=${encodeURIComponent(params.path ?? '')}`), (body) => ({
        path: body.path,
        content: body.content,
        frontmatter: body.frontmatter,
        hash: body.hash,
        bytes: body.content === null || body.content === undefined ? 0 : String(body.content).length,
        ...readOnlyMembers(body),
      })),
    'vault.write': async (params) =>
      answer(
        await post('/api/note', {
          path: params.path,
          text: params.text,
          reason: params.reason,
          baseHash: params.baseHash,
          expectCreate: params.expectCreate,
          force: params.force,
        }),
        (body) => body,
      ),
  };

  return {
    async ask(op, params) {
      if (!Object.hasOwn(ops, op)) return refusal('unsupported-op', `the local engine has no ${op}`);
      // Anything that throws on the way (the engine gone, the network refusing, a
      // request that cannot even be built) is the engine not being reached.
      try {
        return await ops[op](params ?? {});
      } catch (err) {
        return refusal('send-failed', err && err.message ? err.message : String(err));
      }
    },
  };
}

const STATUS_CODES = Object.freeze({ 400: 'bad-path', 401: 'unpaired', 404: 'not-found', 409: 'conflict' });
// Statuses the engine qualifies with a `code` in the body; only the codes listed
// here are taken from it (a 403 is also what a refused Host or Origin gets).
const BODY_CODES = Object.freeze({ 403: Object.freeze(['read-only']) });
const CONFLICT_FIELDS = Object.freeze(['conflict', 'current', 'currentHash']);

function found(rawToken, why) {
  return { present: true, token: acceptToken(rawToken), why };
}

function acceptToken(raw) {
  const text = String(raw ?? '').trim();
  return TOKEN_FORM.test(text) ? text : null;
}

function metaContent(doc, name) {
  if (!doc || typeof doc.querySelector !== 'function') return null;
  const meta = doc.querySelector(`meta[name="${name}"]`);
  return meta ? meta.getAttribute('content') : null;
}

function baseHeaders(token) {
  return token ? { accept: 'application/json', [TOKEN_HEADER]: token } : { accept: 'application/json' };
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function noteRow(row) {
  return { path: row?.path, mtimeMs: row?.mtimeMs, size: row?.bytes };
}

function answer({ status, body }, toPayload) {
  const hasBody = body !== null && typeof body === 'object';
  if (status >= 200 && status <= 299 && hasBody) return { ok: true, payload: toPayload(body) };
  const error = {
    code: refusalCode(status, hasBody ? body : null),
    message: hasBody && typeof body.error === 'string' && body.error ? body.error : `the local engine answered HTTP ${status}`,
  };
  // A conflicting write asks the reader which version to keep, so the version
  // now on disk has to reach the editor.
  for (const field of CONFLICT_FIELDS) if (hasBody && typeof body[field] === 'string') error[field] = body[field];
  return { ok: false, error };
}

function refusalCode(status, body) {
  if (body && BODY_CODES[status]?.includes(body.code)) return body.code;
  return STATUS_CODES[status] ?? 'hub-error';
}

// A note the engine will not let this page write (not UTF-8 text, read-only on
// disk) says so, with the engine's sentence; a writable one carries nothing extra.
function readOnlyMembers(body) {
  if (body.writable !== false) return {};
  return { writable: false, why: typeof body.why === 'string' ? body.why : '' };
}

function refusal(code, message) {
  return { ok: false, error: { code, message } };
}
