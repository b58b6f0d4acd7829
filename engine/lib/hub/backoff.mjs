// How long the hub waits before dialling the relay again after a drop:
// quick at first (a relay restart is usually short), then doubling, so a
// relay that is down for long is not hammered.
export const FIRST_RETRY_MS = 250;
export const LONGEST_RETRY_MS = 15_000;

export function reconnectDelay(attempt) {
  return Math.min(LONGEST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.max(0, attempt));
}
