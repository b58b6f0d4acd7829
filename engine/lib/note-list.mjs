// The vault's notes, newest first: every .md file under the root, with
// hidden files and folders (".git", ".kelvra", editors' folders) skipped.
// Symbolic links are skipped too: a link to a folder can loop or lead out of
// the vault, and the list must name only notes the engine will open.
import { readdirSync, statSync } from 'node:fs';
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

// Synchronous calls in small slices: one asynchronous call per file costs
// the listing several times its disk work in thread-pool hand-offs, and
// yielding every slice keeps other requests (a save) from waiting long.
const SLICE = 256;

// A folder that cannot be read below the root is left out rather than
// failing the whole list; the root itself must be readable.
async function walk(folder, prefix, rows, isRoot) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch (error) {
    if (isRoot) throw error;
    return;
  }
  let done = 0;
  for (const entry of entries) {
    if (entry.name.startsWith('.')) continue;
    const path = prefix + entry.name;
    if (entry.isDirectory()) await walk(join(folder, entry.name), `${path}/`, rows, false);
    else if (entry.isFile() && isNoteName(entry.name)) {
      const info = statOrNull(join(folder, entry.name));
      if (info) rows.push({ path, bytes: info.size, mtimeMs: Math.trunc(info.mtimeMs) });
      done += 1;
      if (done % SLICE === 0) await yieldToRequests();
    }
  }
  await yieldToRequests();
}

// A file deleted between the folder read and the stat is not in the vault
// any more; one that cannot be looked at cannot be opened either.
function statOrNull(file) {
  try {
    return statSync(file);
  } catch {
    return null;
  }
}

function yieldToRequests() {
  return new Promise((resolve) => setImmediate(resolve));
}
