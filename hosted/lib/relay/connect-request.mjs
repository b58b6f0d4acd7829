// Reads who is knocking from the upgrade request's address, before anything of
// the account is touched. Ids are held to a strict alphabet so that no id can
// smuggle a path step, a key separator or a control character into the relay.
export const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
export const ROLES = Object.freeze(['client', 'hub']);

const RELAY_PATH = /^\/relay\/([^/?#]+)$/;
const CURSOR_PATTERN = /^[0-9]{1,16}$/;

export const CONNECT_REFUSALS = Object.freeze({
  badAccount: 'That is not an account id the relay accepts.',
  badDevice: 'The device id is missing or has characters the relay does not accept.',
  badRole: 'The role must be "client" or "hub".',
  badCursor: 'lastEventId must be a whole number.',
  repeated: 'Each query parameter may appear once.',
  noToken: 'The relay needs the account token to let a device in.',
  wrongToken: 'That token does not open this account.',
  authFailed: 'The relay could not check the token; try again.',
});

// → { ok: true, accountId, deviceId, role, token, cursor } or { ok: false, reason }.
// The raw path is matched before any normalising, so "/relay/../x" and
// percent-encoded separators are refused rather than resolved.
export function parseConnectRequest(rawUrl) {
  const text = typeof rawUrl === 'string' ? rawUrl : '';
  const queryAt = text.indexOf('?');
  const path = queryAt === -1 ? text : text.slice(0, queryAt);
  const match = RELAY_PATH.exec(path);
  const accountId = match ? decoded(match[1]) : null;
  if (accountId === null || !ID_PATTERN.test(accountId)) return refuse('badAccount');
  const query = new URLSearchParams(queryAt === -1 ? '' : text.slice(queryAt + 1));
  for (const name of ['device', 'role', 'token', 'lastEventId']) {
    if (query.getAll(name).length > 1) return refuse('repeated');
  }
  const deviceId = query.get('device') ?? '';
  if (!ID_PATTERN.test(deviceId)) return refuse('badDevice');
  const role = query.get('role') ?? '';
  if (!ROLES.includes(role)) return refuse('badRole');
  const token = query.get('token') ?? '';
  if (token === '') return refuse('noToken');
  const cursorText = query.get('lastEventId');
  const cursor = cursorText === null ? 0 : Number(cursorText);
  if (cursorText !== null && (!CURSOR_PATTERN.test(cursorText) || !Number.isSafeInteger(cursor))) return refuse('badCursor');
  return { ok: true, accountId, deviceId, role, token, cursor };
}

function decoded(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

function refuse(key) {
  return { ok: false, reason: CONNECT_REFUSALS[key] };
}
