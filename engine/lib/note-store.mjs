// Reading and writing notes in the vault. Every write names what it expects
// to find (the fingerprint it was read at, nothing at all for a create, or a
// forced overwrite), and a write that would clobber something else is refused
// with the version that is there now, so nobody's writing is ever lost.
import { createHash } from 'node:crypto';
import { mkdir, readFile, stat } from 'node:fs/promises';
import { dirname } from 'node:path';
import { writeFileAtomic } from './atomic-write.mjs';
import { keepOverwritten } from './change-record.mjs';
import { parseFrontmatter } from './frontmatter.mjs';
import { fsWords } from './fs-words.mjs';
import { createKeyedQueue } from './keyed-queue.mjs';
import { listNotes } from './note-list.mjs';
import { parseNotePath, resolveNoteFile } from './note-path.mjs';

// Larger notes are neither opened nor accepted: the page holds the whole
// text in an editor box, and the request body is capped at the same size.
export const NOTE_SIZE_CAP = 8 * 1024 * 1024;
export const DEFAULT_REASON = 'no reason given';

const WRITE = Object.freeze({ write: true, keep: false });

export function noteHash(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// The write's fields checked and defaulted → { ok: true, request } or a
// refusal with code "bad-request".
export function parseWriteRequest(body) {
  const { path, text, reason, baseHash = null, force = false, expectCreate = false } = body;
  if (typeof text !== 'string') return badRequest('A note\'s "text" must be a string.');
  if (reason !== undefined && typeof reason !== 'string') return badRequest('"reason" must be a string.');
  if (baseHash !== null && (typeof baseHash !== 'string' || baseHash === '')) {
    return badRequest('"baseHash" must be the hash the note was read at.');
  }
  if (typeof force !== 'boolean' || typeof expectCreate !== 'boolean') {
    return badRequest('"force" and "expectCreate" must be true or false.');
  }
  if ([baseHash !== null, force, expectCreate].filter(Boolean).length > 1) {
    return badRequest('Send at most one of "baseHash", "force" and "expectCreate".');
  }
  return {
    ok: true,
    request: { path, text, reason: reason?.trim() || DEFAULT_REASON, baseHash, force, expectCreate },
  };
}

// What a write does given the hash of the file now on disk (null when there
// is none): { write, keep } or { conflict }. A write that names no version at
// all may only create; over an existing note it is as stale as a wrong hash.
export function writeDecision(currentHash, { baseHash, force, expectCreate }) {
  if (expectCreate) return currentHash === null ? WRITE : { conflict: 'exists' };
  if (force) return { write: true, keep: currentHash !== null };
  if (baseHash === null || baseHash === undefined) return currentHash === null ? WRITE : { conflict: 'stale' };
  if (currentHash === null) return { conflict: 'gone' };
  return currentHash === baseHash ? WRITE : { conflict: 'stale' };
}

const CONFLICT_WORDS = Object.freeze({
  stale: (path) => `${path} is not the version this edit started from, so nothing was written.`,
  gone: (path) => `${path} is no longer on disk, so nothing was written.`,
  exists: (path) => `There is already a note at ${path}, so nothing was written.`,
});

// Outcomes are { ok: true, value } or { ok: false, code, error, ... } with
// code one of "bad-request", "bad-path", "not-found", "too-large",
// "conflict", "failed".
export function createNoteStore(root, { now = () => new Date() } = {}) {
  const serially = createKeyedQueue();

  async function list() {
    try {
      return { ok: true, value: await listNotes(root) };
    } catch (error) {
      return fsFailure(error, 'the vault', 'read');
    }
  }

  async function read(rawPath) {
    const target = await locate(rawPath);
    if (!target.ok) return target;
    const { path, file } = target;
    try {
      const current = await loadCurrent(file, path);
      if (!current.ok) return current;
      if (!current.note) return refusal('not-found', `There is no note at ${path}.`);
      const content = current.note.bytes.toString('utf8');
      return { ok: true, value: { path, content, frontmatter: parseFrontmatter(content), hash: current.note.hash } };
    } catch (error) {
      return fsFailure(error, path, 'read');
    }
  }

  async function write(body) {
    const parsed = parseWriteRequest(body);
    if (!parsed.ok) return parsed;
    const target = await locate(parsed.request.path);
    if (!target.ok) return target;
    return serially(target.file, () => writeNow(parsed.request, target).catch((error) => fsFailure(error, target.path, 'write')));
  }

  async function writeNow(request, { path, file }) {
    const current = await loadCurrent(file, path);
    if (!current.ok) return current;
    const existing = current.note;
    const decision = writeDecision(existing?.hash ?? null, request);
    if (decision.conflict) {
      return {
        ...refusal('conflict', CONFLICT_WORDS[decision.conflict](path)),
        conflict: decision.conflict,
        ...(existing ? { current: existing.bytes.toString('utf8'), currentHash: existing.hash } : {}),
      };
    }
    if (decision.keep) {
      await keepOverwritten(root, { path, bytes: existing.bytes, hash: existing.hash, reason: request.reason, time: now() });
    }
    const bytes = Buffer.from(request.text, 'utf8');
    await mkdir(dirname(file), { recursive: true });
    await writeFileAtomic(file, bytes, { mode: existing?.mode ?? null });
    return { ok: true, value: { path, hash: noteHash(bytes) } };
  }

  async function locate(rawPath) {
    const parsed = parseNotePath(rawPath);
    if (!parsed.ok) return refusal('bad-path', parsed.error);
    try {
      const resolved = await resolveNoteFile(root, parsed.path);
      return resolved.ok ? { ok: true, path: parsed.path, file: resolved.file } : refusal('bad-path', resolved.error);
    } catch (error) {
      return fsFailure(error, parsed.path, 'read');
    }
  }

  return { list, read, write };
}

// → { ok: true, note: { bytes, hash, mode } or null when there is no file }.
async function loadCurrent(file, path) {
  let info;
  try {
    info = await stat(file);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { ok: true, note: null };
    throw error;
  }
  if (!info.isFile()) return refusal('bad-path', `${path} is a folder, not a note.`);
  if (info.size > NOTE_SIZE_CAP) return refusal('too-large', `${path} is larger than 8 MiB; the engine does not open notes that big.`);
  const bytes = await readFile(file);
  return { ok: true, note: { bytes, hash: noteHash(bytes), mode: info.mode & 0o7777 } };
}

function fsFailure(error, what, verb) {
  if (error.code === 'ENAMETOOLONG') return refusal('bad-path', 'That name is too long for this disk.');
  if (error.code === 'ENOTDIR' || error.code === 'EEXIST') return refusal('bad-path', 'Part of that path is a file, not a folder.');
  return refusal('failed', `The engine could not ${verb} ${what}: ${fsWords(error)}.`);
}

function badRequest(error) {
  return refusal('bad-request', error);
}

function refusal(code, error) {
  return { ok: false, code, error };
}
