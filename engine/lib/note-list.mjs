// The vault's notes, newest first: every .md file under the root, with
// hidden files and folders (".git", ".kelvra", editors' folders) skipped.
// Symbolic links are skipped too: a link to a folder can loop or lead out of
// the vault, and the list must name only notes the engine will open.
import { readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { isNoteName } from './note-path.mjs';

// The page draws one row per note and the whole answer travels as one JSON
// document; past this many the list stops being useful to scroll and starts
// costing the page its responsiveness, so only the newest are sent and
// `truncated` says so. `total` always counts them all.
export const LIST_CAP = 10_000;

export async function listNotes(root, { cap = LIST_CAP } = {}) {
  const rows = [];
  await walk(root, '', rows, true);
  rows.sort((a, b) => b.mtimeMs - a.mtimeMs || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return { notes: rows.slice(0, cap), total: rows.length, truncated: rows.length > cap };
}

// A folder that cannot be read below the root is left out rather than
// failing the whole list; the root itself must be readable.
async function walk(folder, prefix, rows, isRoot) {
  let entries;
  try {
    entries = await readdir(folder, { withFileTypes: true });
  } catch (error) {
    if (isRoot) throw error;
    return;
  }
  await Promise.all(entries.map(async (entry) => {
    if (entry.name.startsWith('.')) return;
    const path = prefix + entry.name;
    if (entry.isDirectory()) return walk(join(folder, entry.name), `${path}/`, rows, false);
    if (!entry.isFile() || !isNoteName(entry.name)) return;
    try {
      const info = await stat(join(folder, entry.name));
      rows.push({ path, bytes: info.size, mtimeMs: Math.trunc(info.mtimeMs) });
    } catch {
      // Deleted between the folder read and the stat: not in the vault any more.
    }
  }));
}
