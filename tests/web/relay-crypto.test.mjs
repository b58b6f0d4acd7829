// The relay's frame cryptography: public vectors for the primitives, then the seal,
// the key forms and the pairing code as the hub and every device rely on them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as relay from '../../web/vendor/relay/crypto.mjs';
import { relayVectorChecks } from '../support/relay-vectors.mjs';

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/relay/${name}`, import.meta.url), 'utf8'));
const VECTORS = { hkdf: fixture('hkdf-sha256.json'), gcm: fixture('aes-256-gcm.json'), ecdh: fixture('ecdh-p256-jwk.json') };

for (const check of relayVectorChecks(VECTORS)) test(check.name, () => check.run(relay));

async function device() {
  const pair = await relay.generateDeviceKeyPair();
  return { ...pair, b64: await relay.exportPublicKey(pair.publicKey) };
}

async function sealed(from, to, plaintext, options = {}) {
  return relay.seal(plaintext, { myPrivateKey: from.privateKey, myPublicKeyB64: from.b64, theirPublicKey: to.publicKey, ...options });
}

const flipFirstBit = (b64) => {
  const bytes = relay.b64ToBytes(b64);
  bytes[0] ^= 1;
  return relay.bytesToB64(bytes);
};

test('the public key on the wire is 88 characters of base64 holding the 65-byte uncompressed point', async () => {
  const me = await device();
  assert.equal(me.b64.length, 88);
  assert.match(me.b64, /^[A-Za-z0-9+/]{87}=$/);
  const point = relay.b64ToBytes(me.b64);
  assert.equal(point.length, 65);
  assert.equal(point[0], 0x04);
});

test('a seal of "abc" has a 16-character IV and a 19-byte ciphertext, and carries the sender key', async () => {
  const [me, hub] = [await device(), await device()];
  const seal = await sealed(me, hub, 'abc');
  assert.equal(seal.alg, 'AES-GCM');
  assert.equal(seal.iv.length, 16);
  assert.equal(relay.b64ToBytes(seal.ct).length, 19);
  assert.equal(seal.epk, me.b64);
});

test('sealing the same text twice to the same peer gives a fresh IV and ciphertext', async () => {
  const [me, hub] = [await device(), await device()];
  const [a, b] = [await sealed(me, hub, 'same'), await sealed(me, hub, 'same')];
  assert.notEqual(a.iv, b.iv);
  assert.notEqual(a.ct, b.ct);
});

test('the addressed peer opens a seal from its epk alone, text or bytes, large or with any Unicode', async () => {
  const [me, hub] = [await device(), await device()];
  const text = 'Grüße — 你好 — 🗝️';
  assert.equal(await relay.open(await sealed(me, hub, text), { myPrivateKey: hub.privateKey }), text);
  const big = globalThis.crypto.getRandomValues(new Uint8Array(65536));
  const opened = await relay.open(await sealed(me, hub, big), { myPrivateKey: hub.privateKey, asString: false });
  assert.deepEqual(opened, big);
});

test('sealing something that is neither text nor bytes throws instead of sealing nothing', async () => {
  const [me, hub] = [await device(), await device()];
  for (const plaintext of [{ op: 'ping' }, 42, null]) {
    await assert.rejects(sealed(me, hub, plaintext), { name: 'TypeError' }, String(plaintext));
  }
  const fromBuffer = await sealed(me, hub, new TextEncoder().encode('buffer').buffer);
  assert.equal(await relay.open(fromBuffer, { myPrivateKey: hub.privateKey }), 'buffer');
});

const OPEN_FAILURES = [
  { name: 'a third key pair', change: async (seal, { stranger }) => [seal, { myPrivateKey: stranger.privateKey }] },
  { name: 'one bit of ct flipped', change: async (seal, { hub }) => [{ ...seal, ct: flipFirstBit(seal.ct) }, { myPrivateKey: hub.privateKey }] },
  { name: 'one bit of iv flipped', change: async (seal, { hub }) => [{ ...seal, iv: flipFirstBit(seal.iv) }, { myPrivateKey: hub.privateKey }] },
  { name: 'a relay that swapped epk for its own key', change: async (seal, { hub, stranger }) => [{ ...seal, epk: stranger.b64 }, { myPrivateKey: hub.privateKey }] },
  { name: 'a different salt than the sender used', change: async (seal, { hub }) => [seal, { myPrivateKey: hub.privateKey, salt: 'other' }] },
  { name: 'a different info label than the sender used', change: async (seal, { hub }) => [seal, { myPrivateKey: hub.privateKey, info: 'other' }] },
];

for (const c of OPEN_FAILURES) {
  test(`open throws for ${c.name}`, async () => {
    const keys = { me: await device(), hub: await device(), stranger: await device() };
    const seal = await sealed(keys.me, keys.hub, 'secret note');
    const [changed, options] = await c.change(seal, keys);
    await assert.rejects(relay.open(changed, options));
  });
}

test('a salt given as text is the same as its UTF-8 bytes, and binds both ends', async () => {
  const [me, hub] = [await device(), await device()];
  const seal = await sealed(me, hub, 'bound', { salt: 'pairing-Ω' });
  const salt = new TextEncoder().encode('pairing-Ω');
  assert.equal(await relay.open(seal, { myPrivateKey: hub.privateKey, salt }), 'bound');
  await assert.rejects(relay.open(seal, { myPrivateKey: hub.privateKey }));
});

const MALFORMED_SEALS = [
  { name: 'alg AES-CBC', seal: (s) => ({ ...s, alg: 'AES-CBC' }), error: 'relay/crypto: not an AES-GCM seal' },
  { name: 'an empty iv', seal: (s) => ({ ...s, iv: '' }), error: 'relay/crypto: not an AES-GCM seal' },
  { name: 'no ct', seal: ({ ct, ...s }) => s, error: 'relay/crypto: not an AES-GCM seal' },
  { name: 'a string', seal: () => 'AES-GCM', error: 'relay/crypto: not an AES-GCM seal' },
  { name: 'null', seal: () => null, error: 'relay/crypto: not an AES-GCM seal' },
  { name: 'no epk and no peer key', seal: ({ epk, ...s }) => s, error: 'relay/crypto: no peer public key to open with' },
];

for (const c of MALFORMED_SEALS) {
  test(`open refuses a seal with ${c.name}`, async () => {
    const [me, hub] = [await device(), await device()];
    const seal = c.seal(await sealed(me, hub, 'x'));
    await assert.rejects(relay.open(seal, { myPrivateKey: hub.privateKey }), { message: c.error });
  });
}

test('a key pair exported and imported again derives the same shared key with a peer', async () => {
  const [me, hub] = [await device(), await device()];
  const stored = await relay.exportKeyPair(me);
  assert.deepEqual(
    { kty: stored.publicJwk.kty, crv: stored.publicJwk.crv, ext: stored.publicJwk.ext, ops: stored.publicJwk.key_ops, d: 'd' in stored.publicJwk },
    { kty: 'EC', crv: 'P-256', ext: true, ops: [], d: false },
  );
  assert.deepEqual(stored.privateJwk.key_ops.slice().sort(), ['deriveBits', 'deriveKey']);
  const restored = await relay.importKeyPair(JSON.parse(JSON.stringify(stored)));
  assert.equal(await relay.exportPublicKey(restored.publicKey), me.b64);
  // A seal made by the restored key opens with the original's public key, and back.
  const seal = await relay.seal('same key', { myPrivateKey: restored.privateKey, myPublicKeyB64: me.b64, theirPublicKey: hub.publicKey });
  assert.equal(await relay.open(seal, { myPrivateKey: hub.privateKey, theirPublicKey: me.publicKey }), 'same key');
  const back = await sealed(hub, me, 'and back');
  assert.equal(await relay.open(back, { myPrivateKey: restored.privateKey }), 'and back');
});

test('without crypto.subtle every key operation says so', async (t) => {
  const original = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
  Object.defineProperty(globalThis, 'crypto', { value: { getRandomValues: (b) => b }, configurable: true });
  t.after(() => Object.defineProperty(globalThis, 'crypto', original));
  const message = 'relay/crypto: crypto.subtle is unavailable in this runtime';
  const operations = [
    () => relay.generateDeviceKeyPair(),
    () => relay.importPublicKey('AAAA'),
    () => relay.open({ alg: 'AES-GCM', iv: 'AAAA', ct: 'AAAA', epk: 'AAAA' }, {}),
    () => relay.seal('x', {}),
  ];
  for (const run of operations) await assert.rejects(async () => run(), { message });
});

// RFC 4648, section 10.
const BASE64 = [['', ''], ['f', 'Zg=='], ['fo', 'Zm8='], ['foo', 'Zm9v'], ['foob', 'Zm9vYg=='], ['fooba', 'Zm9vYmE='], ['foobar', 'Zm9vYmFy']];

for (const [text, b64] of BASE64) {
  test(`base64 of "${text}" is "${b64}" and decodes back`, () => {
    const bytes = new TextEncoder().encode(text);
    assert.equal(relay.bytesToB64(bytes), b64);
    assert.deepEqual(relay.b64ToBytes(b64), bytes);
  });
}

const FORGIVING = [
  { name: 'missing padding', input: 'Zm9vYg', want: 'foob' },
  { name: 'whitespace', input: ' Zm9v\nYmFy\t', want: 'foobar' },
];

for (const c of FORGIVING) {
  test(`base64 decoding tolerates ${c.name}`, () => {
    assert.equal(new TextDecoder().decode(relay.b64ToBytes(c.input)), c.want);
  });
}

test('base64 decoding throws on the URL-safe alphabet and other characters', () => {
  for (const bad of ['Zm9v*', 'a-_b', 'Z']) assert.throws(() => relay.b64ToBytes(bad), bad);
});

// RFC 4648's base32 vectors (section 10) use the alphabet A-Z 2-7; the same five-bit
// groups written in Crockford's alphabet are what a pairing secret must read.
const RFC_BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const toCrockford = (text) => [...text].map((ch) => '0123456789ABCDEFGHJKMNPQRSTVWXYZ'[RFC_BASE32.indexOf(ch)]).join('');
const BASE32 = [['f', 'MY'], ['fo', 'MZXQ'], ['foo', 'MZXW6'], ['foob', 'MZXW6YQ'], ['fooba', 'MZXW6YTB'], ['foobar', 'MZXW6YTBOI']];

for (const [text, rfc] of BASE32) {
  test(`a pairing secret drawn as the bytes of "${text}" reads ${toCrockford(rfc)}`, (t) => {
    const bytes = new TextEncoder().encode(text);
    t.mock.method(globalThis.crypto, 'getRandomValues', (out) => { out.set(bytes); return out; });
    const minted = relay.createPairingCode({ accountId: 'sub_1', secretBytes: bytes.length });
    assert.equal(minted.secret, toCrockford(rfc));
  });
}

test('a minted code is four groups of four symbols; its secret is the code without dashes', () => {
  const minted = relay.createPairingCode({ accountId: 'sub_abc', now: 1000 });
  assert.match(minted.code, /^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){3}$/);
  assert.equal(minted.code.length, 19);
  assert.equal(minted.secret, minted.code.replaceAll('-', ''));
  assert.equal(minted.expiresAt, 1000 + 300000);
  assert.deepEqual(minted.payload, { v: 1, accountId: 'sub_abc', secret: minted.secret, hubPublicKeyB64: null, expiresAt: 301000 });
  assert.notEqual(relay.createPairingCode({ accountId: 'sub_abc' }).secret, minted.secret);
});

test('a code of another length keeps a short last group, and the hub key and lifetime are carried', () => {
  const minted = relay.createPairingCode({ accountId: 'a', hubPublicKeyB64: 'KEY', ttlMs: 5, now: 10, secretBytes: 6 });
  assert.match(minted.code, /^\w{4}-\w{4}-\w{2}$/);
  assert.equal(minted.payload.hubPublicKeyB64, 'KEY');
  assert.equal(minted.expiresAt, 15);
});

test('minting a code without an account id throws', () => {
  assert.throws(() => relay.createPairingCode({}), { message: 'createPairingCode requires an accountId' });
});

const REDEEM = [
  { name: 'upper case without separators', input: 'ABCD1234EFGH5678', want: { ok: true, secret: 'ABCD1234EFGH5678' } },
  { name: 'lower case with spaces and dashes anywhere', input: ' ab-cd 12 34-efgh56  78- ', want: { ok: true, secret: 'ABCD1234EFGH5678' } },
  { name: 'confusable letters dropped, not read as digits', input: 'ABCD-1234-EFGH-5678-ILOU', want: { ok: true, secret: 'ABCD1234EFGH5678' } },
  { name: 'only dashes, spaces and I, L, O, U', input: '-- I l O u --', want: { ok: false, error: 'empty pairing code' } },
  { name: 'nothing at all', input: undefined, want: { ok: false, error: 'empty pairing code' } },
  { name: 'a payload at its expiry', input: { secret: 'S3CR', accountId: 'acct', hubPublicKeyB64: 'HUB', expiresAt: 5000 }, now: 5000, want: { ok: true, secret: 'S3CR', accountId: 'acct', hubPublicKeyB64: 'HUB' } },
  { name: 'a payload one millisecond late', input: { secret: 'S3CR', expiresAt: 5000 }, now: 5001, want: { ok: false, error: 'pairing code expired' } },
  { name: 'a payload without expiry', input: { secret: 'S3CR' }, now: 9e15, want: { ok: true, secret: 'S3CR', accountId: null, hubPublicKeyB64: null } },
  { name: 'a payload with an empty secret', input: { secret: '', expiresAt: 1 }, now: 0, want: { ok: false, error: 'empty pairing code' } },
];

for (const c of REDEEM) {
  test(`redeeming ${c.name}`, () => {
    const got = relay.redeemPairingCode(c.input, { now: c.now ?? 0 });
    const { salt, ...rest } = got;
    assert.deepEqual(rest, got.ok ? { accountId: null, hubPublicKeyB64: null, ...c.want } : c.want);
    if (!got.ok) return;
    const saltText = new TextDecoder().decode(salt);
    assert.equal(saltText.length, 12 + got.secret.length);
    assert.ok(saltText.endsWith(got.secret));
  });
}

test('a typed code carries no expiry on the client, and two secrets give two salts', () => {
  const a = relay.redeemPairingCode('AAAA-AAAA-AAAA-AAAA', { now: Number.MAX_SAFE_INTEGER });
  const b = relay.redeemPairingCode('AAAA-AAAA-AAAA-AAAB');
  assert.equal(a.ok, true);
  assert.notDeepEqual(a.salt, b.salt);
  assert.deepEqual(a.salt.slice(0, 12), b.salt.slice(0, 12));
});
