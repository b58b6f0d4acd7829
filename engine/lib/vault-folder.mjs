// Where the vault is, and making sure it is a folder the engine can use.
// A folder that does not exist yet is created with the welcome notes; one that
// exists is never touched on start.
import { mkdir, readdir, realpath, stat, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fsWords } from './fs-words.mjs';
import { WELCOME_NOTES } from './welcome-notes.mjs';

export const DEFAULT_VAULT_NAME = 'Kelvra';

// --vault, else KELVRA_VAULT, else ~/Kelvra. An empty variable counts as
// unset, as shells treat it. → { ok: true, dir } or { ok: false, error }.
export function chooseVaultDir({ flag, env, home, cwd }) {
  const chosen = flag ?? (env.KELVRA_VAULT || null);
  if (chosen !== null) return { ok: true, dir: resolve(cwd, chosen) };
  if (!home) return { ok: false, error: 'no vault given: pass --vault DIR or set KELVRA_VAULT (HOME is not set either)' };
  return { ok: true, dir: join(home, DEFAULT_VAULT_NAME) };
}

// → { ok: true, root (the folder's real path), created } or { ok: false, error }
// with a one-line sentence.
export async function openVault(dir) {
  try {
    return await openExisting(dir, await stat(dir));
  } catch (error) {
    return error.code === 'ENOENT' ? createVault(dir) : unusable(dir, error);
  }
}

async function openExisting(dir, info) {
  if (!info.isDirectory()) return { ok: false, error: `Kelvra cannot use ${dir} as its vault: it is a file, not a folder.` };
  try {
    await readdir(dir);
    return { ok: true, root: await realpath(dir), created: false };
  } catch (error) {
    return unusable(dir, error);
  }
}

async function createVault(dir) {
  try {
    await mkdir(dirname(dir), { recursive: true });
    await mkdir(dir);
  } catch (error) {
    // Made by someone else a moment ago: it exists now, so it is theirs.
    if (error.code === 'EEXIST') return stat(dir).then((info) => openExisting(dir, info), (failure) => unusable(dir, failure));
    return { ok: false, error: `Kelvra could not create the vault folder ${dir}: ${fsWords(error)}.` };
  }
  try {
    for (const [path, text] of Object.entries(WELCOME_NOTES)) {
      await mkdir(dirname(join(dir, path)), { recursive: true });
      await writeFile(join(dir, path), text, { flag: 'wx' });
    }
    return { ok: true, root: await realpath(dir), created: true };
  } catch (error) {
    return { ok: false, error: `Kelvra could not write the welcome notes into ${dir}: ${fsWords(error)}.` };
  }
}

function unusable(dir, error) {
  return { ok: false, error: `Kelvra cannot read the vault folder ${dir}: ${fsWords(error)}.` };
}
