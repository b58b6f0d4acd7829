// The change record from the command line: `log` lists the kept versions,
// newest first, and `undo` puts one back through the note store, so an undo
// is checked and recorded like any other write.
import { realpath, stat } from 'node:fs/promises';
import { listVersions } from './change-record.mjs';
import { fsWords } from './fs-words.mjs';
import { createNoteStore } from './note-store.mjs';
import { parseNotePath } from './note-path.mjs';

// → { code, out } with the text for standard output (code 0) or standard
// error (any other code). A vault that does not exist is not created here:
// there is nothing to list or undo in it.
export async function runRecordCommand(args, dir) {
  const root = await existingVault(dir);
  if (!root.ok) return { code: 1, out: root.error };
  return args.command === 'log' ? log(root.path, args.path) : undo(root.path, args.id);
}

// One plain line per kept version: id, when, who, note, what was there.
export function logLine(entry) {
  const before = entry.existed ? `${entry.size} bytes` : 'did not exist';
  return [entry.id, entry.time, entry.who, entry.path, before, entry.reason].join('  ');
}

async function log(root, rawPath) {
  let path = null;
  if (rawPath !== null) {
    const parsed = parseNotePath(rawPath);
    if (!parsed.ok) return { code: 1, out: parsed.error };
    path = parsed.path;
  }
  const entries = await listVersions(root, { path });
  if (entries.length === 0) {
    return { code: 0, out: path === null ? 'The change record is empty.' : `The change record holds no version of ${path}.` };
  }
  return { code: 0, out: entries.map(logLine).join('\n') };
}

async function undo(root, id) {
  const outcome = await createNoteStore(root).undo(id);
  if (!outcome.ok) return { code: 1, out: `Not undone: ${outcome.error}` };
  const { path, hash, recorded } = outcome.value;
  const what = hash === null ? `${path} is removed, as it did not exist before ${id}` : `${path} is back to the version ${id} replaced`;
  return { code: 0, out: `${what}. This undo is recorded as ${recorded}, so it can be undone too.` };
}

async function existingVault(dir) {
  try {
    if (!(await stat(dir)).isDirectory()) return { ok: false, error: `${dir} is a file, not a vault folder.` };
    return { ok: true, path: await realpath(dir) };
  } catch (error) {
    return { ok: false, error: error.code === 'ENOENT' ? `There is no vault at ${dir}.` : `Kelvra cannot read the vault folder ${dir}: ${fsWords(error)}.` };
  }
}
