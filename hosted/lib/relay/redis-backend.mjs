// The shared store: relay processes on one Redis serve the same accounts.
// Per account, a counter issues frame ids, a stream keeps the ring (entry id
// "<frame id>-0", so the stream's order is the ids' order), a hash holds the
// present devices, and a channel carries frames and presence to every node.
// Each change that must not interleave with another node's runs as one script.
import { Redis } from 'ioredis';
import { epochStartId } from './resume.mjs';

// Issue the next id, keep the frame, trim the ring to its frame and byte
// bounds (never below the newest frame) and tell every node, all at once:
// two nodes can never keep or announce frames out of id order.
const APPEND = `
redis.call('SET', KEYS[1], ARGV[1], 'NX')
local id = string.format('%d', redis.call('INCR', KEYS[1]))
redis.call('XADD', KEYS[2], id .. '-0', 'f', ARGV[4], 'n', ARGV[5])
local bytes = redis.call('INCRBY', KEYS[3], ARGV[5])
local len = redis.call('XLEN', KEYS[2])
while len > 1 and (len > tonumber(ARGV[2]) or bytes > tonumber(ARGV[3])) do
  local oldest = redis.call('XRANGE', KEYS[2], '-', '+', 'COUNT', 1)[1]
  redis.call('XDEL', KEYS[2], oldest[1])
  bytes = redis.call('DECRBY', KEYS[3], oldest[2][4])
  len = len - 1
end
redis.call('PUBLISH', ARGV[6], '{"id":' .. id .. ',' .. string.sub(ARGV[4], 2))
return id
`;

// The ring as one consistent picture: newest id, oldest kept id, and every
// kept frame after the cursor. A lost counter starts a new lifetime here too.
const SINCE = `
redis.call('SET', KEYS[1], ARGV[1], 'NX')
local newest = redis.call('GET', KEYS[1])
local oldest = redis.call('XRANGE', KEYS[2], '-', '+', 'COUNT', 1)[1]
return {newest, oldest and oldest[1] or false, redis.call('XRANGE', KEYS[2], '(' .. ARGV[2] .. '-0', '+')}
`;

// Admit a device unless the account already has its share of other fresh ones.
const JOIN = `
local all = redis.call('HGETALL', KEYS[1])
local others = 0
for i = 1, #all, 2 do
  if all[i] ~= ARGV[1] and tonumber(ARGV[3]) - cjson.decode(all[i + 1]).seen <= tonumber(ARGV[4]) then
    others = others + 1
  end
end
if others >= tonumber(ARGV[5]) then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return 1
`;

// Change (or, with an empty entry, remove) a device's entry only while the
// given connection still holds it.
const CLAIM = `
local current = redis.call('HGET', KEYS[1], ARGV[1])
if not current or cjson.decode(current).connId ~= ARGV[2] then return 0 end
if ARGV[3] == '' then redis.call('HDEL', KEYS[1], ARGV[1]) else redis.call('HSET', KEYS[1], ARGV[1], ARGV[3]) end
return 1
`;

export function createRedisBackend(url, limits) {
  // Commands fail after a few tries instead of queueing forever while Redis is away.
  const options = { maxRetriesPerRequest: 2 };
  const commands = new Redis(url, options);
  const events = new Redis(url, options);
  // Failures reach the callers through their commands; the connections only report them.
  commands.on('error', () => {});
  events.on('error', () => {});
  commands.defineCommand('relayAppend', { numberOfKeys: 3, lua: APPEND });
  commands.defineCommand('relaySince', { numberOfKeys: 2, lua: SINCE });
  commands.defineCommand('relayJoin', { numberOfKeys: 1, lua: JOIN });
  commands.defineCommand('relayClaim', { numberOfKeys: 1, lua: CLAIM });
  const watchers = new Map(); // channel → handler
  events.on('message', (channel, message) => {
    const onEvent = watchers.get(channel);
    if (onEvent) onEvent(parsedEvent(message));
  });

  const ttl = limits.presenceTtlMs;
  const isFresh = (entry, now) => now - entry.seen <= ttl;

  async function entries(accountId) {
    const all = await commands.hgetall(keys(accountId).presence);
    return Object.entries(all).map(([deviceId, text]) => ({ deviceId, ...JSON.parse(text) }));
  }

  async function claimEntry(accountId, deviceId, connId, entry) {
    return (await commands.relayClaim(keys(accountId).presence, deviceId, connId, entry ? JSON.stringify(entry) : '')) === 1;
  }

  return {
    presenceTtlMs: ttl,
    async watch(accountId, onEvent) {
      const { bus } = keys(accountId);
      watchers.set(bus, onEvent);
      await events.subscribe(bus);
    },
    async unwatch(accountId) {
      const { bus } = keys(accountId);
      watchers.delete(bus);
      await events.unsubscribe(bus);
    },
    async publish(accountId, event) {
      await commands.publish(keys(accountId).bus, JSON.stringify(event));
    },
    async append(accountId, { from, to, seal }) {
      const k = keys(accountId);
      const payload = JSON.stringify({ kind: 'data', from, to, seal });
      const size = Buffer.byteLength(JSON.stringify(seal));
      const id = await commands.relayAppend(k.ids, k.ring, k.bytes, epochStartId(), limits.ringFrames, limits.ringBytes, payload, size, k.bus);
      return Number(id);
    },
    async since(accountId, cursor) {
      const k = keys(accountId);
      const [newest, oldest, kept] = await commands.relaySince(k.ids, k.ring, epochStartId(), String(cursor));
      return {
        newestId: Number(newest),
        oldestId: oldest ? frameIdOf(oldest) : null,
        frames: kept.map(([entryId, fields]) => ({ id: frameIdOf(entryId), ...JSON.parse(fields[1]) })),
      };
    },
    async join(accountId, deviceId, entry) {
      const { presence } = keys(accountId);
      const admitted = await commands.relayJoin(presence, deviceId, JSON.stringify(entry), Date.now(), ttl, limits.devicesPerAccount);
      return admitted === 1;
    },
    claimEntry,
    async present(accountId) {
      const now = Date.now();
      return (await entries(accountId)).filter((entry) => isFresh(entry, now));
    },
    // Removes the entries their node stopped refreshing; → the device ids this
    // call removed (another node's sweep may win the same entry).
    async sweep(accountId) {
      const now = Date.now();
      const gone = [];
      for (const entry of await entries(accountId)) {
        if (!isFresh(entry, now) && (await claimEntry(accountId, entry.deviceId, entry.connId, null))) gone.push(entry.deviceId);
      }
      return gone;
    },
    async close() {
      watchers.clear();
      await Promise.allSettled([commands.quit(), events.quit()]);
    },
  };
}

function keys(accountId) {
  const base = `kelvra:relay:${accountId}`;
  return { ids: `${base}:ids`, ring: `${base}:ring`, bytes: `${base}:bytes`, presence: `${base}:presence`, bus: `${base}:bus` };
}

// Only relays publish on these channels; anything else that turns up there is dropped.
function parsedEvent(message) {
  try {
    const event = JSON.parse(message);
    return typeof event === 'object' && event !== null ? event : {};
  } catch {
    return {};
  }
}

function frameIdOf(entryId) {
  return Number(entryId.slice(0, entryId.indexOf('-')));
}
