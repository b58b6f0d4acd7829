// Password hashing: scrypt with a random salt per password, compared in
// constant time.
import { randomBytes, scrypt, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';

const scryptAsync = promisify(scrypt);
const PARAMS = Object.freeze({ N: 16384, r: 8, p: 1 });
const KEY_BYTES = 32;
export const MIN_PASSWORD = 8;
// scrypt's cost grows with the input; nobody types more than this.
export const MAX_PASSWORD = 1024;

// → "scrypt$N$r$p$salt$hash" (salt and hash in base64url).
export async function hashPassword(password) {
  const salt = randomBytes(16);
  const hash = await scryptAsync(password, salt, KEY_BYTES, PARAMS);
  return ['scrypt', PARAMS.N, PARAMS.r, PARAMS.p, salt.toString('base64url'), hash.toString('base64url')].join('$');
}

// A null `stored` (no such account) still costs one full scrypt, so the
// answer's timing does not tell which addresses have accounts.
export async function passwordMatches(stored, password) {
  const [kind, N, r, p, salt, hash] = String(stored ?? DUMMY).split('$');
  if (kind !== 'scrypt') return false;
  const expected = Buffer.from(hash, 'base64url');
  const actual = await scryptAsync(password, Buffer.from(salt, 'base64url'), expected.length, { N: Number(N), r: Number(r), p: Number(p) });
  return stored !== null && stored !== undefined && timingSafeEqual(expected, actual);
}

const DUMMY = `scrypt$${PARAMS.N}$${PARAMS.r}$${PARAMS.p}$${Buffer.alloc(16).toString('base64url')}$${Buffer.alloc(KEY_BYTES).toString('base64url')}`;

export function passwordProblem(password) {
  if (typeof password !== 'string' || password.length < MIN_PASSWORD) return `The password needs at least ${MIN_PASSWORD} characters.`;
  if (password.length > MAX_PASSWORD) return `The password can have at most ${MAX_PASSWORD} characters.`;
  return null;
}
