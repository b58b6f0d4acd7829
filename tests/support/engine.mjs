// The real local engine, started the way the desktop shell starts it, and
// throwaway vault folders to point it at.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ENGINE_SCRIPT = fileURLToPath(new URL('../../engine/kelvra.mjs', import.meta.url));
const START_DEADLINE_MS = 10_000;
const STOP_GRACE_MS = 3_000;

// Starts `kelvra.mjs serve-app --port 0` (plus --vault when given) with piped
// standard streams and resolves once both announcement lines have arrived.
// script is another path to the engine, such as a link to it.
export function startEngine({ vault, args = [], env = {}, script = ENGINE_SCRIPT } = {}) {
  const argv = [script, 'serve-app', '--port', '0', ...(vault ? ['--vault', vault] : []), ...args];
  const child = spawn(process.execPath, argv, {
    env: { ...process.env, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
      await exited;
      clearTimeout(timer);
    }
    return exited;
  };

  return new Promise((resolve, reject) => {
    const fail = (why) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${why}\nstdout: ${stdout}\nstderr: ${stderr}`));
    };
    const timer = setTimeout(() => fail('the engine did not announce itself in time'), START_DEADLINE_MS);
    const early = (code, signal) => fail(`the engine exited before announcing itself (code ${code}, signal ${signal})`);
    child.once('exit', early);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const port = /^KELVRA_APP_PORT=(\d+)$/m.exec(stdout)?.[1];
      const token = /^KELVRA_APP_TOKEN=([A-Za-z0-9_-]+)$/m.exec(stdout)?.[1];
      if (!port || !token) return;
      clearTimeout(timer);
      child.off('exit', early);
      resolve({
        url: `http://127.0.0.1:${port}/`,
        port: Number(port),
        token,
        child,
        exited,
        output: () => ({ stdout, stderr }),
        stop,
      });
    });
  });
}

// Runs one command of the engine to its end: → { code, stdout, stderr }.
// Asynchronous, so a test's own connections to a running engine stay served.
export function runKelvra(args, { env = {} } = {}) {
  return new Promise((resolve) => {
    const child = execFile(process.execPath, [ENGINE_SCRIPT, ...args], {
      env: { ...process.env, ...env }, encoding: 'utf8', timeout: 10_000,
    }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
    child.stdin.end();
  });
}

// A temporary vault holding the given files (relative path → text or bytes).
export function makeVault(files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvra-vault-'));
  for (const [path, content] of Object.entries(files)) {
    const file = join(dir, path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}
