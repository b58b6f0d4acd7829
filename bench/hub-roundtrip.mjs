// A question to the user's hub and its answer, device → relay → hub →
// device: p50 and p99 of sequential "ping" requests from a device built on
// the browser's own modules (hub link, pairing, relay client) through the
// relay to the engine's hub in a process of its own, against a bare `ws`
// echo of a frame of the same size through the same machine. The relay's
// rate limit is lifted so the figures show the path, not the limit.
// Run: node bench/hub-roundtrip.mjs
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocket } from 'ws';
import { STATUS, createHubLink } from '../web/lib/hub-link.mjs';
import { pairDevice } from '../web/lib/pairing.mjs';
import { BENCH_TOKEN as TOKEN, ECHO_SERVER, RELAY_SERVER, startChild, startServer } from './bench-servers.mjs';

const WARMUP = 100;
const ROUNDS = 1000;
const ACCOUNT = 'acct_bench';
const ENGINE = fileURLToPath(new URL('../engine/kelvra.mjs', import.meta.url));

async function startHub(relayBase, stateDir, vault) {
  const env = { ...process.env, KELVRA_STATE_DIR: stateDir, KELVRA_ACCOUNT_ID: ACCOUNT, KELVRA_ACCOUNT_TOKEN: TOKEN };
  const hub = await startChild([ENGINE, 'hub', '--vault', vault, '--relay', relayBase], /^Kelvra hub is on the relay/, env);
  const paired = await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [ENGINE, 'hub', 'pair'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error('hub pair failed'))));
  });
  return { hub, code: /One-time code:\s+(\S+)/.exec(paired)[1] };
}

async function linkedDevice(relayBase, code) {
  const paired = await pairDevice({ accountId: ACCOUNT, code, token: TOKEN, relayBase, apiBase: relayBase });
  let ready;
  const isReady = new Promise((resolve) => { ready = resolve; });
  const link = await createHubLink({
    session: paired.session,
    transport: (url) => new WebSocket(url, { perMessageDeflate: false }),
    onStatus: (status) => status === STATUS.READY && ready(),
  });
  await link.connect();
  await isReady;
  return link;
}

async function hubTimes(link, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = process.hrtime.bigint();
    const answer = await link.ask('ping');
    if (!answer.ok) throw new Error(`ping refused: ${answer.error.code}`);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

async function echoTimes(ws, frame, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = process.hrtime.bigint();
    ws.send(frame);
    await once(ws, 'message');
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function main() {
  const stateDir = mkdtempSync(join(tmpdir(), 'kelvra-bench-hub-'));
  const vault = mkdtempSync(join(tmpdir(), 'kelvra-bench-vault-'));
  writeFileSync(join(vault, 'Note.md'), '# A note\n');
  const relay = await startServer(RELAY_SERVER);
  const echo = await startServer(ECHO_SERVER);
  const relayBase = `http://127.0.0.1:${relay.port}`;
  const { hub, code } = await startHub(relayBase, stateDir, vault);
  try {
    const link = await linkedDevice(relayBase, code);
    await hubTimes(link, WARMUP);
    const viaHub = await hubTimes(link, ROUNDS);
    link.close();

    // A frame the size of a sealed ping request on the wire.
    const frame = JSON.stringify({ v: 1, type: 'data', from: 'web-BENCH', to: 'hub-BENCH', seal: { alg: 'AES-GCM', iv: 'x'.repeat(16), ct: 'x'.repeat(160), epk: 'x'.repeat(88) } });
    const ws = new WebSocket(`ws://127.0.0.1:${echo.port}`, { perMessageDeflate: false });
    await once(ws, 'open');
    await echoTimes(ws, frame, WARMUP);
    const viaEcho = await echoTimes(ws, frame, ROUNDS);
    ws.close();

    const ms = (v) => `${v.toFixed(3)} ms`;
    const hub50 = percentile(viaHub, 50);
    const hub99 = percentile(viaHub, 99);
    const echo50 = percentile(viaEcho, 50);
    const echo99 = percentile(viaEcho, 99);
    console.log(`hub request round trip (device → relay → hub → device): p50 ${ms(hub50)}, p99 ${ms(hub99)}`);
    console.log(`bare ws echo of a ${frame.length}-byte frame:                  p50 ${ms(echo50)}, p99 ${ms(echo99)}`);
    console.log(`ratio hub / echo: p50 ${(hub50 / echo50).toFixed(2)}, p99 ${(hub99 / echo99).toFixed(2)} (aim: 2 or less)`);
    console.log(`${ROUNDS} sequential requests after ${WARMUP} to warm up`);
  } finally {
    hub.stop();
    relay.stop();
    echo.stop();
    rmSync(stateDir, { recursive: true, force: true });
    rmSync(vault, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(error);
  process.exit(1);
});
