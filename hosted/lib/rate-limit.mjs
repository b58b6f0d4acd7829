// A sliding-window limiter: at most `limit` events per key within `windowMs`.
// Kept in memory: a restart forgives everyone, which a stand-in can afford.

// → { take(key) }: { ok: true } or { ok: false, retryAfterSeconds }.
export function createRateLimiter({ limit, windowMs, now = Date.now }) {
  const seen = new Map();
  function take(key) {
    const at = now();
    const recent = (seen.get(key) ?? []).filter((t) => at - t < windowMs);
    if (recent.length >= limit) {
      seen.set(key, recent);
      return { ok: false, retryAfterSeconds: Math.max(1, Math.ceil((recent[0] + windowMs - at) / 1000)) };
    }
    recent.push(at);
    seen.set(key, recent);
    if (seen.size > 10_000) forgetIdle(at);
    return { ok: true };
  }
  function forgetIdle(at) {
    for (const [key, times] of seen) if (times.every((t) => at - t >= windowMs)) seen.delete(key);
  }
  return { take };
}
