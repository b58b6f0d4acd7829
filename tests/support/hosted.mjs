// The hosted service stand-in for tests: its API in this process over a
// temporary state folder (so a test can shrink the limits), or the real
// command in a child process.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { createAccounts } from '../../hosted/lib/accounts.mjs';
import { createOutbox } from '../../hosted/lib/outbox.mjs';
import { createHostedServer } from '../../hosted/lib/server.mjs';
import { openStateStore } from '../../hosted/lib/state-store.mjs';

export const HOSTED_SCRIPT = fileURLToPath(new URL('../../hosted/kelvra-hosted.mjs', import.meta.url));
export const CLIENT_ORIGIN = 'https://app.kelvra.test';
const START_DEADLINE_MS = 10_000;
const STOP_GRACE_MS = 3_000;

export function makeStateDir() {
  return mkdtempSync(join(tmpdir(), 'kelvra-hosted-'));
}

export async function startHostedApi({ limits, allowOrigins = [CLIENT_ORIGIN], stateDir = makeStateDir() } = {}) {
  const store = await openStateStore(stateDir);
  const accounts = createAccounts({ store, outbox: createOutbox(join(stateDir, 'outbox')), linkBase: allowOrigins[0] });
  const server = createHostedServer({ accounts, stateDir, allowOrigins, limits });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    stateDir,
    store,
    accounts,
    // A verified account with its key, as the admin command makes one.
    async makeAccount({ email = `p${Math.random().toString(36).slice(2)}@example.com`, password = 'correct horse', capCents } = {}) {
      const made = await accounts.createAccount({ email, password, verified: true, capCents, withKey: true });
      if (!made.ok) throw new Error(made.error);
      return { id: made.account.id, email, password, token: made.token };
    },
    lettersTo: (email) => lettersIn(stateDir).filter((letter) => letter.includes(`To: ${email}\n`)),
    async close({ keepState = false } = {}) {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      if (!keepState) rmSync(stateDir, { recursive: true, force: true });
    },
  };
}

export function lettersIn(stateDir) {
  let names;
  try {
    names = readdirSync(join(stateDir, 'outbox')).sort();
  } catch {
    return [];
  }
  return names.map((name) => readFileSync(join(stateDir, 'outbox', name), 'utf8'));
}

// → the one-use token of the last `reset` or `verify` link in the letters.
export function linkToken(letters, kind) {
  const found = [...letters.join('\n').matchAll(new RegExp(`[?&]${kind}=([A-Za-z0-9_-]+)`, 'g'))];
  if (!found.length) throw new Error(`no ${kind} link in the letters`);
  return found.at(-1)[1];
}

export async function api(base, path, { method = 'GET', body, headers = {}, token } = {}) {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: {
      ...(body !== undefined && typeof body !== 'string' ? { 'content-type': 'application/json' } : {}),
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: body === undefined || typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: res.status, headers: res.headers, json, text };
}

// `node hosted/kelvra-hosted.mjs ARGS` to its end.
export async function runHosted(args) {
  try {
    const { stdout, stderr } = await promisify(execFile)(process.execPath, [HOSTED_SCRIPT, ...args], { timeout: START_DEADLINE_MS });
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

// The serving command in a child process with piped standard streams;
// resolves once it has printed its address.
export function startHostedProcess(args, { stdio = 'pipe' } = {}) {
  const child = spawn(process.execPath, [HOSTED_SCRIPT, ...args], { stdio: [stdio, 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const kill = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => fail('the stand-in did not print its address in time'), START_DEADLINE_MS);
    function fail(why) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${why}\nstdout: ${stdout}\nstderr: ${stderr}`));
    }
    const early = (code, signal) => fail(`the stand-in exited early (code ${code}, signal ${signal})`);
    child.once('exit', early);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const url = /^KELVRA_HOSTED_URL=(http:\/\/127\.0\.0\.1:\d+)$/m.exec(stdout)?.[1];
      if (!url) return;
      clearTimeout(timer);
      child.off('exit', early);
      resolve({
        url,
        child,
        exited,
        output: () => ({ stdout, stderr }),
        kill,
        // Ends standard input and waits; SIGKILL only catches a hang.
        async stop() {
          if (child.exitCode === null && child.signalCode === null) {
            child.stdin?.end();
            const guard = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
            await exited;
            clearTimeout(guard);
          }
          return exited;
        },
      });
    });
  });
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}
