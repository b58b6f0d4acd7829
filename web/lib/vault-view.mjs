// The vault pane reduced to data: reducers over the pane's state and the
// transports' ask results, and the helpers that decide what the pane says.
// No document, no requests, no clock but the `now` a caller passes in.
import { VAULT } from '../vendor/strings.mjs';

export const VAULT_STATUS = Object.freeze({
  IDLE: 'idle',
  LOADING: 'loading',
  READY: 'ready',
  FAILED: 'failed',
});

const NO_REASON = 'Your hub refused that and gave no reason.';
const EDIT_REASON = 'edited in the Kelvra app';
const ROOT_LABEL = 'In the vault root';

// label, fallback sentence, and whether the machine's own sentence is ignored.
const REFUSALS = Object.freeze({
  'unsupported-op': Object.freeze({
    label: 'Older hub',
    always: true,
    message: 'The machine you paired with is running a Kelvra that predates vault browsing. Update it there and this page will fill in — nothing needs re-pairing.',
  }),
  'read-only': Object.freeze({
    label: 'Read only',
    message: 'Your hub answers questions about your vault from a browser, but it will not change it. Edits happen on the machine itself.',
  }),
  'no-vault': Object.freeze({
    label: 'No vault open',
    message: 'That machine has no vault open. Run `kelvra vault init` on the machine that holds it.',
  }),
  'not-found': Object.freeze({
    label: 'Gone',
    message: 'There is no note at that path any more. The list may be out of date — reload it.',
  }),
  'bad-path': Object.freeze({
    label: 'Refused',
    message: 'Your hub only serves Markdown notes from inside your vault.',
  }),
  conflict: Object.freeze({
    label: 'Not saved',
    message: 'That note changed since you opened it, so nothing was written. Choose which version to keep.',
  }),
  unpaired: Object.freeze({
    label: 'Not paired',
    message: 'This browser is not paired with your hub any more. Pair it again from the Connection screen.',
  }),
  'send-failed': Object.freeze({
    label: 'Hub not here',
    always: true,
    message: 'Your hub is not on the relay right now. Open Kelvra on the machine that holds your vault, and this page will reach it.',
  }),
  disconnected: Object.freeze({
    label: 'Connection dropped',
    message: 'The connection to your hub dropped before it answered. Try again.',
  }),
  timeout: Object.freeze({
    label: 'No answer',
    message: 'Your hub is on the relay but did not answer in time.',
  }),
});
const REFUSAL_ALIASES = Object.freeze({ 'pairing-rejected': 'unpaired', 'pairing-expired': 'unpaired' });

const READ_ONLY_NOTE = 'Kelvra’s engine will not write to this note, so it can be read here but not edited.';

const EXISTS_TITLE = 'There is already a note there';
const EXISTS_BODY = 'Nothing was written. Open that note to edit it, or save this under another name.';

const CONNECT = 'Connect this browser';
const UNREACHABLE = Object.freeze({
  none: Object.freeze({
    ok: false,
    label: 'Not connected',
    message: 'Your notes live on your own computer. Connect this browser to see them.',
    action: CONNECT,
  }),
  managed: Object.freeze({
    ok: false,
    label: 'Managed mode',
    message: 'Kelvra is doing the thinking for you and nothing else — your vault stays on your machine, and this page has no way in. Connect this browser to your own computer to read your notes here.',
    action: CONNECT,
  }),
});

// ---- the list ---------------------------------------------------------------

export function emptyVault() {
  return {
    status: VAULT_STATUS.IDLE,
    notes: [],
    total: 0,
    truncated: false,
    error: null,
    open: null,
    note: null,
    noteError: null,
    reading: false,
    query: '',
    editor: null,
    creating: null,
  };
}

export function beginList(state) {
  return patch(state, { status: VAULT_STATUS.LOADING, error: null });
}

export function applyList(state, res) {
  if (!res || res.ok !== true) {
    return { ...state, status: VAULT_STATUS.FAILED, error: normaliseRefusal(res && res.error) };
  }
  const payload = res.payload || {};
  const rows = Array.isArray(payload.notes) ? payload.notes : [];
  const notes = rows
    .filter((row) => row && typeof row === 'object' && typeof row.path === 'string' && row.path !== '')
    .map((row) => ({ path: row.path, mtimeMs: toNumber(row.mtimeMs), size: toNumber(row.size) }));
  const total = typeof payload.total === 'number' && payload.total !== 0 && Number.isFinite(payload.total)
    ? payload.total
    : notes.length;
  return {
    ...state,
    status: VAULT_STATUS.READY,
    notes,
    total,
    // A transport that counts the whole vault but sends only its first part
    // has truncated the list whether or not it says so.
    truncated: payload.truncated === true || total > notes.length,
    error: null,
  };
}

export function setQuery(state, query) {
  return patch(state, { query: query == null ? '' : String(query) });
}

// ---- one note -----------------------------------------------------------------

export function beginRead(state, path) {
  return { ...state, open: String(path), note: null, noteError: null, reading: true, editor: null };
}

export function applyRead(state, path, res) {
  // A slow answer for a note the reader has left must never replace the one on screen.
  if (state.open === null || state.open !== String(path)) return state;
  if (!res || res.ok !== true) {
    return { ...state, reading: false, note: null, noteError: normaliseRefusal(res && res.error) };
  }
  const p = res.payload || {};
  const note = {
    path: nonEmptyString(p.path) || state.open,
    content: typeof p.content === 'string' ? p.content : '',
    frontmatter: isPlainObject(p.frontmatter) ? p.frontmatter : null,
    bytes: typeof p.bytes === 'number' && Number.isFinite(p.bytes) ? p.bytes : 0,
    hash: nonEmptyString(p.hash),
    // Only a note the engine will not write carries the flag and its reason.
    ...(p.writable === false ? { writable: false, why: nonEmptyString(p.why) } : {}),
  };
  return { ...state, reading: false, noteError: null, note };
}

export function closeNote(state) {
  if (state.open === null) return state;
  return { ...state, open: null, note: null, noteError: null, editor: null, reading: false };
}

// ---- the note composer ----------------------------------------------------------

export function beginNewNote(state) {
  if (!state || state.creating) return state;
  return { ...state, creating: { name: '', error: null } };
}

export function setNewNoteName(state, name) {
  if (!state.creating) return state;
  return patchCreating(state, { name: name == null ? '' : String(name), error: null });
}

export function cancelNewNote(state) {
  return state.creating ? { ...state, creating: null } : state;
}

export function failNewNote(state, error) {
  if (!state.creating) return state;
  return patchCreating(state, { error: error == null ? '' : String(error) });
}

// The reader's own name checked before anything is sent: the engine refuses
// the same names, but a refusal after a round trip reads as a malfunction.
export function newNotePath(name, { words = VAULT.compose } = {}) {
  const trimmed = (name == null ? '' : String(name)).trim();
  if (trimmed === '') return { ok: false, error: words.empty };
  if (trimmed.startsWith('/') || trimmed.startsWith('\\')) return { ok: false, error: words.unsafe };
  if (trimmed.replace(/\\/g, '/').split('/').includes('..')) return { ok: false, error: words.unsafe };
  const path = /\.[a-z0-9]+$/i.test(trimmed) ? trimmed : `${trimmed}.md`;
  return { ok: true, path };
}

// ---- the editor -----------------------------------------------------------------

export function beginEdit(state) {
  if (!state.note || state.editor || state.note.writable === false) return state;
  const { path, content, hash } = state.note;
  return {
    ...state,
    editor: {
      path,
      draft: content,
      base: content,
      baseHash: hash || null,
      saving: false,
      error: null,
      conflict: null,
      force: false,
    },
  };
}

export function setDraft(state, text) {
  return patchEditor(state, { draft: text == null ? '' : String(text) });
}

export function isDirty(state) {
  return Boolean(state && state.editor && state.editor.draft !== state.editor.base);
}

export function cancelEdit(state) {
  return state.editor ? { ...state, editor: null } : state;
}

export function beginSave(state) {
  return patchEditor(state, { saving: true, error: null, conflict: null });
}

// A refused save never discards the draft; a conflict keeps the other version too.
export function applySave(state, res) {
  const editor = state.editor;
  if (!editor) return state;
  if (!res || res.ok !== true) {
    const refusal = normaliseRefusal(res && res.error);
    if (refusal.code === 'conflict') {
      const conflict = {
        kind: refusal.conflict || 'stale',
        current: refusal.current ?? null,
        currentHash: refusal.currentHash ?? null,
        message: refusal.message,
      };
      return { ...state, editor: { ...editor, saving: false, error: null, conflict } };
    }
    return { ...state, editor: { ...editor, saving: false, error: refusal } };
  }
  const payload = res.payload || {};
  const path = nonEmptyString(payload.path) || editor.path;
  const previous = state.note || {};
  const note = {
    ...previous,
    path,
    content: editor.draft,
    frontmatter: previous.frontmatter ?? null,
    bytes: editor.draft.length,
    hash: nonEmptyString(payload.hash),
  };
  return { ...state, open: path, note, reading: false, noteError: null, editor: null };
}

// "Load theirs": the reader's own text goes, so only their explicit answer calls this.
export function takeCurrent(state) {
  const conflict = state.editor && state.editor.conflict;
  if (!conflict || typeof conflict.current !== 'string') return state;
  return {
    ...state,
    editor: {
      ...state.editor,
      draft: conflict.current,
      base: conflict.current,
      baseHash: conflict.currentHash ?? null,
      conflict: null,
      error: null,
      force: false,
    },
  };
}

export function keepMine(state) {
  if (!state.editor || !state.editor.conflict) return state;
  return { ...state, editor: { ...state.editor, conflict: null, error: null, force: true } };
}

export function saveRequest(state, { reason = EDIT_REASON } = {}) {
  const editor = state && state.editor;
  if (!editor) return null;
  const request = { path: editor.path, text: editor.draft, reason };
  if (editor.force) request.force = true;
  else if (editor.baseHash) request.baseHash = editor.baseHash;
  return request;
}

// ---- display helpers ----------------------------------------------------------

export function noteTitle(path) {
  const whole = String(path ?? '');
  const title = whole.slice(whole.lastIndexOf('/') + 1).replace(/\.md$/i, '');
  return title || whole;
}

export function noteFolder(path) {
  const whole = String(path ?? '');
  const slash = whole.lastIndexOf('/');
  return slash < 0 ? '' : whole.slice(0, slash);
}

const MINUTE = 60_000;

export function stamp(mtimeMs, now) {
  if (typeof mtimeMs !== 'number' || !Number.isFinite(mtimeMs) || mtimeMs === 0) return '—';
  const age = now - mtimeMs;
  if (!(age >= MINUTE)) return 'just now';
  const minutes = Math.floor(age / MINUTE);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  const date = new Date(mtimeMs);
  const year = date.getUTCFullYear();
  if (Number.isNaN(year)) return '—';
  return `${String(year).padStart(4, '0')}-${pad2(date.getUTCMonth() + 1)}-${pad2(date.getUTCDate())}`;
}

export function groupNotes(notes, { query = '', now } = {}) {
  const needle = String(query ?? '').trim().toLowerCase();
  const groups = [];
  for (const group of sortedGroups(Array.isArray(notes) ? notes : [])) {
    const kept = [];
    for (const entry of group.entries) {
      if (needle && !entry.lowerPath.includes(needle)) continue;
      kept.push({ ...entry.note, title: entry.title, stamp: stamp(entry.note.mtimeMs, now) });
    }
    if (kept.length > 0) groups.push({ folder: group.folder, label: group.label, notes: kept });
  }
  return groups;
}

// The grouping and the locale order depend only on the list, not on the query,
// so they are worked out once per list: a search keystroke over ten thousand
// notes then costs one pass. Lists are never changed in place (every reducer
// makes a new one), which is what makes the list itself a sound key.
const groupCache = new WeakMap();

function sortedGroups(notes) {
  let groups = groupCache.get(notes);
  if (groups) return groups;
  const byFolder = new Map();
  for (const note of notes) {
    const folder = noteFolder(note.path);
    let entries = byFolder.get(folder);
    if (!entries) byFolder.set(folder, (entries = []));
    entries.push({ note, title: noteTitle(note.path), lowerPath: note.path.toLowerCase() });
  }
  groups = [...byFolder.keys()]
    .sort((a, b) => (a === '' ? -1 : b === '' ? 1 : a.localeCompare(b)))
    .map((folder) => ({
      folder,
      label: folder === '' ? ROOT_LABEL : folder,
      entries: byFolder.get(folder).sort((a, b) => a.title.localeCompare(b.title)),
    }));
  groupCache.set(notes, groups);
  return groups;
}

// The text a reader is shown: front matter the transport read into facts is
// shown as those facts, not a second time as Markdown. A block it could not
// read stays in the text, so nothing in the file goes unseen.
const FRONT_MATTER = /^\uFEFF?---[ \t]*\r?\n(?:[\s\S]*?\r?\n)?(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;

export function noteBody(note) {
  const content = note && typeof note.content === 'string' ? note.content : '';
  return note && note.frontmatter ? content.replace(FRONT_MATTER, '') : content;
}

// A wikilink names a note, not a path; an ambiguous name is never guessed at.
export function resolveWikilink(notes, target) {
  const wanted = String(target ?? '').trim().toLowerCase();
  if (!wanted || !Array.isArray(notes)) return null;
  const exact = notes.find((n) => {
    const path = n.path.toLowerCase();
    return path === wanted || path === `${wanted}.md`;
  });
  if (exact) return exact.path;
  const byTitle = notes.filter((n) => noteTitle(n.path).toLowerCase() === wanted);
  return byTitle.length === 1 ? byTitle[0].path : null;
}

export function refusalNotice(error, context = 'list') {
  const { code } = normaliseRefusal(error);
  const row = REFUSALS[REFUSAL_ALIASES[code] || code];
  const theirs = error && typeof error === 'object' ? nonEmptyString(error.message) : null;
  if (!row) {
    const label = context === 'note' ? 'Could not read that note' : 'Could not reach your vault';
    return { code, label, message: theirs || NO_REASON };
  }
  return { code, label: row.label, message: (!row.always && theirs) || row.message };
}

export function conflictQuestion(conflict) {
  const kind = conflict && (conflict.kind === 'gone' || conflict.kind === 'exists') ? conflict.kind : 'stale';
  const theirs = conflict ? nonEmptyString(conflict.message) : null;
  const words = VAULT.editor;
  if (kind === 'gone') {
    return { kind, title: words.goneTitle, body: theirs || words.goneBody, keep: words.writeAgain, load: null };
  }
  if (kind === 'exists') {
    return { kind, title: EXISTS_TITLE, body: theirs || EXISTS_BODY, keep: null, load: null };
  }
  // A button that would blank the editor is not an answer.
  const load = conflict && typeof conflict.current === 'string' ? words.loadTheirs : null;
  return { kind, title: words.staleTitle, body: words.staleBody, keep: words.keepMine, load };
}

// Asked only after a successful list: "empty" is said only when the machine answered.
export function listEmptyState(state, { canWrite = false } = {}) {
  const query = String((state && state.query) ?? '').trim();
  if (query) {
    const miss = VAULT.searchMiss;
    return {
      title: miss.title,
      body: `${miss.bodyPrefix} “${query}”. ${miss.hint}`,
      action: null,
      canWrite: Boolean(canWrite),
    };
  }
  const words = canWrite ? VAULT.emptyWritable : VAULT.emptyReadOnly;
  return { title: words.title, body: words.body, action: words.action ?? null, canWrite: Boolean(canWrite) };
}

export function listEmptyText(state, opts) {
  return listEmptyState(state, opts).body;
}

// Writing needs both facts: the engine served this page, and its client is still
// held (it is dropped the moment the engine stops answering).
export function canWrite({ local, localClient } = {}) {
  return local?.present === true && Boolean(localClient);
}

// Why this note cannot be edited here, when the engine said so; null otherwise.
export function readOnlyNotice(note) {
  if (!note || note.writable !== false) return null;
  return { label: REFUSALS['read-only'].label, message: note.why || READ_ONLY_NOTE };
}

export function vaultReachable(session) {
  if (!session) return UNREACHABLE.none;
  if (session.mode === 'managed') return UNREACHABLE.managed;
  return { ok: true };
}

// ---- helpers ------------------------------------------------------------------

// A refusal that reaches the surface always has a code and a sentence, and a
// conflict never loses the other version on its way there.
function normaliseRefusal(error) {
  if (!error || typeof error !== 'object') return { code: 'hub-error', message: NO_REASON };
  const refusal = {
    code: error.code == null || error.code === '' ? 'hub-error' : String(error.code),
    message: error.message == null || error.message === '' ? NO_REASON : String(error.message),
  };
  if (error.conflict) refusal.conflict = String(error.conflict);
  if (typeof error.current === 'string') refusal.current = error.current;
  if (typeof error.currentHash === 'string') refusal.currentHash = error.currentHash;
  return refusal;
}

function patch(record, changes) {
  for (const key of Object.keys(changes)) {
    if (record[key] !== changes[key]) return { ...record, ...changes };
  }
  return record;
}

function patchEditor(state, changes) {
  if (!state.editor) return state;
  const editor = patch(state.editor, changes);
  return editor === state.editor ? state : { ...state, editor };
}

function patchCreating(state, changes) {
  const creating = patch(state.creating, changes);
  return creating === state.creating ? state : { ...state, creating };
}

function pad2(n) {
  return n < 10 ? `0${n}` : String(n);
}

function toNumber(value) {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

function nonEmptyString(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
