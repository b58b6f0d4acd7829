import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { existsSync } from 'node:fs';

// Pairing is built on the relay cryptography module; until that module is in this tree
// these tests are skipped, and say why.
const cryptoModule = new URL('../../web/vendor/relay/crypto.mjs', import.meta.url);
const skip = existsSync(cryptoModule) ? false : 'web/vendor/relay/crypto.mjs is not in this tree';
const {
  buildRelayEndpoint,
  buildApiBase,
  pairingProof,
  pairDevice,
  DEFAULT_RELAY_BASE,
  DEFAULT_API_BASE,
  PAIRING_PROOF_LABEL,
  pairScreen,
} = skip ? {} : await import('../../web/lib/pairing.mjs');

const UNENCRYPTED_RELAY =
  'Refusing an unencrypted relay address: your token would travel in the clear. Use wss:// (https:// is fine — Kelvra upgrades it).';
const UNENCRYPTED_API = 'Refusing an unencrypted API address: your Kelvra token would travel in the clear.';

const relayCases = [
  { name: 'a bare host', base: 'relay.example', account: 'a b', want: 'wss://relay.example/relay/a%20b' },
  { name: 'https with a path and query', base: 'https://relay.example/x?y=1', account: 'a b', want: 'wss://relay.example/relay/a%20b' },
  { name: 'a canonical endpoint again', base: 'wss://relay.example/relay/', account: 'sub_1', want: 'wss://relay.example/relay/sub_1' },
  { name: 'a port is kept', base: 'wss://relay.example:8443', account: 'sub_1', want: 'wss://relay.example:8443/relay/sub_1' },
  { name: 'scheme and host in upper case', base: 'WSS://Relay.Example', account: 'sub_1', want: 'wss://relay.example/relay/sub_1' },
  { name: 'spaces around the address and the account', base: '  relay.example  ', account: ' sub_1 ', want: 'wss://relay.example/relay/sub_1' },
  { name: 'credentials in the address are dropped', base: 'https://me:pw@relay.example', account: 'sub_1', want: 'wss://relay.example/relay/sub_1' },
  { name: 'an account with a slash stays in one segment', base: 'relay.example', account: '../x?y', want: 'wss://relay.example/relay/..%2Fx%3Fy' },
  { name: 'http to localhost', base: 'http://localhost:8787', account: 'sub_1', want: 'ws://localhost:8787/relay/sub_1' },
  { name: 'ws to 127.0.0.1', base: 'ws://127.0.0.1:9', account: 'sub_1', want: 'ws://127.0.0.1:9/relay/sub_1' },
  { name: 'http to [::1]', base: 'http://[::1]:8080', account: 'sub_1', want: 'ws://[::1]:8080/relay/sub_1' },
  { name: 'ws to LOCALHOST', base: 'ws://LOCALHOST', account: 'sub_1', want: 'ws://localhost/relay/sub_1' },
  // The host is judged as the browser would dial it, after the address is normalised.
  { name: 'loopback written in hex', base: 'ws://0x7f000001:8787', account: 'sub_1', want: 'ws://127.0.0.1:8787/relay/sub_1' },
  { name: 'loopback in short form', base: 'http://127.1:8787', account: 'sub_1', want: 'ws://127.0.0.1:8787/relay/sub_1' },
  // Without "://" it is no scheme at all: read as a host after https, so never a plain socket.
  { name: 'ws with backslashes', base: 'ws:\\\\evil.example', account: 'sub_1', want: 'wss://ws/relay/sub_1' },
  { name: 'empty', base: '   ', account: 'sub_1', error: `A relay address is required (for Kelvra-hosted accounts: ${DEFAULT_RELAY_BASE}).` },
  { name: 'no account', base: 'relay.example', account: '  ', error: 'An account id is required — it is the rendezvous your devices meet at.' },
  { name: 'not an address', base: 'relay example', account: 'sub_1', error: '"relay example" is not an address Kelvra can dial.' },
  { name: 'a port out of range', base: 'wss://relay.example:99999', account: 'sub_1', error: '"wss://relay.example:99999" is not an address Kelvra can dial.' },
  { name: 'javascript: has no "//" and does not parse as a host', base: 'javascript:alert(1)', account: 'sub_1', error: '"javascript:alert(1)" is not an address Kelvra can dial.' },
  { name: 'ftp', base: 'ftp://relay.example', account: 'sub_1', error: 'Kelvra speaks to the relay over wss, not ftp.' },
  { name: 'file', base: 'file:///etc/passwd', account: 'sub_1', error: 'Kelvra speaks to the relay over wss, not file.' },
  // Plain sockets to anything but this machine, in every spelling that might pass for it.
  { name: 'http to a remote host', base: 'http://relay.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'ws to a remote host', base: 'ws://relay.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'WS in upper case', base: 'WS://relay.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost as a subdomain', base: 'ws://localhost.evil.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost as user info', base: 'ws://localhost@evil.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost with port as user info', base: 'http://localhost:80@evil.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost after a fragment', base: 'ws://evil.example#@localhost', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost in the path', base: 'ws://evil.example/localhost', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: '127.0.0.1 as a prefix', base: 'ws://127.0.0.1.evil.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'an encoded dot after localhost', base: 'ws://localhost%2eevil.example', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'localhost with a trailing dot', base: 'ws://localhost.', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'a private LAN address', base: 'ws://192.168.1.10:8787', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'the any address', base: 'ws://0.0.0.0', account: 'sub_1', error: UNENCRYPTED_RELAY },
  { name: 'IPv4 mapped into IPv6', base: 'ws://[::ffff:127.0.0.1]', account: 'sub_1', error: UNENCRYPTED_RELAY },
];
for (const c of relayCases) {
  test(`buildRelayEndpoint: ${c.name}`, { skip }, () => {
    const want = c.error ? { ok: false, error: c.error } : { ok: true, endpoint: c.want };
    assert.deepEqual(buildRelayEndpoint(c.base, c.account), want);
  });
}

const apiCases = [
  { name: 'a bare host with a slash', base: 'api.example/', want: 'https://api.example' },
  { name: 'https with path, query and port', base: 'https://api.example:8443/v1/?x=1', want: 'https://api.example:8443' },
  { name: 'http to localhost', base: 'http://localhost:8788/', want: 'http://localhost:8788' },
  { name: 'http to [::1]', base: 'http://[::1]:8080', want: 'http://[::1]:8080' },
  { name: 'empty', base: '', error: `A Kelvra API address is required (Kelvra-hosted: ${DEFAULT_API_BASE}).` },
  { name: 'undefined', base: undefined, error: `A Kelvra API address is required (Kelvra-hosted: ${DEFAULT_API_BASE}).` },
  { name: 'not an address', base: 'api example', error: '"api example" is not an address Kelvra can reach.' },
  { name: 'wss', base: 'wss://api.example', error: 'The Kelvra API is reached over https.' },
  { name: 'ws to localhost', base: 'ws://localhost', error: 'The Kelvra API is reached over https.' },
  { name: 'http to a remote host', base: 'http://api.example', error: UNENCRYPTED_API },
  { name: 'http with localhost as user info', base: 'http://localhost@api.example', error: UNENCRYPTED_API },
  { name: 'http to a localhost subdomain', base: 'http://localhost.api.example', error: UNENCRYPTED_API },
];
for (const c of apiCases) {
  test(`buildApiBase: ${c.name}`, { skip }, () => {
    const want = c.error ? { ok: false, error: c.error } : { ok: true, apiBase: c.want };
    assert.deepEqual(buildApiBase(c.base), want);
  });
}

test('the defaults are themselves valid addresses', { skip }, () => {
  assert.equal(buildRelayEndpoint(DEFAULT_RELAY_BASE, 'sub_1').ok, true);
  assert.equal(buildApiBase(DEFAULT_API_BASE).ok, true);
  assert.equal(PAIRING_PROOF_LABEL.length, 20);
  assert.match(PAIRING_PROOF_LABEL, /^[\x20-\x7e]+$/);
});

// The proof is checked against an HMAC computed here by Node's own implementation.
const hmac = (secret, text) => createHmac('sha256', secret).update(text, 'utf8').digest('base64');
const MY_KEY = `B${'A'.repeat(86)}=`;
const HUB_KEY = `B${'Q'.repeat(86)}=`;

const proofs = [
  { name: 'with the hub key', in: { secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: MY_KEY, hubPublicKeyB64: HUB_KEY }, over: `|${MY_KEY}|${HUB_KEY}` },
  { name: 'without a hub key, nothing after the second bar', in: { secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: MY_KEY, hubPublicKeyB64: null }, over: `|${MY_KEY}|` },
];
for (const c of proofs) {
  test(`pairingProof: ${c.name}`, { skip }, async () => {
    const proof = await pairingProof(c.in);
    assert.equal(proof.length, 44);
    assert.equal(proof, hmac(c.in.secret, PAIRING_PROOF_LABEL + c.over));
  });
}

test('pairingProof: swapping either key or the secret changes the tag', { skip }, async () => {
  const base = await pairingProof({ secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: MY_KEY, hubPublicKeyB64: HUB_KEY });
  const variants = [
    { secret: 'ABCDEFGHJKMNPQRT', myPublicKeyB64: MY_KEY, hubPublicKeyB64: HUB_KEY },
    { secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: HUB_KEY, hubPublicKeyB64: HUB_KEY },
    { secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: MY_KEY, hubPublicKeyB64: MY_KEY },
    { secret: 'ABCDEFGHJKMNPQRS', myPublicKeyB64: HUB_KEY, hubPublicKeyB64: MY_KEY },
  ];
  for (const v of variants) assert.notEqual(await pairingProof(v), base);
});

const proofRefusals = [
  { name: 'no secret', in: { myPublicKeyB64: MY_KEY }, message: 'pairingProof requires the pairing secret' },
  { name: 'no public key', in: { secret: 'ABCD' }, message: 'pairingProof requires this device public key' },
  { name: 'no crypto.subtle', in: { secret: 'ABCD', myPublicKeyB64: MY_KEY, subtle: null }, message: 'pairingProof requires crypto.subtle' },
];
for (const c of proofRefusals) {
  test(`pairingProof refuses: ${c.name}`, { skip }, async () => {
    await assert.rejects(pairingProof(c.in), { message: c.message });
  });
}

const TYPED = { accountId: 'sub_abc', code: 'abcd-efgh jkmn-pqrs', token: ' key-123 ', relayBase: 'relay.example', apiBase: 'api.example', now: () => 42 };
const FRESH = '. Run `kelvra hub pair` on your hub for a fresh one.';
const pairRefusals = [
  { name: 'an account id of spaces, before the code is looked at', in: { ...TYPED, accountId: '   ', code: '' }, field: 'accountId', error: 'Your account id — `kelvra hub pair` prints it above the code, on the machine running your hub.' },
  { name: 'no token', in: { ...TYPED, token: ' ' }, field: 'token', error: 'Your Kelvra key — `kelvra hub pair` prints it beside the account id. It is what proves this browser is yours.' },
  { name: 'a code of separators only', in: { ...TYPED, code: '-- - --' }, field: 'code', error: `Empty pairing code${FRESH}` },
  { name: 'a code of confusable letters only', in: { ...TYPED, code: 'IIII-LLLL-OOOO-UUUU' }, field: 'code', error: `Empty pairing code${FRESH}` },
  {
    name: 'an expired structured code',
    in: { ...TYPED, code: { v: 1, accountId: 'sub_abc', secret: 'ABCDEFGHJKMNPQRS', hubPublicKeyB64: HUB_KEY, expiresAt: 41 } },
    field: 'code',
    error: `Pairing code expired${FRESH}`,
  },
  { name: 'a plain relay address to another machine', in: { ...TYPED, relayBase: 'ws://relay.example' }, field: 'relayBase', error: UNENCRYPTED_RELAY },
  { name: 'an emptied relay field', in: { ...TYPED, relayBase: '' }, field: 'relayBase', error: `A relay address is required (for Kelvra-hosted accounts: ${DEFAULT_RELAY_BASE}).` },
  { name: 'a plain API address to another machine', in: { ...TYPED, apiBase: 'http://api.example' }, field: 'apiBase', error: UNENCRYPTED_API },
];
for (const c of pairRefusals) {
  test(`pairDevice refuses ${c.name}`, { skip }, async () => {
    assert.deepEqual(await pairDevice(c.in), { ok: false, field: c.field, error: c.error });
  });
}

test('pairDevice: a typed code gives a whole relay record that proves this key', { skip }, async () => {
  const out = await pairDevice({ ...TYPED, deviceId: 'web-00000000' });
  assert.equal(out.ok, true);
  const s = out.session;
  assert.deepEqual(
    { ...s, deviceKey: undefined, publicKeyB64: undefined, pairingProof: undefined },
    {
      v: 1,
      mode: 'relay',
      accountId: 'sub_abc',
      deviceId: 'web-00000000',
      relayEndpoint: 'wss://relay.example/relay/sub_abc',
      apiBase: 'https://api.example',
      token: 'key-123',
      deviceKey: undefined,
      publicKeyB64: undefined,
      hubPublicKeyB64: null,
      pairingProof: undefined,
      pairedAt: 42,
      model: null,
    },
  );
  assert.equal(s.publicKeyB64.length, 88);
  assert.equal(s.deviceKey.privateJwk.crv, 'P-256');
  assert.ok(s.deviceKey.privateJwk.d);
  assert.equal(s.pairingProof, hmac('ABCDEFGHJKMNPQRS', `${PAIRING_PROOF_LABEL}|${s.publicKeyB64}|`));
  assert.ok(!JSON.stringify(s).includes('ABCDEFGHJKMNPQRS'), 'the pairing secret is not stored');
});

test('pairDevice: a structured code pins the hub key and carries its own account', { skip }, async () => {
  const payload = { v: 1, accountId: 'sub_from_hub', secret: 'ABCDEFGHJKMNPQRS', hubPublicKeyB64: HUB_KEY, expiresAt: 42 };
  const { session } = await pairDevice({ ...TYPED, code: payload });
  assert.equal(session.accountId, 'sub_from_hub');
  assert.equal(session.relayEndpoint, 'wss://relay.example/relay/sub_from_hub');
  assert.equal(session.hubPublicKeyB64, HUB_KEY);
  assert.equal(session.pairingProof, hmac('ABCDEFGHJKMNPQRS', `${PAIRING_PROOF_LABEL}|${session.publicKeyB64}|${HUB_KEY}`));
});

test('pairDevice: the defaults fill in the hosted addresses and a fresh device id', { skip }, async () => {
  const { session } = await pairDevice({ accountId: 'sub_abc', code: 'ABCD-EFGH-JKMN-PQRS', token: 'k' });
  assert.equal(session.relayEndpoint, buildRelayEndpoint(DEFAULT_RELAY_BASE, 'sub_abc').endpoint);
  assert.equal(session.apiBase, buildApiBase(DEFAULT_API_BASE).apiBase);
  assert.match(session.deviceId, /^web-[0-9A-HJKMNP-TV-Z]{8}$/);
  assert.ok(Math.abs(session.pairedAt - Date.now()) < 60_000);
});

test('pairDevice: two pairings with the same inputs give different ids, keys and proofs', { skip }, async () => {
  const input = { accountId: 'sub_abc', code: 'ABCD-EFGH-JKMN-PQRS', token: 'k' };
  const [a, b] = [(await pairDevice(input)).session, (await pairDevice(input)).session];
  assert.notEqual(a.deviceId, b.deviceId);
  assert.notEqual(a.publicKeyB64, b.publicKeyB64);
  assert.notEqual(a.deviceKey.privateJwk.d, b.deviceKey.privateJwk.d);
  assert.notEqual(a.pairingProof, b.pairingProof);
});

const screens = [
  { name: 'no session in a plain browser', in: { hasSession: false, inAppShell: false }, want: [['managed', 'My machine is off. Use my Kelvra account instead']] },
  { name: 'no session inside an app shell', in: { hasSession: false, inAppShell: true }, want: [['managed', 'My machine is off. Use my Kelvra account instead'], ['welcome', 'Back']] },
  { name: 'a session, as the Settings pane', in: { hasSession: true, inAppShell: true }, want: [['settings', 'Back to Settings']] },
];
for (const c of screens) {
  test(`pairScreen: ${c.name}`, { skip }, () => {
    const view = pairScreen(c.in);
    assert.equal(view.title, 'Reach your machine from here');
    assert.deepEqual(view.actions.map((a) => [a.action, a.label]), c.want);
  });
}

test('pairScreen: the form asks for the five inputs pairDevice takes, the key as a password', { skip }, () => {
  const { form } = pairScreen();
  const fields = [...form.fields, ...form.disclosure.fields];
  assert.deepEqual(fields.map((f) => f.name), ['accountId', 'code', 'token', 'relayBase', 'apiBase']);
  assert.equal(fields.find((f) => f.name === 'token').type, 'password');
  assert.deepEqual(form.disclosure.fields.map((f) => f.value), [DEFAULT_RELAY_BASE, DEFAULT_API_BASE]);
  assert.equal(form.focus, 'accountId');
  assert.ok(Object.isFrozen(form.fields[0]));
});
