// A per-connection rate: `burst` frames at once, refilled at `perSecond`.
export function createTokenBucket({ perSecond, burst, now = () => performance.now() }) {
  let tokens = burst;
  let last = now();
  return function take() {
    const at = now();
    tokens = Math.min(burst, tokens + ((at - last) / 1000) * perSecond);
    last = at;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
  };
}
