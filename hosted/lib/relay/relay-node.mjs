// One relay process's share of the accounts: the devices connected here, and
// the routing of account events (kept data frames, presence) to them. The
// backend keeps the frames and the presence and carries events to every node;
// this file holds the joining, resume and routing rules once for both.
import { outbound } from './frames.mjs';
import { planResume } from './resume.mjs';

export const REPLACED = Object.freeze({ code: 4000, reason: 'Replaced by a newer connection of this device.' });
export const DEVICE_CAP_REASON = (cap) => `This account already has ${cap} devices connected.`;

// conn: { accountId, deviceId, connId, pubKey, deliver(frame), evict(code, reason) };
// the node adds `pending` (frames held during the replay) and `upTo` (the
// highest data id the device has been given).
export function createRelayNode({ backend, limits }) {
  const accounts = new Map(); // accountId → { devices: Map(deviceId → conn), ready }

  function entryOf(conn) {
    return { connId: conn.connId, pubKey: conn.pubKey, seen: Date.now() };
  }

  function localAccount(accountId) {
    let local = accounts.get(accountId);
    if (!local) {
      local = { devices: new Map(), joining: 0, ready: null };
      local.ready = backend.watch(accountId, (event) => route(local, event));
      accounts.set(accountId, local);
    }
    return local;
  }

  // While a device is still catching up, live frames wait behind its replay.
  // A data frame at or below what the device already has is dropped: a
  // shared store's announcement can trail the ring read that replayed it.
  function hand(conn, frame, id = null) {
    if (conn.pending) return conn.pending.push({ frame, id });
    if (id !== null) {
      if (id <= conn.upTo) return undefined;
      conn.upTo = id;
    }
    return conn.deliver(frame);
  }

  function others(local, deviceId) {
    return [...local.devices.values()].filter((conn) => conn.deviceId !== deviceId);
  }

  function route(local, event) {
    switch (event.kind) {
      case 'data': {
        const targets = event.to === null ? others(local, event.from) : [local.devices.get(event.to)].filter(Boolean);
        for (const conn of targets) hand(conn, outbound.data(event), event.id);
        return;
      }
      case 'peer':
        for (const conn of others(local, event.from)) hand(conn, outbound.peer(event.from, event.pubKey));
        return;
      case 'left':
        for (const conn of others(local, event.from)) hand(conn, outbound.left(event.from));
        return;
      case 'claim': {
        const holder = local.devices.get(event.deviceId);
        if (holder && holder.connId !== event.connId) drop(local, holder);
        return;
      }
    }
  }

  function drop(local, conn) {
    local.devices.delete(conn.deviceId);
    conn.evict(REPLACED.code, REPLACED.reason);
  }

  // → { ok: true } once the device has its roster, its missed frames (or a
  // gap) and is live; { ok: false, code, reason } when it may not join.
  async function attach(conn, cursor) {
    const local = localAccount(conn.accountId);
    local.joining += 1;
    try {
      return await join(local, conn, cursor);
    } finally {
      local.joining -= 1;
      release(local, conn.accountId);
    }
  }

  async function join(local, conn, cursor) {
    const { accountId, deviceId } = conn;
    await local.ready;
    if (!(await backend.join(accountId, deviceId, entryOf(conn)))) {
      return { ok: false, code: 1008, reason: DEVICE_CAP_REASON(limits.devicesPerAccount) };
    }
    const earlier = local.devices.get(deviceId);
    if (earlier) drop(local, earlier);
    conn.pending = [];
    local.devices.set(deviceId, conn);
    await backend.publish(accountId, { kind: 'claim', deviceId, connId: conn.connId });
    const present = await backend.present(accountId);
    conn.deliver(outbound.roster(present.filter((p) => p.deviceId !== deviceId && p.pubKey).map(({ deviceId: id, pubKey }) => ({ deviceId: id, pubKey }))));
    const plan = planResume(cursor, deviceId, cursor === 0 ? null : await backend.since(accountId, cursor));
    if (plan.kind === 'gap') conn.deliver(outbound.gap(plan.newestId));
    if (plan.kind === 'replay') for (const frame of plan.frames) conn.deliver(outbound.data(frame));
    const waiting = conn.pending;
    conn.pending = null;
    conn.upTo = plan.upTo;
    for (const { frame, id } of waiting) hand(conn, frame, id);
    return { ok: true };
  }

  async function hello(conn, pubKey) {
    conn.pubKey = pubKey;
    if (await backend.claimEntry(conn.accountId, conn.deviceId, conn.connId, entryOf(conn))) {
      await backend.publish(conn.accountId, { kind: 'peer', from: conn.deviceId, pubKey });
    }
  }

  function send(conn, to, seal) {
    return backend.append(conn.accountId, { from: conn.deviceId, to, seal });
  }

  async function detach(conn) {
    const local = accounts.get(conn.accountId);
    if (local?.devices.get(conn.deviceId) === conn) local.devices.delete(conn.deviceId);
    if (local) release(local, conn.accountId);
    if (await backend.claimEntry(conn.accountId, conn.deviceId, conn.connId, null)) {
      await backend.publish(conn.accountId, { kind: 'left', from: conn.deviceId });
    }
  }

  function release(local, accountId) {
    if (local.devices.size > 0 || local.joining > 0 || accounts.get(accountId) !== local) return;
    accounts.delete(accountId);
    backend.unwatch(accountId).catch(() => {});
  }

  // Shared presence only: keep this node's devices fresh, and say "left" for
  // devices whose node stopped refreshing them (it died without a word).
  async function refreshPresence() {
    for (const [accountId, local] of accounts) {
      for (const conn of local.devices.values()) await backend.claimEntry(accountId, conn.deviceId, conn.connId, entryOf(conn));
      for (const deviceId of await backend.sweep(accountId)) await backend.publish(accountId, { kind: 'left', from: deviceId });
    }
  }

  return { attach, hello, send, detach, refreshPresence };
}
