// Temporary files left behind by an engine that was killed mid-write. Only
// files of the engine's own naming are touched, and only once they are old
// enough that no engine still running on this vault can be writing them.
import { lstat, readdir, rm } from 'node:fs/promises';
import { TEMP_NAME } from './atomic-write.mjs';
import { CONTROL_FOLDER } from './note-path.mjs';

// A note write takes well under a second; an hour leaves any live engine,
// even one on a slow network disk, far from the line.
export const STALE_TEMP_AGE_MS = 60 * 60 * 1000;

const SEP = Buffer.from('/');

// Walks the vault (hidden folders other than the engine's own are not ours;
// symbolic links are not followed) and removes stale temporary files.
// Names are read as bytes, so a folder whose name is not UTF-8 is swept too.
// → how many files were removed.
export async function sweepStaleTemps(root, { now = Date.now(), maxAgeMs = STALE_TEMP_AGE_MS } = {}) {
  let removed = 0;
  const folders = [Buffer.from(root)];
  while (folders.length > 0) {
    const folder = folders.pop();
    let entries;
    try {
      entries = await readdir(folder, { withFileTypes: true, encoding: 'buffer' });
    } catch {
      continue;
    }
    for (const entry of entries) {
      const name = entry.name.toString('latin1');
      const path = Buffer.concat([folder, SEP, entry.name]);
      if (entry.isDirectory()) {
        if (!name.startsWith('.') || name === CONTROL_FOLDER) folders.push(path);
      } else if (entry.isFile() && TEMP_NAME.test(name) && await isStale(path, now - maxAgeMs)) {
        await rm(path, { force: true });
        removed += 1;
      }
    }
  }
  return removed;
}

async function isStale(path, before) {
  try {
    return (await lstat(path)).mtimeMs < before;
  } catch {
    return false;
  }
}
