// What one relay allows. Tests shrink these to reach the edges quickly.
export const DEFAULT_RELAY_LIMITS = Object.freeze({
  maxFrameBytes: 1024 * 1024, // larger messages close the socket with 1009
  ringFrames: 1000, // data frames kept per account for resume
  ringBytes: 8 * 1024 * 1024, // and at most this many bytes of them
  framesPerSecond: 50, // sustained rate one connection may send
  frameBurst: 100, // frames one connection may send back to back
  devicesPerAccount: 16, // connected devices one account may have at once
  pingIntervalMs: 30_000, // idle sockets are pinged this often; no pong by the next ping drops them
  presenceTtlMs: 30_000, // shared backend: a device entry not refreshed for this long counts as gone
});

// Unknown names are a programming fault, not a setting to ignore.
export function resolveLimits(overrides = {}) {
  for (const [name, value] of Object.entries(overrides ?? {})) {
    if (!Object.hasOwn(DEFAULT_RELAY_LIMITS, name)) throw new Error(`unknown relay limit: ${name}`);
    if (!Number.isFinite(value) || value <= 0) throw new Error(`relay limit ${name} must be a positive number`);
  }
  return Object.freeze({ ...DEFAULT_RELAY_LIMITS, ...overrides });
}
