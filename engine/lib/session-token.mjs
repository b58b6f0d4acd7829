// The per-start session token that guards every data route.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';

// 256 bits, base64url: letters, digits, "-" and "_" only, so it can sit in an
// address and a meta element without encoding.
export function mintToken() {
  return randomBytes(32).toString('base64url');
}

// Constant time whatever the length of the guess: both sides are hashed to the
// same size before the comparison.
export function tokenMatches(expected, offered) {
  if (typeof offered !== 'string' || offered === '') return false;
  return timingSafeEqual(digest(expected), digest(offered));
}

function digest(text) {
  return createHash('sha256').update(text).digest();
}
