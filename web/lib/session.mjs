// What this browser remembers between visits: one small record in local storage.
// It holds two secrets (the account token and this device's key pair), so the only
// form of it that may reach a screen, a log or a bug report is `redactSession`.

import { ACCOUNT_ACTIONS } from '../vendor/strings.mjs';
import { crockfordBase32 } from '../vendor/relay/crypto.mjs';

export const SESSION_KEY = 'kelvra.session.v1';
export const SESSION_VERSION = 1;

// Stands in for storage where the browser has none: reads as not paired, keeps nothing.
export const NO_STORAGE = Object.freeze({
  getItem: () => null,
  setItem: () => {},
  removeItem: () => {},
});

const DEVICE_ID_BYTES = 5;
const NOTHING_TO_UPDATE = 'Nothing to update — this browser is not paired.';

// First failing rule decides; each sentence is shown as it stands in the forms' error line.
const RULES = Object.freeze([
  [(r) => r.v !== SESSION_VERSION, 'This session was written by a different version of Kelvra. Pair again.'],
  [(r) => r.mode !== 'relay' && r.mode !== 'managed', 'Unknown mode — a session is either paired with your hub or Managed.'],
  [(r) => missing(r.token), 'No Kelvra token — nothing can be authenticated without one.'],
  [(r) => r.mode === 'relay' && missing(r.accountId), 'No account id — that is the rendezvous your devices meet at.'],
  [(r) => r.mode === 'relay' && missing(r.deviceId), 'No device id for this browser.'],
  [(r) => r.mode === 'relay' && missing(r.relayEndpoint), 'No relay endpoint.'],
  [(r) => r.mode === 'relay' && (missing(r.deviceKey) || missing(r.deviceKey.privateJwk)), 'This browser has no device key. Pair again.'],
  [(r) => r.mode === 'managed' && missing(r.apiBase), 'No Kelvra API address to send Managed requests to.'],
]);

export function newDeviceId(random = platformRandom) {
  return `web-${crockfordBase32(random(DEVICE_ID_BYTES))}`;
}

export function validateSession(rec) {
  if (!isRecord(rec)) return { ok: false, error: 'No session.' };
  for (const [fails, error] of RULES) {
    if (fails(rec)) return { ok: false, error };
  }
  return { ok: true };
}

export function redactSession(rec) {
  if (!isRecord(rec)) return null;
  const out = { ...rec };
  if (present(rec.token)) out.token = `set (${String(rec.token).length} chars)`;
  if (present(rec.deviceKey)) out.deviceKey = 'held on this device';
  return out;
}

export function createSessionStore(storage, { key = SESSION_KEY } = {}) {
  if (!storage || typeof storage.getItem !== 'function') {
    throw new Error('createSessionStore needs a Storage-like object (getItem/setItem/removeItem)');
  }

  const load = () => {
    let text;
    try {
      text = storage.getItem(key);
    } catch {
      return null;
    }
    if (typeof text !== 'string') return null;
    try {
      const rec = JSON.parse(text);
      return isRecord(rec) ? rec : null;
    } catch {
      return null;
    }
  };

  // The stamped copy comes back even when storage refuses, so the tab runs on it.
  const save = (rec) => {
    const session = { ...rec, v: SESSION_VERSION };
    try {
      storage.setItem(key, JSON.stringify(session));
      return { ok: true, session, persisted: true };
    } catch {
      return { ok: false, session, persisted: false };
    }
  };

  // Merges with what is stored, not with a copy in memory that may be stale.
  const patch = (fields) => {
    const stored = load();
    if (!stored) return { ok: false, error: NOTHING_TO_UPDATE };
    return save({ ...stored, ...fields });
  };

  const clear = () => {
    try {
      storage.removeItem(key);
      return true;
    } catch {
      return false;
    }
  };

  return { load, save, patch, clear, key };
}

// The Settings pane that answers what this device holds. Every value comes from the
// redacted record, so no secret can reach it.
export function connectionView(rec, { statusText = '', formatTime = localDateTime } = {}) {
  const shown = redactSession(rec);
  if (!shown) {
    return {
      ...CONNECTION_HEAD,
      subtitle: 'Nothing yet — this browser is not attached to a Kelvra account or a machine of yours.',
      rows: [],
      notice: {
        label: 'No account or device key on this browser',
        message:
          'Kelvra has stored nothing here: no key, no device identity, no address. The moment you sign in or connect a machine, every field it holds is listed on this page, with the secrets described instead of shown.',
      },
      actions: [
        { action: 'settings', kind: 'primary', label: ACCOUNT_ACTIONS.sectionLabel },
        { action: 'pair', kind: 'link', label: 'Connect this browser to my machine' },
      ],
    };
  }
  const managed = shown.mode === 'managed';
  const value = (v) => (v === undefined || v === null || v === '' ? '—' : String(v));
  return {
    ...CONNECTION_HEAD,
    subtitle: 'Every field, with the secrets described instead of shown. None of it is on a server that is not yours.',
    rows: [
      { label: 'How it answers', value: managed ? 'Managed, metered per call' : 'Your own machine, end to end encrypted' },
      { label: 'Status', value: managed ? 'Ready when Kelvra is reachable' : value(statusText) },
      { label: 'Account', value: value(shown.accountId) },
      { label: 'This device', value: value(shown.deviceId) },
      { label: 'Relay', value: value(shown.relayEndpoint) },
      { label: 'Kelvra API', value: value(shown.apiBase) },
      { label: 'Account key', value: value(shown.token) },
      { label: 'Device key', value: value(shown.deviceKey) },
      { label: 'Set up', value: Number.isFinite(shown.pairedAt) ? formatTime(shown.pairedAt) : '—' },
    ],
    notice: {
      label: 'What this can do',
      message: managed
        ? 'Managed mode brokers the model call and nothing else. Your vault stays on your machine and this page has no way in — pair with your hub to read it from here.'
        : 'Your hub answers questions about your vault from this browser under the Vault station, and it will not change it: writing happens on the machine that holds it.',
    },
    actions: [
      { action: 'settings', kind: 'link', label: 'Back to Settings' },
      { action: 'signout', kind: 'danger', label: 'Sign out' },
    ],
  };
}

// Reading `localStorage` itself throws in some locked-down profiles, not only its methods.
export function browserStorage(globals) {
  try {
    const storage = globals?.localStorage;
    return storage && typeof storage.getItem === 'function' ? storage : NO_STORAGE;
  } catch {
    return NO_STORAGE;
  }
}

const CONNECTION_HEAD = Object.freeze({ title: 'What this device holds', eyebrow: 'Settings' });

function localDateTime(ms) {
  return new Date(ms).toLocaleString();
}

function platformRandom(n) {
  return globalThis.crypto.getRandomValues(new Uint8Array(n));
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Absent, null, false, zero or empty all count as missing.
function missing(value) {
  return !value;
}

function present(value) {
  return value !== undefined && value !== null;
}
