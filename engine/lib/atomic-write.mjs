// Writing a file so that a crash leaves either the old bytes or the new ones,
// never half of either: a temporary file in the same folder (so the rename
// stays on one file system), flushed, renamed over the target, and the
// folder flushed so the rename itself survives a power cut.
import { randomBytes } from 'node:crypto';
import { open, rename, rm } from 'node:fs/promises';
import { dirname, join } from 'node:path';

// The name of every temporary file this engine makes; only files of this
// exact form are ever swept up as left behind by a killed engine.
export const TEMP_NAME = /^\.kelvra-[0-9a-f]{16}\.tmp$/;

// `mode` keeps an existing file's permissions across the replacement.
export async function writeFileAtomic(file, bytes, { mode = null } = {}) {
  const folder = dirname(file);
  // Hidden, so a listing never shows one left behind by a crash.
  const temp = join(folder, `.kelvra-${randomBytes(8).toString('hex')}.tmp`);
  try {
    const handle = await open(temp, 'wx', 0o666);
    try {
      if (mode !== null) await handle.chmod(mode);
      await handle.writeFile(bytes);
      await handle.sync();
    } finally {
      await handle.close();
    }
    await rename(temp, file);
  } catch (error) {
    await rm(temp, { force: true });
    throw error;
  }
  await syncFolder(folder);
}

// Removes a file so that the removal, too, survives a power cut.
export async function removeFileDurably(file) {
  await rm(file);
  await syncFolder(dirname(file));
}

async function syncFolder(folder) {
  const handle = await open(folder, 'r');
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}
