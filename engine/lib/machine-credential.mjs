// The hosted account's credential on this machine: a file in the engine's
// state folder (never the vault), readable by this user only. The page
// never receives it; it learns only the account's public facts.
import { chmod, mkdir, readFile, rm } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { writeFileAtomic } from './atomic-write.mjs';

const FILE_NAME = 'hosted-account.json';

// KELVRA_STATE_DIR, else $XDG_STATE_HOME/kelvra, else ~/.local/state/kelvra.
export function chooseStateDir({ env, home }) {
  if (env.KELVRA_STATE_DIR) return resolve(env.KELVRA_STATE_DIR);
  if (env.XDG_STATE_HOME) return join(resolve(env.XDG_STATE_HOME), 'kelvra');
  return join(home, '.local', 'state', 'kelvra');
}

// → { read(), save(record), forget() }. A record is { base, token, email,
// verified }; one saved for another service base does not count.
export function createMachineCredential({ dir, base }) {
  const file = join(dir, FILE_NAME);

  async function read() {
    let record;
    try {
      record = JSON.parse(await readFile(file, 'utf8'));
    } catch {
      return null;
    }
    const usable = record && record.base === base && typeof record.token === 'string' && record.token !== '';
    return usable ? record : null;
  }

  async function save({ token, email, verified }) {
    await mkdir(dir, { recursive: true, mode: 0o700 });
    await chmod(dir, 0o700);
    await writeFileAtomic(file, JSON.stringify({ base, token, email: String(email ?? ''), verified: verified === true }), { mode: 0o600 });
  }

  async function forget() {
    await rm(file, { force: true });
  }

  return { file, read, save, forget };
}
