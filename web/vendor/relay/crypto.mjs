// End-to-end frame cryptography of the relay. Everything secret lives on the user's
// own devices: the relay forwards seals it cannot read. Only the standard Web Crypto
// interface, TextEncoder/TextDecoder and btoa/atob are used, so the same file runs in
// every browser and in Node as the hub.

// Both labels take part in every derivation; a device and its hub must agree on them.
const RELAY_INFO_LABEL = 'kelvra-relay-v1';
const PAIRING_SALT_PREFIX = 'kelvra-pair:';

const CURVE = Object.freeze({ name: 'ECDH', namedCurve: 'P-256' });
const FRAME_CIPHER = 'AES-GCM';
const IV_BYTES = 12;
const DERIVE_USAGES = Object.freeze(['deriveKey', 'deriveBits']);
const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const PAIRING_TTL_MS = 300000;
const PAIRING_SECRET_BYTES = 10;
// btoa takes a binary string; building it in slices keeps a 64 KB frame off the
// argument-count limit of String.fromCharCode.
const B64_SLICE = 0x8000;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export function bytesToB64(bytes) {
  const view = asView(bytes);
  let binary = '';
  for (let i = 0; i < view.length; i += B64_SLICE) {
    binary += String.fromCharCode.apply(null, view.subarray(i, i + B64_SLICE));
  }
  return btoa(binary);
}

export function b64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function generateDeviceKeyPair() {
  return subtle().generateKey(CURVE, true, [...DERIVE_USAGES]);
}

export async function exportPublicKey(publicKey) {
  return bytesToB64(new Uint8Array(await subtle().exportKey('raw', publicKey)));
}

export function importPublicKey(b64) {
  return subtle().importKey('raw', b64ToBytes(b64), CURVE, true, []);
}

export async function exportKeyPair({ publicKey, privateKey }) {
  const crypto = subtle();
  const [publicJwk, privateJwk] = await Promise.all([
    crypto.exportKey('jwk', publicKey),
    crypto.exportKey('jwk', privateKey),
  ]);
  return { publicJwk, privateJwk };
}

export async function importKeyPair({ publicJwk, privateJwk }) {
  const crypto = subtle();
  const [publicKey, privateKey] = await Promise.all([
    crypto.importKey('jwk', publicJwk, CURVE, true, []),
    crypto.importKey('jwk', privateJwk, CURVE, true, [...DERIVE_USAGES]),
  ]);
  return { publicKey, privateKey };
}

export async function deriveSharedKey(myPrivateKey, theirPublicKey, { salt, info } = {}) {
  const secret = await subtle().deriveBits({ name: 'ECDH', public: theirPublicKey }, myPrivateKey, 256);
  return deriveFrameKey(new Uint8Array(secret), { salt, info });
}

// The HKDF step alone, from the raw ECDH secret to the frame key.
export async function deriveFrameKey(secret, { salt, info } = {}) {
  const crypto = subtle();
  const material = await crypto.importKey('raw', asView(secret), 'HKDF', false, ['deriveKey']);
  return crypto.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: textOrBytes(salt, ''), info: textOrBytes(info, RELAY_INFO_LABEL) },
    material,
    { name: FRAME_CIPHER, length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

// AES-GCM with a 128-bit tag and no additional data; the tag rides at the end of the result.
export async function encryptFrame(key, iv, bytes) {
  return new Uint8Array(await subtle().encrypt({ name: FRAME_CIPHER, iv, tagLength: 128 }, key, bytes));
}

export async function decryptFrame(key, iv, sealed) {
  return new Uint8Array(await subtle().decrypt({ name: FRAME_CIPHER, iv, tagLength: 128 }, key, sealed));
}

export async function seal(plaintext, { myPrivateKey, myPublicKeyB64, theirPublicKey, salt, info } = {}) {
  const key = await deriveSharedKey(myPrivateKey, theirPublicKey, { salt, info });
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const bytes = typeof plaintext === 'string' ? encoder.encode(plaintext) : asView(plaintext).slice();
  const ct = await encryptFrame(key, iv, bytes);
  return { alg: FRAME_CIPHER, iv: bytesToB64(iv), ct: bytesToB64(ct), epk: myPublicKeyB64 };
}

export async function open(sealed, { myPrivateKey, theirPublicKey, salt, info, asString = true } = {}) {
  subtle();
  if (!isSealShape(sealed)) throw new Error('relay/crypto: not an AES-GCM seal');
  const peerKey = theirPublicKey ?? (isFilled(sealed.epk) ? await importPublicKey(sealed.epk) : null);
  if (!peerKey) throw new Error('relay/crypto: no peer public key to open with');
  const key = await deriveSharedKey(myPrivateKey, peerKey, { salt, info });
  const bytes = await decryptFrame(key, b64ToBytes(sealed.iv), b64ToBytes(sealed.ct));
  return asString ? decoder.decode(bytes) : bytes;
}

export function createPairingCode({
  accountId, hubPublicKeyB64 = null, ttlMs = PAIRING_TTL_MS, now = Date.now(), secretBytes = PAIRING_SECRET_BYTES,
} = {}) {
  if (!accountId) throw new Error('createPairingCode requires an accountId');
  const secret = crockfordBase32(globalThis.crypto.getRandomValues(new Uint8Array(secretBytes)));
  const code = secret.match(/.{1,4}/g).join('-');
  const expiresAt = now + ttlMs;
  return { code, secret, expiresAt, payload: { v: 1, accountId, secret, hubPublicKeyB64, expiresAt } };
}

export function redeemPairingCode(codeOrPayload, { now = Date.now() } = {}) {
  const given = readPairingInput(codeOrPayload);
  if (!given.secret) return { ok: false, error: 'empty pairing code' };
  if (given.expiresAt != null && now > given.expiresAt) return { ok: false, error: 'pairing code expired' };
  return {
    ok: true,
    secret: given.secret,
    salt: encoder.encode(PAIRING_SALT_PREFIX + given.secret),
    accountId: given.accountId,
    hubPublicKeyB64: given.hubPublicKeyB64,
  };
}

function readPairingInput(codeOrPayload) {
  if (codeOrPayload && typeof codeOrPayload === 'object') {
    const { secret = null, accountId = null, hubPublicKeyB64 = null, expiresAt = null } = codeOrPayload;
    return { secret, accountId, hubPublicKeyB64, expiresAt };
  }
  // I, L, O and U are dropped rather than read as digits: a code is retyped, never guessed at.
  const secret = String(codeOrPayload ?? '').toUpperCase().replace(/[^0-9A-HJKMNP-TV-Z]/g, '');
  return { secret, accountId: null, hubPublicKeyB64: null, expiresAt: null };
}

// Most significant bits first, five at a time; a short last group is padded with zeros.
// Pairing codes and device ids share it.
export function crockfordBase32(bytes) {
  let out = '';
  let value = 0;
  let bits = 0;
  for (const byte of bytes) {
    value = ((value << 8) | byte) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += CROCKFORD[(value >> bits) & 31];
    }
  }
  if (bits > 0) out += CROCKFORD[(value << (5 - bits)) & 31];
  return out;
}

function subtle() {
  const crypto = globalThis.crypto?.subtle;
  if (!crypto) throw new Error('relay/crypto: crypto.subtle is unavailable in this runtime');
  return crypto;
}

function isSealShape(sealed) {
  return Boolean(sealed) && typeof sealed === 'object' && sealed.alg === FRAME_CIPHER && isFilled(sealed.iv) && isFilled(sealed.ct);
}

function isFilled(text) {
  return typeof text === 'string' && text.length > 0;
}

function textOrBytes(value, fallback) {
  return typeof (value ?? fallback) === 'string' ? encoder.encode(value ?? fallback) : asView(value);
}

// Anything else would read as zero bytes and seal nothing without a word.
function asView(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes instanceof ArrayBuffer || Array.isArray(bytes)) return new Uint8Array(bytes);
  throw new TypeError('relay/crypto: expected text or bytes');
}
