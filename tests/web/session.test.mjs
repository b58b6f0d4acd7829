import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SESSION_KEY,
  NO_STORAGE,
  newDeviceId,
  validateSession,
  redactSession,
  createSessionStore,
  browserStorage,
  connectionView,
} from '../../web/lib/session.mjs';

// A Map behind the Storage surface, with a switch that makes every call throw the way a
// locked-down profile does.
function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  const s = {
    refuse: false,
    items,
    getItem(k) {
      if (s.refuse) throw new Error('SecurityError');
      return items.has(k) ? items.get(k) : null;
    },
    setItem(k, v) {
      if (s.refuse) throw new Error('QuotaExceededError');
      items.set(k, String(v));
    },
    removeItem(k) {
      if (s.refuse) throw new Error('SecurityError');
      items.delete(k);
    },
  };
  return s;
}

const relay = Object.freeze({
  v: 1,
  mode: 'relay',
  token: 'tok-secret-123',
  accountId: 'sub_abc',
  deviceId: 'web-04106105',
  relayEndpoint: 'wss://relay.example/relay/sub_abc',
  deviceKey: { publicJwk: { kty: 'EC' }, privateJwk: { kty: 'EC', d: 'private' } },
  publicKeyB64: 'BAAA',
  pairingProof: 'proof',
  pairedAt: 1,
  model: null,
});
const managed = Object.freeze({ v: 1, mode: 'managed', token: 'm-tok', apiBase: 'https://api.example', model: null, pairedAt: 1 });

const deviceIds = [
  { name: 'bytes 01..05', bytes: [1, 2, 3, 4, 5], want: 'web-04106105' },
  { name: 'five zero bytes', bytes: [0, 0, 0, 0, 0], want: 'web-00000000' },
  { name: 'five 0xFF bytes', bytes: [255, 255, 255, 255, 255], want: 'web-ZZZZZZZZ' },
  { name: 'the alphabet skips I, L, O and U', bytes: [0x84, 0x65, 0x4d, 0x5b, 0xdf], want: 'web-GHJMTPYZ' },
];
for (const c of deviceIds) {
  test(`newDeviceId: ${c.name}`, () => {
    assert.equal(newDeviceId((n) => (assert.equal(n, 5), Uint8Array.from(c.bytes))), c.want);
  });
}

test('newDeviceId: the platform source gives 8 symbols of the alphabet, different each time', () => {
  const a = newDeviceId();
  const b = newDeviceId();
  assert.match(a, /^web-[0-9A-HJKMNP-TV-Z]{8}$/);
  assert.notEqual(a, b);
});

const validations = [
  { name: 'a relay record', rec: relay, want: { ok: true } },
  { name: 'a managed record without relay fields', rec: managed, want: { ok: true } },
  { name: 'null', rec: null, error: 'No session.' },
  { name: 'a string', rec: 'relay', error: 'No session.' },
  { name: 'an array', rec: [relay], error: 'No session.' },
  { name: 'v 2 whatever else it holds', rec: { ...relay, v: 2 }, error: 'This session was written by a different version of Kelvra. Pair again.' },
  { name: 'v as the text "1"', rec: { ...relay, v: '1' }, error: 'This session was written by a different version of Kelvra. Pair again.' },
  { name: 'mode local is never stored', rec: { v: 1, mode: 'local', token: 't' }, error: 'Unknown mode — a session is either paired with your hub or Managed.' },
  { name: 'no token', rec: { ...managed, token: '' }, error: 'No Kelvra token — nothing can be authenticated without one.' },
  { name: 'relay with a token and nothing else', rec: { v: 1, mode: 'relay', token: 't' }, error: 'No account id — that is the rendezvous your devices meet at.' },
  { name: 'relay without device id', rec: { ...relay, deviceId: null }, error: 'No device id for this browser.' },
  { name: 'relay with endpoint 0', rec: { ...relay, relayEndpoint: 0 }, error: 'No relay endpoint.' },
  { name: 'relay with only the public half', rec: { ...relay, deviceKey: { publicJwk: {} } }, error: 'This browser has no device key. Pair again.' },
  { name: 'relay with deviceKey false', rec: { ...relay, deviceKey: false }, error: 'This browser has no device key. Pair again.' },
  { name: 'managed without an API address', rec: { ...managed, apiBase: '' }, error: 'No Kelvra API address to send Managed requests to.' },
];
for (const c of validations) {
  test(`validateSession: ${c.name}`, () => {
    assert.deepEqual(validateSession(c.rec), c.want ?? { ok: false, error: c.error });
  });
}

const redactions = [
  { name: 'a relay record hides both secrets', rec: relay, want: { ...relay, token: 'set (14 chars)', deviceKey: 'held on this device' } },
  { name: 'a 3-character token', rec: { ...managed, token: 'abc' }, want: { ...managed, token: 'set (3 chars)' } },
  { name: 'a record without token keeps no token field', rec: { v: 1, mode: 'relay' }, want: { v: 1, mode: 'relay' } },
  { name: 'null', rec: null, want: null },
  { name: 'a number', rec: 7, want: null },
];
for (const c of redactions) {
  test(`redactSession: ${c.name}`, () => {
    const out = redactSession(c.rec);
    assert.deepEqual(out, c.want);
    if (c.rec && typeof c.rec === 'object') assert.notEqual(out, c.rec);
  });
}

test('redactSession: no secret survives anywhere in the redacted text', () => {
  const text = JSON.stringify(redactSession(relay));
  assert.ok(!text.includes('tok-secret-123'));
  assert.ok(!text.includes('private'));
});

test('createSessionStore: refuses an object without getItem', () => {
  for (const bad of [null, undefined, {}, { getItem: 'no' }]) {
    assert.throws(() => createSessionStore(bad), { message: 'createSessionStore needs a Storage-like object (getItem/setItem/removeItem)' });
  }
});

const loads = [
  { name: 'nothing stored', stored: undefined, want: null },
  { name: 'text that is not JSON', stored: '{not json', want: null },
  { name: 'JSON null', stored: 'null', want: null },
  { name: 'a JSON number', stored: '42', want: null },
  { name: 'a JSON array', stored: '[1]', want: null },
  { name: 'a record, returned unvalidated', stored: '{"v":9,"mode":"x"}', want: { v: 9, mode: 'x' } },
];
for (const c of loads) {
  test(`load: ${c.name}`, () => {
    const storage = memoryStorage(c.stored === undefined ? {} : { [SESSION_KEY]: c.stored });
    assert.deepEqual(createSessionStore(storage).load(), c.want);
  });
}

test('save stamps v 1 on a copy and stores it under the key', () => {
  const storage = memoryStorage();
  const store = createSessionStore(storage);
  const rec = { ...managed, v: 7 };
  const out = store.save(rec);
  assert.deepEqual(out, { ok: true, session: { ...managed, v: 1 }, persisted: true });
  assert.equal(rec.v, 7);
  assert.deepEqual(JSON.parse(storage.items.get(SESSION_KEY)), { ...managed, v: 1 });
  assert.deepEqual(store.load(), out.session);
  assert.equal(store.key, SESSION_KEY);
});

test('a store over another key leaves the session key alone', () => {
  const storage = memoryStorage();
  const store = createSessionStore(storage, { key: 'kelvra.other' });
  store.save(managed);
  assert.equal(store.key, 'kelvra.other');
  assert.ok(storage.items.has('kelvra.other'));
  assert.ok(!storage.items.has(SESSION_KEY));
});

test('storage that refuses: load is null, save keeps the stamped copy, clear is false', () => {
  const storage = memoryStorage({ [SESSION_KEY]: JSON.stringify(managed) });
  storage.refuse = true;
  const store = createSessionStore(storage);
  assert.equal(store.load(), null);
  assert.deepEqual(store.save({ ...managed, v: 3 }), { ok: false, session: { ...managed, v: 1 }, persisted: false });
  assert.equal(store.clear(), false);
  assert.deepEqual(store.patch({ model: 'm' }), { ok: false, error: 'Nothing to update — this browser is not paired.' });
});

test('patch merges with the stored record, not a copy in memory', () => {
  const storage = memoryStorage({ [SESSION_KEY]: JSON.stringify({ ...managed, email: 'a@b.c' }) });
  const store = createSessionStore(storage);
  const out = store.patch({ model: 'auto', v: 5 });
  assert.deepEqual(out, { ok: true, session: { ...managed, email: 'a@b.c', model: 'auto' }, persisted: true });
  assert.deepEqual(store.load(), out.session);
});

test('patch with nothing stored stores nothing', () => {
  const storage = memoryStorage();
  const out = createSessionStore(storage).patch({ model: 'auto' });
  assert.deepEqual(out, { ok: false, error: 'Nothing to update — this browser is not paired.' });
  assert.equal(storage.items.size, 0);
});

test('clear removes the record', () => {
  const storage = memoryStorage({ [SESSION_KEY]: JSON.stringify(relay) });
  const store = createSessionStore(storage);
  assert.equal(store.clear(), true);
  assert.equal(store.load(), null);
});

const storages = [
  { name: 'a real localStorage-like object', globals: { localStorage: memoryStorage() }, same: true },
  { name: 'no localStorage', globals: {}, same: false },
  { name: 'no global object', globals: undefined, same: false },
  {
    name: 'reading localStorage throws',
    globals: Object.defineProperty({}, 'localStorage', { get() { throw new Error('SecurityError'); } }),
    same: false,
  },
];
for (const c of storages) {
  test(`browserStorage: ${c.name}`, () => {
    const s = browserStorage(c.globals);
    if (c.same) assert.equal(s, c.globals.localStorage);
    else {
      assert.equal(s, NO_STORAGE);
      const store = createSessionStore(s);
      assert.equal(store.load(), null);
      assert.equal(store.save(managed).persisted, true);
      assert.equal(store.load(), null);
    }
  });
}

const formatTime = (ms) => `at ${ms}`;
const rowsOf = (view) => Object.fromEntries(view.rows.map((r) => [r.label, r.value]));
const panes = [
  {
    name: 'a relay record',
    rec: relay,
    status: 'Connected to your hub.',
    rows: {
      'How it answers': 'Your own machine, end to end encrypted',
      Status: 'Connected to your hub.',
      Account: 'sub_abc',
      'This device': 'web-04106105',
      Relay: 'wss://relay.example/relay/sub_abc',
      'Kelvra API': '—',
      'Account key': 'set (14 chars)',
      'Device key': 'held on this device',
      'Set up': 'at 1',
    },
    notice: 'Your hub answers questions about your vault from this browser under the Vault station, and it will not change it: writing happens on the machine that holds it.',
  },
  {
    name: 'a managed record',
    rec: managed,
    status: 'ignored for managed',
    rows: {
      'How it answers': 'Managed, metered per call',
      Status: 'Ready when Kelvra is reachable',
      Account: '—',
      'This device': '—',
      Relay: '—',
      'Kelvra API': 'https://api.example',
      'Account key': 'set (5 chars)',
      'Device key': '—',
      'Set up': 'at 1',
    },
    notice: 'Managed mode brokers the model call and nothing else. Your vault stays on your machine and this page has no way in — pair with your hub to read it from here.',
  },
];
for (const c of panes) {
  test(`connectionView: ${c.name} lists every fact with the secrets described`, () => {
    const view = connectionView(c.rec, { statusText: c.status, formatTime });
    assert.equal(view.title, 'What this device holds');
    assert.equal(view.eyebrow, 'Settings');
    assert.equal(view.subtitle, 'Every field, with the secrets described instead of shown. None of it is on a server that is not yours.');
    assert.deepEqual(rowsOf(view), c.rows);
    assert.deepEqual(view.notice, { label: 'What this can do', message: c.notice });
    assert.deepEqual(view.actions.map((a) => [a.action, a.kind, a.label]), [['settings', 'link', 'Back to Settings'], ['signout', 'danger', 'Sign out']]);
    const text = JSON.stringify(view);
    assert.ok(!text.includes(c.rec.token) && !text.includes('private'), 'no secret reaches the pane');
  });
}

test('connectionView: without a session, what to do next', () => {
  const view = connectionView(null);
  assert.equal(view.subtitle, 'Nothing yet — this browser is not attached to a Kelvra account or a machine of yours.');
  assert.deepEqual(view.rows, []);
  assert.equal(view.notice.label, 'No account or device key on this browser');
  assert.deepEqual(view.actions.map((a) => [a.action, a.kind, a.label]), [['settings', 'primary', 'Account'], ['pair', 'link', 'Connect this browser to my machine']]);
});
