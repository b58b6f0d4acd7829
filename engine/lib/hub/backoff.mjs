// How long the hub waits before dialling the relay again after a drop:
// quick at first (a relay restart is usually short), then doubling, so a
// relay that is down for long is not hammered. The count starts over only
// after a connection has held for a while: one that opens and drops at
// once (another process under the same hub identity taking the slot back)
// must not be redialled at the quickest pace forever.
export const FIRST_RETRY_MS = 250;
export const LONGEST_RETRY_MS = 15_000;
export const STABLE_AFTER_MS = 30_000;

export function reconnectDelay(attempt) {
  return Math.min(LONGEST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.max(0, attempt));
}

// The attempt count to use after a drop, given how long the dropped
// connection was up (null when it never opened).
export function attemptsAfterDrop(attempt, upForMs) {
  return upForMs !== null && upForMs >= STABLE_AFTER_MS ? 0 : attempt;
}
