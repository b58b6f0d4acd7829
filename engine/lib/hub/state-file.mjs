// Small JSON records in the engine's state folder (never the vault): the
// folder is this user's alone and every file is readable by this user only,
// since several of them hold keys or secrets.
import { chmod, mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { writeFileAtomic } from '../atomic-write.mjs';

export const STATE_FILE_MODE = 0o600;

// → the parsed record, or null when there is no file. A file that exists
// but cannot be read or parsed throws: guessing at a key store is worse
// than stopping.
export async function readStateRecord(dir, name) {
  let text;
  try {
    text = await readFile(join(dir, name), 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
  return JSON.parse(text);
}

export async function writeStateRecord(dir, name, value) {
  await ensureStateDir(dir);
  await writeFileAtomic(join(dir, name), `${JSON.stringify(value, null, 2)}\n`, { mode: STATE_FILE_MODE });
}

export async function ensureStateDir(dir) {
  await mkdir(dir, { recursive: true, mode: 0o700 });
  await chmod(dir, 0o700);
}
