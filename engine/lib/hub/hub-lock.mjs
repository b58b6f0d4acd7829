// One hub per state folder. Two processes under the same hub identity
// would take the relay slot from each other for as long as both run (the
// desktop app with a relay configured and a `kelvra hub` beside it), so the
// second is refused while the first is alive. A lock left by a process that
// is gone is taken over.
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ensureStateDir } from './state-file.mjs';

export const LOCK_FILE = 'hub.lock';

// → { ok: true, release() } or { ok: false, error }.
export async function claimHubLock(dir, { pid = process.pid, isAlive = processIsAlive } = {}) {
  await ensureStateDir(dir);
  const file = join(dir, LOCK_FILE);
  for (let tries = 0; tries < 2; tries += 1) {
    try {
      writeFileSync(file, `${pid}\n`, { flag: 'wx', mode: 0o600 });
      return { ok: true, release: () => releaseIfOurs(file, pid) };
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    const holder = readHolder(file);
    if (holder !== null && holder !== pid && isAlive(holder)) {
      return { ok: false, error: `Another Kelvra hub (process ${holder}) is already on the relay from ${dir}. Stop it first, or give this one another state folder with KELVRA_STATE_DIR.` };
    }
    rmSync(file, { force: true });
  }
  return { ok: false, error: `The hub lock ${file} keeps coming back; another hub is starting from the same state folder.` };
}

function releaseIfOurs(file, pid) {
  if (readHolder(file) === pid) rmSync(file, { force: true });
}

function readHolder(file) {
  try {
    const pid = Number.parseInt(readFileSync(file, 'utf8'), 10);
    return Number.isSafeInteger(pid) && pid > 0 ? pid : null;
  } catch {
    return null;
  }
}

function processIsAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}
