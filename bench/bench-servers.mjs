// Servers the relay benchmarks run in child processes of their own: the
// relay with its rate limit lifted (so the figures show the path, not the
// limit) and the bare `ws` echo it is measured against.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const BENCH_TOKEN = 'bench';

const relayUrl = new URL('../hosted/lib/relay/index.mjs', import.meta.url).href;
export const wsUrl = import.meta.resolve('ws');

export const RELAY_SERVER = `
import { createServer } from 'node:http';
import { createRelay } from ${JSON.stringify(relayUrl)};
const relay = createRelay({
  authenticate: async (accountId, token) => token === ${JSON.stringify(BENCH_TOKEN)},
  limits: { framesPerSecond: 1e9, frameBurst: 1e9 },
});
const server = createServer((req, res) => res.writeHead(404).end());
server.on('upgrade', (req, socket, head) => relay.handleUpgrade(req, socket, head));
server.listen(0, '127.0.0.1', () => console.log('PORT=' + server.address().port));
`;

export const ECHO_SERVER = `
import { WebSocketServer } from ${JSON.stringify(wsUrl)};
const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
wss.on('listening', () => console.log('PORT=' + wss.address().port));
wss.on('connection', (ws) => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })));
`;

// Runs `node ARGS` and resolves with the first line of its output that
// matches `pattern` and a way to stop it.
export async function startChild(args, pattern, env = process.env) {
  const child = spawn(process.execPath, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  for await (const line of createInterface({ input: child.stdout })) {
    const found = pattern.exec(line);
    if (found) return { found, stop: () => child.kill('SIGTERM') };
  }
  throw new Error(`${args.join(' ')} did not start`);
}

// A server from its module source → { port, stop }.
export async function startServer(source) {
  const { found, stop } = await startChild(['--input-type=module', '-e', source], /^PORT=(\d+)$/);
  return { port: Number(found[1]), stop };
}
