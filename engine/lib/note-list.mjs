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

// A file name that is not UTF-8 cannot be named in a JSON answer and opened
// again by that name, so such notes are counted and said, never dropped
// without a word.
export async function listNotes(root, { cap = LIST_CAP } = {}) {
  const rows = [];
  const skipped = { count: 0 };
  await walk(root, '', rows, skipped, true);
  rows.sort((a, b) => b.mtimeMs - a.mtimeMs || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return {
    notes: rows.slice(0, cap),
    total: rows.length,
    truncated: rows.length > cap,
    skipped: skipped.count,
    skippedWhy: skippedWords(skipped.count),
  };
}

export function skippedWords(count) {
  if (count === 0) return null;
  return count === 1
    ? '1 note has a name that is not UTF-8 text and is not listed. Rename it to see it here.'
    : `${count} notes have names that are not UTF-8 text and are not listed. Rename them to see them here.`;
}

// Synchronous calls in small slices: one asynchronous call per file costs
// the listing several times its disk work in thread-pool hand-offs, and
// yielding every slice keeps other requests (a save) from waiting long.
const SLICE = 256;

// A folder that cannot be read below the root is left out rather than
// failing the whole list; the root itself must be readable.
async function walk(folder, prefix, rows, skipped, isRoot) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch (error) {
    if (isRoot) throw error;
    return;
  }
  // Names are decoded with replacement marks; only a folder that shows one
  // is read again as bytes to tell a real mark from a name that is not text.
  if (entries.some((entry) => entry.name.includes('\uFFFD'))) entries = textNamedEntries(folder, skipped);
  let done = 0;
  for (const entry of entries) {
    if (entry.name.startsWith('.')) continue;
    const path = prefix + entry.name;
    if (entry.isDirectory()) await walk(join(folder, entry.name), `${path}/`, rows, skipped, false);
    else if (entry.isFile() && isNoteName(entry.name)) {
      const info = statOrNull(join(folder, entry.name));
      if (info) rows.push({ path, bytes: info.size, mtimeMs: Math.trunc(info.mtimeMs) });
      done += 1;
      if (done % SLICE === 0) await yieldToRequests();
    }
  }
  await yieldToRequests();
}

// The folder's entries whose names are UTF-8, decoded; the notes behind the
// others (in a folder of such a name, all notes below it) are counted.
function textNamedEntries(folder, skipped) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const kept = [];
  for (const entry of readdirSync(folder, { withFileTypes: true, encoding: 'buffer' })) {
    let name;
    try {
      name = decoder.decode(entry.name);
    } catch {
      skipped.count += countNotesUnder(Buffer.concat([Buffer.from(`${folder}/`), entry.name]), entry);
      continue;
    }
    kept.push({ name, isDirectory: () => entry.isDirectory(), isFile: () => entry.isFile() });
  }
  return kept;
}

function countNotesUnder(path, entry) {
  const name = entry.name.toString('latin1');
  if (name.startsWith('.')) return 0;
  if (entry.isFile()) return isNoteName(name) ? 1 : 0;
  if (!entry.isDirectory()) return 0;
  let entries;
  try {
    entries = readdirSync(path, { withFileTypes: true, encoding: 'buffer' });
  } catch {
    return 0;
  }
  return entries.reduce((sum, inner) => sum + countNotesUnder(Buffer.concat([path, Buffer.from('/'), inner.name]), inner), 0);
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
