// Reading and writing notes in the vault. Every write names what it expects
// to find (the fingerprint it was read at, nothing at all for a create, or a
// forced overwrite), and a write that would clobber something else is refused
// with the version that is there now, so nobody's writing is ever lost. The
// version a write replaces is kept in the change record first, so every
// write can be undone.
import { isUtf8 } from 'node:buffer';
import { createHash } from 'node:crypto';
import { mkdir, readFile, stat } from 'node:fs/promises';
import { dirname } from 'node:path';
import { removeFileDurably, writeFileAtomic } from './atomic-write.mjs';
import { forgetVersion, isRecordId, keepVersion, readVersion, trimRecord } from './change-record.mjs';
import { parseFrontmatter } from './frontmatter.mjs';
import { fsWords } from './fs-words.mjs';
import { createKeyedQueue } from './keyed-queue.mjs';
import { listNotes } from './note-list.mjs';
import { parseNotePath, resolveNoteFile } from './note-path.mjs';

// Larger notes are neither opened nor accepted: the page holds the whole
// text in an editor box, and the request body is capped at the same size.
export const NOTE_SIZE_CAP = 8 * 1024 * 1024;
export const DEFAULT_REASON = 'no reason given';

const WRITE = Object.freeze({ write: true });

export const NOT_TEXT_WORDS = 'This note is not UTF-8 text, so Kelvra shows it with replacement marks and will not save over it. Edit it in the program that wrote it.';
export const READ_ONLY_WORDS = 'This note is read-only on disk, so Kelvra will not change it. Make the file writable to edit it here.';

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
// is none): { write } or { conflict }. A write that names no version at
// all may only create; over an existing note it is as stale as a wrong hash.
export function writeDecision(currentHash, { baseHash, force, expectCreate }) {
  if (expectCreate) return currentHash === null ? WRITE : { conflict: 'exists' };
  if (force) return WRITE;
  if (baseHash === null || baseHash === undefined) return currentHash === null ? WRITE : { conflict: 'stale' };
  if (currentHash === null) return { conflict: 'gone' };
  return currentHash === baseHash ? WRITE : { conflict: 'stale' };
}

const CONFLICT_WORDS = Object.freeze({
  stale: (path) => `${path} is not the version this edit started from, so nothing was written.`,
  gone: (path) => `${path} is no longer on disk, so nothing was written.`,
  exists: (path) => `There is already a note at ${path}, so nothing was written.`,
  changed: (path) => `${path} has changed since that write, so it was not undone: undoing it now would lose the newer text.`,
});

// Whether the file's mode bits let this user write it. The bits are read
// rather than asked of access(): for root access() always says yes, and a
// note its owner marked read-only must stay so whoever runs the engine.
export function modeAllowsWrite({ mode, uid, gid }, user) {
  if (user.uid === uid) return (mode & 0o200) !== 0;
  if (user.gids.includes(gid)) return (mode & 0o020) !== 0;
  return (mode & 0o002) !== 0;
}

// Outcomes are { ok: true, value } or { ok: false, code, error, ... } with
// code one of "bad-request", "bad-path", "not-found", "too-large",
// "conflict", "read-only", "failed".
export function createNoteStore(root, { now = () => new Date(), recordBounds = {} } = {}) {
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
      const { bytes, hash } = current.note;
      const content = bytes.toString('utf8');
      const why = notWritableWhy(current.note);
      return {
        ok: true,
        value: { path, content, frontmatter: parseFrontmatter(content), hash, writable: why === null, ...(why ? { why } : {}) },
      };
    } catch (error) {
      return fsFailure(error, path, 'read');
    }
  }

  // A write from the page: "forced" when it overwrites whatever is there.
  async function write(body) {
    const parsed = parseWriteRequest(body);
    if (!parsed.ok) return parsed;
    const { request } = parsed;
    const bytes = Buffer.from(request.text, 'utf8');
    if (bytes.length > NOTE_SIZE_CAP) return refusal('too-large', 'That note is larger than 8 MiB as UTF-8 text; the engine does not write notes that big.');
    const target = await locate(request.path);
    if (!target.ok) return target;
    // Saving replacement marks over bytes that are not UTF-8 would destroy
    // them; only the reader's own "keep mine" overwrites, and the record
    // keeps the bytes it replaced.
    const decide = (existing) => {
      const decision = writeDecision(existing?.hash ?? null, request);
      if (!decision.conflict && existing && !existing.text && !request.force) return { readOnly: NOT_TEXT_WORDS };
      return decision;
    };
    const who = request.force ? 'forced' : 'page';
    return replaceSerially(target, { bytes, who, reason: request.reason, decide });
  }

  // Puts back the version a recorded write replaced, if the note is still
  // what that write left; the undo is itself recorded.
  async function undo(id) {
    if (!isRecordId(id)) return refusal('bad-request', `"${id}" is not a change record id; the log command lists them.`);
    let version;
    try {
      version = await readVersion(root, id);
    } catch (error) {
      return fsFailure(error, 'the change record', 'read');
    }
    if (!version) return refusal('not-found', `There is no version ${id} in the change record.`);
    const target = await locate(version.path);
    if (!target.ok) return target;
    const decide = (existing) => ((existing?.hash ?? null) === version.wrote ? WRITE : { conflict: 'changed' });
    return replaceSerially(target, { bytes: version.before, who: 'command line', reason: `undo of ${id}`, decide });
  }

  function replaceSerially(target, change) {
    return serially(target.file, () => replace(target, change).catch((error) => fsFailure(error, target.path, 'write')));
  }

  // `bytes` null removes the note. → { ok: true, value: { path, hash, recorded } }.
  async function replace({ path, file }, { bytes, who, reason, decide }) {
    const current = await loadCurrent(file, path);
    if (!current.ok) return current;
    const existing = current.note;
    if (existing && !existing.writable) return refusal('read-only', READ_ONLY_WORDS);
    const decision = decide(existing);
    if (decision.readOnly) return refusal('read-only', decision.readOnly);
    if (decision.conflict) {
      return {
        ...refusal('conflict', CONFLICT_WORDS[decision.conflict](path)),
        conflict: decision.conflict,
        ...(existing ? { current: existing.bytes.toString('utf8'), currentHash: existing.hash } : {}),
      };
    }
    const wrote = bytes === null ? null : noteHash(bytes);
    const kept = { path, before: existing?.bytes ?? null, hash: existing?.hash ?? null, wrote, who, reason, time: now() };
    const recorded = await keepVersion(root, kept);
    try {
      if (bytes === null) await removeFileDurably(file);
      else {
        await mkdir(dirname(file), { recursive: true });
        await writeFileAtomic(file, bytes, { mode: existing?.mode ?? null });
      }
    } catch (error) {
      await forgetVersion(root, recorded).catch(() => {});
      throw error;
    }
    // The note is written; a record that could not be trimmed now is
    // trimmed by the next write, and must not make this one look failed.
    await trimRecord(root, recordBounds).catch(() => {});
    return { ok: true, value: { path, hash: wrote, recorded } };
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

  return { list, read, write, undo };
}

// → { ok: true, note: { bytes, hash, mode, text, writable } or null when
// there is no file }.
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
  const writable = modeAllowsWrite(info, currentUser());
  return { ok: true, note: { bytes, hash: noteHash(bytes), mode: info.mode & 0o7777, text: isUtf8(bytes), writable } };
}

// Why the page may not save over this note, or null when it may.
function notWritableWhy(note) {
  if (!note.writable) return READ_ONLY_WORDS;
  return note.text ? null : NOT_TEXT_WORDS;
}

function currentUser() {
  return { uid: process.getuid(), gids: [process.getgid(), ...process.getgroups()] };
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
