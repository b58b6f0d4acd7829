// Real relays on free loopback ports, real Redis servers in temp folders, and
// device sockets that queue what they hear so a test can wait for each frame.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocket } from 'ws';
import { createRelay } from '../../hosted/lib/relay/index.mjs';

export const newAccountId = () => `acct_${randomBytes(8).toString('hex')}`;
export const newToken = () => randomBytes(24).toString('base64url');
// A public key in the wire form: 65 bytes of standard base64.
export const newPublicKey = () => randomBytes(65).toString('base64');
export const sealOf = (text) => ({ alg: 'AES-GCM', iv: randomBytes(12).toString('base64'), ct: Buffer.from(text).toString('base64') });

// A relay behind a plain HTTP server, as the stand-in's entry mounts it;
// `tokens` maps account ids to the token that opens each.
export async function startRelay({ tokens, limits, redisUrl = null, authenticate } = {}) {
  const relay = createRelay({
    authenticate: authenticate ?? (async (accountId, token) => tokens.get(accountId) === token),
    redisUrl,
    limits,
  });
  const server = createServer((req, res) => res.writeHead(404).end());
  server.on('upgrade', (req, socket, head) => {
    if (req.url.startsWith('/relay/')) relay.handleUpgrade(req, socket, head);
    else socket.destroy();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const base = `ws://127.0.0.1:${server.address().port}`;
  return {
    base,
    relay,
    async close() {
      await relay.close();
      server.close();
    },
  };
}

// The same relay in a child process of its own, so a test can kill it the
// way a machine dies: SIGKILL, no goodbye to Redis or to anyone.
export async function startRelayProcess({ tokens, limits, redisUrl }) {
  const source = `
import { createServer } from 'node:http';
import { createRelay } from ${JSON.stringify(new URL('../../hosted/lib/relay/index.mjs', import.meta.url).href)};
const tokens = new Map(${JSON.stringify([...tokens])});
const relay = createRelay({ authenticate: async (a, t) => tokens.get(a) === t, redisUrl: ${JSON.stringify(redisUrl)}, limits: ${JSON.stringify(limits)} });
const server = createServer((req, res) => res.writeHead(404).end());
server.on('upgrade', (req, socket, head) => relay.handleUpgrade(req, socket, head));
server.listen(0, '127.0.0.1', () => console.log('PORT=' + server.address().port));
`;
  const child = spawn(process.execPath, ['--input-type=module', '-e', source], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = once(child, 'exit');
  let output = '';
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /^PORT=(\d+)$/m.exec(output);
      if (found) resolve(Number(found[1]));
    });
    child.once('exit', (code) => reject(new Error(`the relay process exited (${code}) before listening`)));
  });
  return {
    base: `ws://127.0.0.1:${port}`,
    async kill() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

export function relayAddress(base, { account, device, role = 'client', token, lastEventId }) {
  const url = new URL(`${base}/relay/${encodeURIComponent(account)}`);
  if (device !== undefined) url.searchParams.set('device', device);
  if (role !== undefined) url.searchParams.set('role', role);
  if (token !== undefined) url.searchParams.set('token', token);
  if (lastEventId) url.searchParams.set('lastEventId', String(lastEventId));
  return url.href;
}

// Opens a socket at `address` (an address string) and resolves once it is
// open or closed. Frames are parsed and queued; `next()` takes them in order.
export async function openDevice(address, { answerPings = true } = {}) {
  const ws = new WebSocket(address, { autoPong: answerPings });
  const queue = [];
  const waiting = [];
  let lastId = 0;
  ws.on('message', (data) => {
    const frame = JSON.parse(String(data));
    if (frame.type === 'data') lastId = frame.id;
    const waiter = waiting.shift();
    if (waiter) waiter(frame);
    else queue.push(frame);
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: String(reason) })));
  ws.on('error', () => {});
  await Promise.race([once(ws, 'open'), closed]);
  return {
    ws,
    closed,
    heard: queue,
    get lastId() {
      return lastId;
    },
    send(frame) {
      ws.send(typeof frame === 'string' || Buffer.isBuffer(frame) ? frame : JSON.stringify(frame));
    },
    next() {
      return queue.length ? Promise.resolve(queue.shift()) : new Promise((resolve) => waiting.push(resolve));
    },
    async nextOf(type) {
      for (;;) {
        const frame = await this.next();
        if (frame.type === type) return frame;
      }
    },
    // Everything the relay sent before the answer to a ping: the socket is
    // ordered, so whatever was routed here earlier arrives before the pong.
    async drain() {
      this.send({ type: 'ping' });
      const before = [];
      for (let frame = await this.next(); frame.type !== 'pong'; frame = await this.next()) before.push(frame);
      return before;
    },
    close() {
      ws.close();
      return closed;
    },
  };
}

// A device that has joined and said hello: roster read, key announced.
export async function joinDevice(base, { account, device, token, role = 'client', lastEventId, pubKey = newPublicKey() }) {
  const socket = await openDevice(relayAddress(base, { account, device, role, token, lastEventId }));
  socket.roster = await socket.nextOf('roster');
  socket.send({ type: 'hello', v: 1, from: device, pubKey });
  socket.pubKey = pubKey;
  // The pong comes once the relay has handled the hello and told the account;
  // frames heard meanwhile stay queued for the test.
  socket.heard.unshift(...(await socket.drain()));
  return socket;
}

export async function freePort() {
  const server = createNetServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A throwaway redis-server: no snapshots, no append-only file, its own folder.
export async function startRedis() {
  const dir = mkdtempSync(join(tmpdir(), 'kelvra-redis-'));
  const port = await freePort();
  const child = spawn('redis-server', ['--port', String(port), '--bind', '127.0.0.1', '--save', '', '--appendonly', 'no', '--dir', dir], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('Ready to accept connections')) resolve();
    });
    child.once('error', (error) => reject(new Error(`redis-server could not start (scripts/setup.sh installs it): ${error.message}`)));
    child.once('exit', (code) => reject(new Error(`redis-server exited (${code}): ${output}`)));
  });
  child.stdout.resume();
  return {
    url: `redis://127.0.0.1:${port}`,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
