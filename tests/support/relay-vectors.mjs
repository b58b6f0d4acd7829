// The relay cryptography against public test vectors, written once for both runtimes:
// node:test runs each check in Node, and the browser suite runs the very same checks
// inside Chromium. Only Web Crypto and atob are used here, no Node module.

const PROBE_IV = new Uint8Array(12).fill(7);
const PROBE = new TextEncoder().encode('a probe that both keys encrypt');

export function relayVectorChecks({ hkdf, gcm, ecdh }) {
  return [
    ...hkdf.cases.map((c) => ({ name: `HKDF-SHA-256: ${c.name}`, run: (relay) => checkHkdf(relay, c) })),
    ...gcm.cases.map((c) => ({ name: `AES-256-GCM: ${c.name}`, run: (relay) => checkGcm(relay, c) })),
    ...ecdh.cases.map((c) => ({
      name: `ECDH P-256 (Wycheproof tcId ${c.tcId}, ${c.result}): ${c.comment}`,
      run: (relay) => (c.result === 'valid' ? checkAgreement(relay, c) : checkRejected(relay, c)),
    })),
  ];
}

// The frame key is the first 32 bytes of the HKDF output; it cannot be exported, so it
// is compared with a key made from those bytes by what both encrypt.
async function checkHkdf(relay, c) {
  const ours = await relay.deriveFrameKey(hex(c.ikm), { salt: hex(c.salt), info: hex(c.info) });
  const reference = await rawAesKey(hex(c.okm).slice(0, 32));
  await sameKey(relay, ours, reference);
}

async function checkGcm(relay, c) {
  const key = await rawAesKey(hex(c.key));
  const sealed = await relay.encryptFrame(key, hex(c.iv), hex(c.plaintext));
  expectEqual(toHex(sealed), c.ciphertext + c.tag, 'ciphertext and tag');
  const opened = await relay.decryptFrame(key, hex(c.iv), hex(c.ciphertext + c.tag));
  expectEqual(toHex(opened), c.plaintext, 'plaintext');
  const tampered = hex(c.ciphertext + c.tag);
  tampered[tampered.length - 1] ^= 1;
  await expectRejects(() => relay.decryptFrame(key, hex(c.iv), tampered), 'a tampered tag');
}

async function checkAgreement(relay, c) {
  const { kty, crv, x, y } = c.private;
  const pair = await relay.importKeyPair({ publicJwk: { kty, crv, x, y }, privateJwk: c.private });
  expectEqual(await relay.exportPublicKey(pair.publicKey), wireForm({ x, y }), 'own public key in wire form');
  const peer = await relay.importPublicKey(wireForm(c.public));
  const ours = await relay.deriveSharedKey(pair.privateKey, peer, { info: 'vector check' });
  const reference = await relay.deriveFrameKey(hex(c.shared), { info: 'vector check' });
  await sameKey(relay, ours, reference);
}

// On the wire a peer key is a bare point with no curve name, so a key for another
// curve arrives as a point that must not import as P-256.
async function checkRejected(relay, c) {
  await expectRejects(() => relay.importPublicKey(wireForm(c.public)), 'an invalid public key');
}

export function wireForm({ x, y }) {
  const bytes = Uint8Array.from([4, ...b64url(x), ...b64url(y)]);
  return btoa(String.fromCharCode(...bytes));
}

async function sameKey(relay, ours, reference) {
  const a = await relay.encryptFrame(ours, PROBE_IV, PROBE);
  const b = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: PROBE_IV }, reference, PROBE));
  expectEqual(toHex(a), toHex(b), 'what the derived key encrypts');
}

function rawAesKey(bytes) {
  return crypto.subtle.importKey('raw', bytes, 'AES-GCM', false, ['encrypt', 'decrypt']);
}

async function expectRejects(run, what) {
  let failed = false;
  try {
    await run();
  } catch {
    failed = true;
  }
  if (!failed) throw new Error(`${what} was accepted`);
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) throw new Error(`${what}: got ${actual}, want ${expected}`);
}

function hex(text) {
  return Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

function toHex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function b64url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}
