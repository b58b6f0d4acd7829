// The engine's change record inside the vault: every write that creates,
// replaces or removes a note first keeps the version it is about to replace
// (or the fact that there was none), with who wrote, why and when, so every
// save can be undone.
//
// One JSON file per version, written atomically, so a kill mid-write leaves
// the record whole. The file name carries what the bound needs (the order,
// the note and the file's own size), so keeping the record small costs one
// folder read, not a read of every kept version.
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readFile, readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { writeFileAtomic } from './atomic-write.mjs';
import { CONTROL_FOLDER } from './note-path.mjs';

export const CHANGES_FOLDER = join(CONTROL_FOLDER, 'changes');
export const VERSIONS_PER_NOTE = 20;
export const RECORD_BYTES_CAP = 256 * 1024 * 1024;

const RECORD_NAME = /^(\d{8}-\d{6}-\d{3}-[0-9a-f]{4})\.([0-9a-f]{16})\.(\d+)\.json$/;
const ID_FORM = /^\d{8}-\d{6}-\d{3}-[0-9a-f]{4}$/;

// Ids sort in the order the versions were kept. Within one process two
// records never share a millisecond, so "newest first" is never a coin toss.
let lastMs = 0;

export function isRecordId(text) {
  return ID_FORM.test(text);
}

// Keeps `before` (the bytes now on disk, or null when the note does not
// exist) ahead of a write that leaves `wrote` (the hash the note will have,
// or null when the write removes it). → the record's id.
export async function keepVersion(root, { path, before, hash, wrote, who, reason, time }) {
  const folder = join(root, CHANGES_FOLDER);
  await mkdir(folder, { recursive: true });
  const ms = Math.max(time.getTime(), lastMs + 1);
  lastMs = ms;
  const at = new Date(ms);
  const id = `${compactTime(at)}-${randomBytes(2).toString('hex')}`;
  const entry = {
    id, time: at.toISOString(), who, reason, path, existed: before !== null,
    size: before?.length ?? null, hash, wrote, ...contentFields(before),
  };
  const bytes = Buffer.from(`${JSON.stringify(entry, null, 2)}\n`, 'utf8');
  await writeFileAtomic(join(folder, `${id}.${pathKey(path)}.${bytes.length}.json`), bytes);
  return id;
}

// Drops a version kept for a write that then failed: it records nothing
// that happened.
export async function forgetVersion(root, id) {
  const named = (await recordFiles(root)).find((file) => file.id === id);
  if (named) await rm(join(root, CHANGES_FOLDER, named.name), { force: true });
}

// The kept versions, newest first, without their bytes; only those of `path`
// when it is given.
export async function listVersions(root, { path = null } = {}) {
  const key = path === null ? null : pathKey(path);
  const files = (await recordFiles(root)).filter((file) => key === null || file.key === key);
  const entries = [];
  for (const file of files.reverse()) {
    const entry = await readEntry(root, file.name);
    if (entry && (path === null || entry.path === path)) entries.push(withoutContent(entry));
  }
  return entries;
}

// One kept version with its bytes (`before`, null for "did not exist"), or
// null when the record holds no such id.
export async function readVersion(root, id) {
  const named = (await recordFiles(root)).find((file) => file.id === id);
  const entry = named && await readEntry(root, named.name);
  if (!entry) return null;
  const before = !entry.existed ? null
    : entry.contentBase64 !== undefined ? Buffer.from(entry.contentBase64, 'base64') : Buffer.from(entry.content, 'utf8');
  return { ...withoutContent(entry), before };
}

// The bound: at most `perNote` versions of each note, then the oldest out
// until the record fits in `capBytes`, but never a note's newest version.
export function versionsToDrop(files, { perNote = VERSIONS_PER_NOTE, capBytes = RECORD_BYTES_CAP } = {}) {
  const newestFirst = [...files].sort((a, b) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
  const seen = new Map();
  const drop = new Set();
  const newest = new Set();
  let total = 0;
  for (const file of newestFirst) {
    const rank = (seen.get(file.key) ?? 0) + 1;
    seen.set(file.key, rank);
    if (rank === 1) newest.add(file.name);
    if (rank > perNote) drop.add(file.name);
    else total += file.bytes;
  }
  for (const file of newestFirst.reverse()) {
    if (total <= capBytes) break;
    if (drop.has(file.name) || newest.has(file.name)) continue;
    drop.add(file.name);
    total -= file.bytes;
  }
  return [...drop];
}

// Run once a write has landed, so a failed write never costs an older
// version its place.
export async function trimRecord(root, bounds = {}) {
  for (const name of versionsToDrop(await recordFiles(root), bounds)) {
    await rm(join(root, CHANGES_FOLDER, name), { force: true });
  }
}

// The record's files, oldest first; anything else in the folder is ignored.
async function recordFiles(root) {
  let names;
  try {
    names = await readdir(join(root, CHANGES_FOLDER));
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
  return names.flatMap((name) => {
    const match = RECORD_NAME.exec(name);
    return match ? [{ name, id: match[1], key: match[2], bytes: Number(match[3]) }] : [];
  }).sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// A version trimmed away by another engine between the folder read and this
// read is simply no longer in the record.
async function readEntry(root, name) {
  try {
    return JSON.parse(await readFile(join(root, CHANGES_FOLDER, name), 'utf8'));
  } catch (error) {
    if (error.code === 'ENOENT' || error instanceof SyntaxError) return null;
    throw error;
  }
}

// Text stays readable in the file when the bytes are UTF-8; anything else is
// kept as base64, so the record always holds the exact bytes.
function contentFields(bytes) {
  if (bytes === null) return {};
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? { content: text } : { contentBase64: bytes.toString('base64') };
}

function withoutContent({ content, contentBase64, ...entry }) {
  return entry;
}

function pathKey(path) {
  return createHash('sha256').update(path).digest('hex').slice(0, 16);
}

function compactTime(date) {
  const iso = date.toISOString();
  return `${iso.slice(0, 10).replaceAll('-', '')}-${iso.slice(11, 19).replaceAll(':', '')}-${iso.slice(20, 23)}`;
}
