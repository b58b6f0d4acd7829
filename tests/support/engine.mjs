// The real local engine, started the way the desktop shell starts it, and
// throwaway vault folders to point it at.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startAnnouncingChild } from './announcing-child.mjs';

export const ENGINE_SCRIPT = fileURLToPath(new URL('../../engine/kelvra.mjs', import.meta.url));

// Starts `kelvra.mjs serve-app --port 0` (plus --vault when given) with piped
// standard streams and resolves once both announcement lines have arrived.
// script is another path to the engine, such as a link to it.
// Its state folder (the machine's credential, the hub's files, the ledger) is a
// fresh temporary one unless `env` names another.
export async function startEngine({ vault, args = [], env = {}, script = ENGINE_SCRIPT } = {}) {
  const stateDir = mkdtempSync(join(tmpdir(), 'kelvra-engine-state-'));
  const started = await startAnnouncingChild({
    argv: [script, 'serve-app', '--port', '0', ...(vault ? ['--vault', vault] : []), ...args],
    env: { ...process.env, KELVRA_STATE_DIR: stateDir, ...env },
    name: 'the engine',
    announced: (stdout) => {
      const port = /^KELVRA_APP_PORT=(\d+)$/m.exec(stdout)?.[1];
      const token = /^KELVRA_APP_TOKEN=([A-Za-z0-9_-]+)$/m.exec(stdout)?.[1];
      return port && token ? { port: Number(port), token } : null;
    },
  }).catch((err) => {
    rmSync(stateDir, { recursive: true, force: true });
    throw err;
  });
  const { value: { port, token }, child, exited, output } = started;
  const stop = async () => {
    const ended = await started.stop();
    rmSync(stateDir, { recursive: true, force: true });
    return ended;
  };
  return { url: `http://127.0.0.1:${port}/`, port, token, child, exited, output, stop };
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

// `kelvra ui` as a person starts it, on a port the system picks: → { origin,
// stop }. It prints the address to open and, unlike the shell's engine, does
// not end with its standard input, so stopping it is a kill.
export async function startUi({ vault }) {
  const stateDir = mkdtempSync(join(tmpdir(), 'kelvra-engine-state-'));
  const started = await startAnnouncingChild({
    argv: [ENGINE_SCRIPT, 'ui', '--port', '0', '--vault', vault],
    env: { ...process.env, KELVRA_STATE_DIR: stateDir },
    name: 'kelvra ui',
    announced: (stdout) => /^Kelvra is running at (http:\/\/127\.0\.0\.1:\d+)\/$/m.exec(stdout)?.[1] ?? null,
  });
  // Answered once here, so a page's first probe does not pay for the server's first request.
  await fetch(`${started.value}/api/ping`).then((res) => res.arrayBuffer());
  return {
    origin: started.value,
    stop: async () => {
      await started.kill();
      rmSync(stateDir, { recursive: true, force: true });
    },
  };
}
