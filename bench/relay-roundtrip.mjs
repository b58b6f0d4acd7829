// The relay on one machine: time of a sealed-size data frame from one device
// through the relay to another (p50 and p99 over sequential frames), and frames
// per second through one relay process, against a bare `ws` echo server doing
// the least any relay must do (one receive, one send). Both servers run in
// child processes of their own; the relay's rate limit is lifted so the
// figures show the relay, not the limit.
// Run: node bench/relay-roundtrip.mjs
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { WebSocket } from 'ws';
import { ECHO_SERVER, RELAY_SERVER, startServer, wsUrl } from './bench-servers.mjs';

const WARMUP = 500;
const ROUNDS = 5000;
const STREAM_FRAMES = 50_000;
const WINDOW = 64;
const TURNS = 3;

// The same least work with the relay's shape: what one socket sends goes out
// on the other (the first two connections are paired).
const FORWARD_SERVER = `
import { WebSocketServer } from ${JSON.stringify(wsUrl)};
const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
const sockets = [];
wss.on('listening', () => console.log('PORT=' + wss.address().port));
wss.on('connection', (ws) => {
  sockets.push(ws);
  ws.on('message', (data, isBinary) => sockets[sockets.indexOf(ws) ^ 1]?.send(data, { binary: isBinary }));
});
`;

// A data frame the size of a typical sealed hub request.
const seal = { alg: 'AES-GCM', iv: randomBytes(12).toString('base64'), ct: randomBytes(400).toString('base64'), epk: randomBytes(65).toString('base64') };

async function connect(address) {
  const ws = new WebSocket(address, { perMessageDeflate: false });
  await once(ws, 'open');
  return ws;
}

async function joined(address) {
  const ws = new WebSocket(address, { perMessageDeflate: false });
  await once(ws, 'message');
  return ws;
}

async function relayPair(port) {
  const at = (device, role) => `ws://127.0.0.1:${port}/relay/acct_bench?device=${device}&role=${role}&token=bench`;
  // Each hears its roster first; the figures start after that.
  const sender = await joined(at('hub-1', 'hub'));
  const receiver = await joined(at('web-A', 'client'));
  return { sender, receiver, frame: JSON.stringify({ v: 1, type: 'data', to: 'web-A', seal }) };
}

async function echoPair(port) {
  const ws = await connect(`ws://127.0.0.1:${port}`);
  return { sender: ws, receiver: ws, frame: JSON.stringify({ v: 1, type: 'data', to: 'web-A', seal }) };
}

async function forwardPair(port) {
  const sender = await connect(`ws://127.0.0.1:${port}`);
  const receiver = await connect(`ws://127.0.0.1:${port}`);
  return { sender, receiver, frame: JSON.stringify({ v: 1, type: 'data', to: 'web-A', seal }) };
}

async function roundTripsMs({ sender, receiver, frame }, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = process.hrtime.bigint();
    const heard = once(receiver, 'message');
    sender.send(frame);
    await heard;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

// Keeps WINDOW frames in flight until `total` have come through.
function framesPerSecond({ sender, receiver, frame }, total) {
  let sent = 0;
  let heard = 0;
  const start = process.hrtime.bigint();
  return new Promise((resolve) => {
    const pump = () => {
      while (sent < total && sent - heard < WINDOW) {
        sender.send(frame);
        sent += 1;
      }
    };
    const onMessage = () => {
      heard += 1;
      if (heard < total) return pump();
      receiver.off('message', onMessage);
      resolve(total / (Number(process.hrtime.bigint() - start) / 1e9));
    };
    receiver.on('message', onMessage);
    pump();
  });
}

function median(values) {
  return percentile(values, 50);
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

async function measure(pair) {
  await roundTripsMs(pair, WARMUP);
  const times = await roundTripsMs(pair, ROUNDS);
  const rate = await framesPerSecond(pair, STREAM_FRAMES);
  return { p50: percentile(times, 50), p99: percentile(times, 99), rate };
}

const servers = [await startServer(RELAY_SERVER), await startServer(ECHO_SERVER), await startServer(FORWARD_SERVER)];
try {
  const pairs = [await relayPair(servers[0].port), await echoPair(servers[1].port), await forwardPair(servers[2].port)];
  // Turns taken in rotation, so a noisy moment on the machine hits all three alike.
  const runs = pairs.map(() => []);
  for (let turn = 0; turn < TURNS; turn += 1) {
    for (const [i, pair] of pairs.entries()) runs[i].push(await measure(pair));
  }
  const [ours, echo, forward] = runs.map((list) => ({
    p50: median(list.map((r) => r.p50)),
    p99: median(list.map((r) => r.p99)),
    rate: median(list.map((r) => r.rate)),
  }));
  const ms = (value) => `${value.toFixed(3)} ms`;
  const row = (name, f) => console.log(`${name}: p50 ${ms(f.p50)}, p99 ${ms(f.p99)}, ${Math.round(f.rate)} frames/s`);
  const ratio = (name, f) =>
    console.log(`ratio relay / ${name}: p50 ${(ours.p50 / f.p50).toFixed(2)}, p99 ${(ours.p99 / f.p99).toFixed(2)}, frames/s ${(ours.rate / f.rate).toFixed(2)}`);
  console.log(`frame of ${Buffer.byteLength(JSON.stringify(seal))} bytes; medians of ${TURNS} turns of ${ROUNDS} sequential frames and ${STREAM_FRAMES} streamed with ${WINDOW} in flight`);
  row('relay, device → relay → device', ours);
  row('bare ws echo, device → echo → same device', echo);
  row('bare ws forward, device → server → other device', forward);
  ratio('echo', echo);
  ratio('forward', forward);
} finally {
  for (const server of servers) server.stop();
  process.exit(0);
}
