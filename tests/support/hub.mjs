// The hub journey's fixtures: the hosted stand-in (its relay) with an
// account, the engine's hub as a real process over a temporary vault and
// state folder, and a "device" made of the very client modules a browser
// runs, with a `ws` transport.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import WebSocket from 'ws';
import { STATUS, createHubLink } from '../../web/lib/hub-link.mjs';
import { pairDevice } from '../../web/lib/pairing.mjs';
import { ENGINE_SCRIPT } from './engine.mjs';
import { makeStateDir, runHosted, startHostedProcess } from './hosted.mjs';

const START_DEADLINE_MS = 10_000;
const STOP_GRACE_MS = 3_000;

// The stand-in with one account made before it starts serving.
// allowOrigins: page origins that may open the relay socket (a browser test's own);
// redisUrl: the relay keeps its frames there, so they outlive a restart.
export async function startRelayWithAccount({ allowOrigins = [], redisUrl = null } = {}) {
  const stateDir = makeStateDir();
  const made = await runHosted(['account', '--state', stateDir, '--email', `hub${Date.now()}@example.com`]);
  if (made.code !== 0) throw new Error(`account: ${made.stderr}`);
  const accountId = /^KELVRA_ACCOUNT_ID=(\S+)$/m.exec(made.stdout)[1];
  const token = /^KELVRA_ACCOUNT_TOKEN=(\S+)$/m.exec(made.stdout)[1];
  const store = redisUrl ? ['--redis', redisUrl] : [];
  const hosted = await startHostedProcess(['--port', '0', '--state', stateDir, ...allowOrigins.flatMap((origin) => ['--allow-origin', origin]), ...store]);
  return { ...hosted, stateDir, accountId, token };
}

export function makeHubStateDir() {
  return mkdtempSync(join(tmpdir(), 'kelvra-hub-state-'));
}

export function hubEnv({ stateDir, accountId, token }) {
  return { ...process.env, KELVRA_STATE_DIR: stateDir, KELVRA_ACCOUNT_ID: accountId ?? '', KELVRA_ACCOUNT_TOKEN: token ?? '' };
}

// `kelvra.mjs ARGS` to its end.
export async function runEngineCommand(args, env) {
  try {
    const { stdout, stderr } = await promisify(execFile)(process.execPath, [ENGINE_SCRIPT, ...args], { env, timeout: START_DEADLINE_MS });
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

// `kelvra hub pair` → the three things it prints for a person to copy.
export async function pairCommand(env) {
  const run = await runEngineCommand(['hub', 'pair'], env);
  if (run.code !== 0) throw new Error(`hub pair: ${run.stderr}`);
  return {
    out: run.stdout,
    accountId: /Account:\s+(\S+)/.exec(run.stdout)[1],
    code: /One-time code:\s+(\S+)/.exec(run.stdout)[1],
    token: /Your Kelvra key:\s+(\S+)/.exec(run.stdout)[1],
  };
}

// A long-running engine command (`hub`, `serve-app`) with piped streams;
// resolves once its standard output matches `ready`.
export function startEngineProcess(args, { env, ready }) {
  const child = spawn(process.execPath, [ENGINE_SCRIPT, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  const outputWaiters = new Set();
  const wakeAll = () => { for (const wake of [...outputWaiters]) wake(); };
  child.stderr.on('data', (chunk) => { stderr += chunk; wakeAll(); });
  child.stdout.on('data', (chunk) => { stdout += chunk; wakeAll(); });
  const proc = {
    child,
    exited,
    output: () => ({ stdout, stderr }),
    // Resolves when standard output (or error), from `from` on, matches `pattern`.
    waitForOutput(pattern, { from = 0, stream = 'stdout' } = {}) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = pattern.exec((stream === 'stderr' ? stderr : stdout).slice(from));
          if (!found) return false;
          outputWaiters.delete(check);
          resolve(found);
          return true;
        };
        if (check()) return;
        outputWaiters.add(check);
        exited.then(() => { if (outputWaiters.delete(check)) reject(new Error(`exited before ${pattern}\nstdout: ${stdout}\nstderr: ${stderr}`)); });
      });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const guard = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
        await exited;
        clearTimeout(guard);
      }
      return exited;
    },
  };
  const timer = setTimeout(() => child.kill('SIGKILL'), START_DEADLINE_MS);
  return proc.waitForOutput(ready).then(() => {
    clearTimeout(timer);
    return proc;
  }, (error) => {
    clearTimeout(timer);
    throw error;
  });
}

export const HUB_READY = /Kelvra hub is on the relay as (hub-\S+) for account/;

export function startHubProcess({ vault, stateDir, relayUrl, env }) {
  return startEngineProcess(['hub', '--vault', vault, '--relay', relayUrl], { env: env ?? hubEnv({ stateDir }), ready: HUB_READY });
}

// The engine's hub on a vault of `files` (flat names), behind the relay at
// `relayUrl` (a test's own, which checks no token), for an account of its own.
export async function startHubBehind(relayUrl, files) {
  const vault = mkdtempSync(join(tmpdir(), 'kelvra-hub-vault-'));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(vault, name), text);
  const stateDir = makeHubStateDir();
  const env = hubEnv({ stateDir, accountId: 'acct_hostile', token: 'token-hostile' });
  const hub = await startHubProcess({ vault, stateDir, relayUrl, env });
  return {
    hub,
    stateDir,
    env,
    async stop() {
      await hub.stop();
      for (const dir of [vault, stateDir]) rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A device paired with what `hub pair` printed and linked to the relay.
// `session` reuses an earlier pairing (the same device rejoining).
export async function connectDevice({ relayUrl, accountId, code, token, session, timeoutMs = 10_000, transport }) {
  let record = session;
  if (!record) {
    const paired = await pairDevice({ accountId, code, token, relayBase: relayUrl, apiBase: relayUrl });
    if (!paired.ok) throw new Error(`pairing refused: ${paired.error}`);
    record = paired.session;
  }
  const statuses = [];
  const waiters = new Set();
  const link = await createHubLink({
    session: record,
    transport: transport ?? ((url) => new WebSocket(url)),
    timeoutMs,
    onStatus: (status) => {
      statuses.push(status);
      for (const wake of [...waiters]) wake();
    },
  });
  const waitForStatus = (wanted) => new Promise((resolve) => {
    const check = () => {
      if (link.status !== wanted) return;
      waiters.delete(check);
      resolve();
    };
    waiters.add(check);
    check();
  });
  await link.connect();
  return { link, session: record, statuses, waitForStatus };
}

export { STATUS };
