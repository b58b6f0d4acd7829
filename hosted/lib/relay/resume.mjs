// Decides what a reconnecting device is owed, from what the account's ring
// still holds. Continuity is proven only when every frame after the cursor is
// still kept: the cursor is no older than the frame just before the oldest
// kept one, and no newer than the newest id issued. A cursor from another
// relay lifetime fails one of the two, because each lifetime starts its ids
// above anything the one before could have reached (see `epochStartId`).
import { isAddressedTo } from './frames.mjs';

// window: { oldestId (null when nothing is kept), newestId, frames (kept frames
// with id above the cursor, in id order) }.
// → { kind: 'live' } | { kind: 'gap', newestId } | { kind: 'replay', frames },
// each with `upTo`: live frames at or below it are already covered.
export function planResume(cursor, deviceId, window) {
  if (cursor === 0) return { kind: 'live', upTo: 0 };
  const { oldestId, newestId, frames } = window;
  const lost = cursor > newestId || (oldestId === null ? cursor !== newestId : cursor < oldestId - 1);
  if (lost) return { kind: 'gap', newestId, upTo: newestId };
  return { kind: 'replay', frames: frames.filter((f) => f.id > cursor && isAddressedTo(f, deviceId)), upTo: newestId };
}

// Ids are integers that start, for each relay lifetime, at the start time in
// microseconds: a lifetime that issued fewer than a thousand frames per
// millisecond it ran can never reach the next lifetime's ids.
export function epochStartId(nowMs = Date.now()) {
  return Math.floor(nowMs) * 1000;
}
