// A real, private keychain for a test: a D-Bus session of its own with
// gnome-keyring's Secret Service in it, unlocked, in a temporary home.
// Processes given `env` store and read keys there and nowhere else.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const START_DEADLINE_MS = 15_000;

// The password goes to the daemon on standard input only.
const SESSION_SCRIPT = [
  'printf "%s" "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null',
  'gnome-keyring-daemon --start --components=secrets >/dev/null',
  'echo "KEYCHAIN_BUS=$DBUS_SESSION_BUS_ADDRESS"',
  'exec cat',
].join('\n');

export function startKeychain() {
  const home = mkdtempSync(join(tmpdir(), 'kelvra-keychain-'));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const base = { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, 'config') };
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', SESSION_SCRIPT], {
    env: { PATH: process.env.PATH, ...base, KEYRING_PASSWORD: 'test-keyring' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('close', resolve));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve, reject) => {
    const fail = (why) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      rmSync(home, { recursive: true, force: true });
      reject(new Error(`${why}\nstderr: ${stderr}`));
    };
    const timer = setTimeout(() => fail('the keychain session did not start in time'), START_DEADLINE_MS);
    child.once('error', (error) => fail(`dbus-run-session could not start: ${error.message}`));
    child.once('exit', (code) => fail(`the keychain session ended early (code ${code})`));
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const bus = /^KEYCHAIN_BUS=(.+)$/m.exec(stdout)?.[1];
      if (!bus) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({
        env: { ...base, DBUS_SESSION_BUS_ADDRESS: bus },
        async stop() {
          child.stdin.end();
          await exited;
          rmSync(home, { recursive: true, force: true });
        },
      });
    });
  });
}
