// The single-process store: each account's ring of data frames, its present
// devices, and an in-process bus. Everything happens in one turn of the event
// loop, so a frame is kept and handed on with nothing in between.
import { epochStartId } from './resume.mjs';

export function createMemoryBackend(limits) {
  const startId = epochStartId();
  const accounts = new Map();
  const watchers = new Map();

  function account(accountId) {
    let state = accounts.get(accountId);
    if (!state) {
      state = { newestId: startId, frames: [], bytes: 0, presence: new Map() };
      accounts.set(accountId, state);
    }
    return state;
  }

  function publish(accountId, event) {
    watchers.get(accountId)?.(event);
  }

  return {
    presenceTtlMs: null,
    async watch(accountId, onEvent) {
      watchers.set(accountId, onEvent);
    },
    async unwatch(accountId) {
      watchers.delete(accountId);
    },
    async publish(accountId, event) {
      publish(accountId, event);
    },
    async append(accountId, { from, to, seal }) {
      const state = account(accountId);
      const frame = { id: state.newestId + 1, from, to, seal, size: Buffer.byteLength(JSON.stringify(seal)) };
      state.newestId = frame.id;
      state.frames.push(frame);
      state.bytes += frame.size;
      while (state.frames.length > 1 && (state.frames.length > limits.ringFrames || state.bytes > limits.ringBytes)) {
        state.bytes -= state.frames.shift().size;
      }
      publish(accountId, { kind: 'data', id: frame.id, from, to, seal });
      return frame.id;
    },
    async since(accountId, cursor) {
      const { frames, newestId } = account(accountId);
      return { oldestId: frames[0]?.id ?? null, newestId, frames: frames.filter((f) => f.id > cursor) };
    },
    // → false when the account already has its share of other devices.
    async join(accountId, deviceId, entry) {
      const { presence } = account(accountId);
      const others = presence.size - (presence.has(deviceId) ? 1 : 0);
      if (others >= limits.devicesPerAccount) return false;
      presence.set(deviceId, entry);
      return true;
    },
    // Changes or removes (entry null) a device's entry only while `connId`
    // still holds it, so a replaced connection cannot undo its successor.
    async claimEntry(accountId, deviceId, connId, entry) {
      const { presence } = account(accountId);
      if (presence.get(deviceId)?.connId !== connId) return false;
      if (entry) presence.set(deviceId, entry);
      else presence.delete(deviceId);
      return true;
    },
    async present(accountId) {
      return [...account(accountId).presence].map(([deviceId, entry]) => ({ deviceId, ...entry }));
    },
    async sweep() {
      return [];
    },
    async close() {
      watchers.clear();
    },
  };
}
