// Which vault-relative paths name a note, and where on disk they lead.
//
// A note path is "/"-separated, relative, free of ".." and NUL, ends in ".md"
// and passes through no hidden file or folder. Hidden entries (".git",
// ".kelvra", editors' folders) are not part of the vault the listing shows,
// and the note routes are no general file access to the person's folder:
// the listing shows only .md files, so anything else written here would
// vanish from the index, and a write into ".git" could change what git runs.
import { realpath } from 'node:fs/promises';
import { dirname, isAbsolute, join, relative, sep } from 'node:path';

export const CONTROL_FOLDER = '.kelvra';
export const NOTE_EXTENSION = '.md';

// → { ok: true, path } with the path normalised ("." and empty segments
// dropped), or { ok: false, error } with the sentence the reader sees.
export function parseNotePath(raw) {
  if (typeof raw !== 'string' || raw.trim() === '') return refuse('A note path is required.');
  if (raw.includes('\0')) return refuse('A note path cannot contain a NUL character.');
  if (raw.startsWith('/') || raw.startsWith('\\')) {
    return refuse('A note path is relative to the vault; it cannot start with a slash.');
  }
  const segments = raw.split('/').filter((segment) => segment !== '' && segment !== '.');
  const why = segmentsProblem(segments);
  return why ? refuse(why) : { ok: true, path: segments.join('/') };
}

export function isNoteName(name) {
  return !name.startsWith('.') && name.toLowerCase().endsWith(NOTE_EXTENSION);
}

// The real file a parsed note path leads to. The nearest ancestor that exists
// is resolved through its symbolic links, so a link inside the vault cannot
// carry a read or a write to somewhere outside it.
export async function resolveNoteFile(root, path) {
  const target = join(root, ...path.split('/'));
  const { existing, real } = await nearestReal(target);
  const rest = relative(existing, target);
  const file = rest === '' ? real : join(real, rest);
  const inside = relative(root, file);
  if (inside === '' || inside.startsWith('..') || isAbsolute(inside)) {
    return refuse('That path leads outside the vault through a symbolic link.');
  }
  if (segmentsProblem(inside.split(sep))) {
    return refuse('That path leads through a symbolic link to a place that holds no notes.');
  }
  return { ok: true, file };
}

function segmentsProblem(segments) {
  if (segments.length === 0) return 'A note path is required.';
  if (segments.includes('..')) return 'A note path cannot step out of its folder with "..".';
  if (segments.includes(CONTROL_FOLDER)) return `"${CONTROL_FOLDER}" is the engine's own folder, not a place for notes.`;
  const hidden = segments.find((segment) => segment.startsWith('.'));
  if (hidden) return `"${hidden}" is hidden; notes in hidden files and folders are not part of the vault.`;
  if (!isNoteName(segments[segments.length - 1])) {
    return `Kelvra keeps notes as ${NOTE_EXTENSION} files; "${segments[segments.length - 1]}" is not one.`;
  }
  return null;
}

async function nearestReal(target) {
  for (let probe = target; ; probe = dirname(probe)) {
    try {
      return { existing: probe, real: await realpath(probe) };
    } catch (error) {
      if (!['ENOENT', 'ENOTDIR'].includes(error.code) || dirname(probe) === probe) throw error;
    }
  }
}

function refuse(error) {
  return { ok: false, error };
}
