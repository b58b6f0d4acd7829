// The stand-in's state: one JSON file in the state folder, shared safely by
// every process started on that folder. A change is made under a lock file,
// on a fresh read, and written whole to a temporary file renamed over the
// old one, so a reader sees either the old state or the new one.
import { mkdir, open, readFile, rm, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { writeFileAtomic } from '../../engine/lib/atomic-write.mjs';

const STATE_FILE = 'state.json';
const LOCK_FILE = 'state.lock';
// A lock older than this was left by a process that died holding it: every
// change finishes in milliseconds.
const STALE_LOCK_MS = 10_000;
const LOCK_RETRY_MS = 5;

export function emptyState() {
  return { v: 1, accounts: {}, sessions: {}, links: {} };
}

// → { dir, read(), update(change) }. `change(copy)` gets a copy of the
// current state and returns { state, result }; `state`, when present, is
// written as the new state.
export async function openStateStore(dir) {
  await mkdir(dir, { recursive: true, mode: 0o700 });
  const file = join(dir, STATE_FILE);
  const lock = join(dir, LOCK_FILE);
  let cached = { stamp: null, state: emptyState() };
  let queue = Promise.resolve();

  // Re-read only when the file changed, so a second process's writes are
  // seen at once and an idle one costs a stat per request.
  async function read() {
    let info;
    try {
      info = await stat(file);
    } catch (error) {
      if (error.code === 'ENOENT') return emptyState();
      throw error;
    }
    const stamp = `${info.ino}:${info.size}:${info.mtimeMs}`;
    if (stamp !== cached.stamp) cached = { stamp, state: JSON.parse(await readFile(file, 'utf8')) };
    return cached.state;
  }

  function update(change) {
    // One change at a time inside this process; the lock file orders them
    // across processes.
    const run = queue.then(() => withLock(lock, async () => {
      const before = await read();
      const { state, result } = change(structuredClone(before));
      if (state !== undefined) await writeFileAtomic(file, JSON.stringify(state), { mode: 0o600 });
      return result;
    }));
    queue = run.catch(() => {});
    return run;
  }

  return { dir, read, update };
}

async function withLock(lock, work) {
  for (;;) {
    try {
      const handle = await open(lock, 'wx', 0o600);
      await handle.close();
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      await clearStaleLock(lock);
      await delay(LOCK_RETRY_MS);
    }
  }
  try {
    return await work();
  } finally {
    await rm(lock, { force: true });
  }
}

async function clearStaleLock(lock) {
  try {
    const info = await stat(lock);
    if (Date.now() - info.mtimeMs > STALE_LOCK_MS) await rm(lock, { force: true });
  } catch {
    // Gone already: the next try takes it.
  }
}
