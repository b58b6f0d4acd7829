import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VAULT } from '../../web/vendor/strings.mjs';
import {
  VAULT_STATUS,
  emptyVault, beginList, applyList, setQuery,
  beginRead, applyRead, closeNote,
  beginNewNote, setNewNoteName, cancelNewNote, failNewNote, newNotePath,
  beginEdit, setDraft, isDirty, cancelEdit, beginSave, applySave, takeCurrent, keepMine, saveRequest,
  noteTitle, noteFolder, noteBody, stamp, groupNotes, resolveWikilink,
  refusalNotice, conflictQuestion, listEmptyState, listEmptyText, vaultReachable, readOnlyNotice,
} from '../../web/lib/vault-view.mjs';

const NO_REASON = 'Your hub refused that and gave no reason.';
const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

const ok = (payload) => ({ ok: true, payload });
const no = (error) => ({ ok: false, error });

function shown(content = 'hello', hash = 'h1', extra = {}) {
  const s = applyRead(beginRead(emptyVault(), 'Work/Plan.md'), 'Work/Plan.md',
    ok({ path: 'Work/Plan.md', content, frontmatter: { tags: ['a'] }, bytes: content.length, hash, ...extra }));
  return s;
}
const editing = (draft = 'hello changed') => setDraft(beginEdit(shown()), draft);

test('emptyVault has every field from the start', () => {
  assert.deepEqual(emptyVault(), {
    status: 'idle', notes: [], total: 0, truncated: false, error: null, open: null, note: null,
    noteError: null, reading: false, query: '', editor: null, creating: null,
  });
  assert.ok(Object.isFrozen(VAULT_STATUS));
  assert.notEqual(emptyVault(), emptyVault());
});

test('beginList keeps the old notes while reloading and is a no-op when already loading', () => {
  const ready = applyList(emptyVault(), ok({ notes: [{ path: 'a.md' }] }));
  const loading = beginList({ ...ready, error: null });
  assert.equal(loading.status, 'loading');
  assert.deepEqual(loading.notes, ready.notes);
  assert.equal(beginList(loading), loading);
  const failed = applyList(loading, no({ code: 'timeout' }));
  assert.equal(beginList(failed).error, null);
});

const listCases = [
  {
    name: 'rows are reduced, bad rows dropped, total defaults to the rows kept',
    res: ok({ notes: [{ path: 'a.md', mtimeMs: 5, size: 7, extra: 1 }, { path: '' }, { path: 3 }, null, 'x', { path: 'b.md', mtimeMs: 'soon', size: null }] }),
    want: { status: 'ready', total: 2, truncated: false, error: null, notes: [{ path: 'a.md', mtimeMs: 5, size: 7 }, { path: 'b.md', mtimeMs: 0, size: 0 }] },
  },
  {
    name: 'a non-zero total is kept and truncated is read',
    res: ok({ notes: [{ path: 'a.md' }], total: 900, truncated: true }),
    want: { status: 'ready', total: 900, truncated: true, error: null, notes: [{ path: 'a.md', mtimeMs: 0, size: 0 }] },
  },
  {
    name: 'a total above the rows sent is a truncated list even unsaid',
    res: ok({ notes: [{ path: 'a.md' }], total: 12000 }),
    want: { status: 'ready', total: 12000, truncated: true, error: null, notes: [{ path: 'a.md', mtimeMs: 0, size: 0 }] },
  },
  {
    name: 'a zero total counts the rows',
    res: ok({ notes: [{ path: 'a.md' }, { path: 'b.md' }], total: 0 }),
    want: { status: 'ready', total: 2, truncated: false, error: null, notes: [{ path: 'a.md', mtimeMs: 0, size: 0 }, { path: 'b.md', mtimeMs: 0, size: 0 }] },
  },
  {
    name: 'a payload without a notes list is an empty vault',
    res: ok({ notes: 'nope' }),
    want: { status: 'ready', total: 0, truncated: false, error: null, notes: [] },
  },
];
for (const c of listCases) {
  test(`applyList: ${c.name}`, () => {
    const s = applyList(beginList(emptyVault()), c.res);
    const { status, total, truncated, error, notes } = s;
    assert.deepEqual({ status, total, truncated, error, notes }, c.want);
  });
}

const failedListCases = [
  { name: 'no answer at all', res: undefined, error: { code: 'hub-error', message: NO_REASON } },
  { name: 'a refusal without a body', res: no(null), error: { code: 'hub-error', message: NO_REASON } },
  { name: 'a refusal that is a string', res: no('boom'), error: { code: 'hub-error', message: NO_REASON } },
  { name: 'a refusal with a code only', res: no({ code: 'no-vault' }), error: { code: 'no-vault', message: NO_REASON } },
  { name: 'a refusal with a number code', res: no({ code: 500, message: 'bad' }), error: { code: '500', message: 'bad' } },
  { name: 'ok false with a payload', res: { ok: false, payload: { notes: [] } }, error: { code: 'hub-error', message: NO_REASON } },
];
for (const c of failedListCases) {
  test(`applyList fails on ${c.name} and keeps the last good notes`, () => {
    const ready = applyList(emptyVault(), ok({ notes: [{ path: 'keep.md' }], total: 4, truncated: true }));
    const s = applyList(beginList(ready), c.res);
    assert.equal(s.status, 'failed');
    assert.deepEqual(s.error, c.error);
    assert.equal(s.notes, ready.notes);
    assert.equal(s.total, 4);
    assert.equal(s.truncated, true);
  });
}

test('setQuery stores the text and is a no-op for the same text', () => {
  const s = setQuery(emptyVault(), 'plan');
  assert.equal(s.query, 'plan');
  assert.equal(setQuery(s, 'plan'), s);
  assert.equal(setQuery(s, null).query, '');
});

test('beginRead opens the path, drops the note, the refusal and any editor', () => {
  const s = beginRead(editing(), 'Other.md');
  assert.deepEqual(
    { open: s.open, note: s.note, noteError: s.noteError, reading: s.reading, editor: s.editor },
    { open: 'Other.md', note: null, noteError: null, reading: true, editor: null },
  );
});

const readCases = [
  {
    name: 'a full answer',
    payload: { path: 'Work/Plan.md', content: '# Plan', frontmatter: { a: 1 }, bytes: 6, hash: 'abc' },
    want: { path: 'Work/Plan.md', content: '# Plan', frontmatter: { a: 1 }, bytes: 6, hash: 'abc' },
  },
  {
    name: 'a bare answer fills in the requested path and defaults',
    payload: { content: null, frontmatter: ['x'], bytes: '6', hash: '' },
    want: { path: 'Work/Plan.md', content: '', frontmatter: null, bytes: 0, hash: null },
  },
  {
    name: 'a hub answer without a fingerprint',
    payload: { path: 'Work/Plan.md', content: 'x', frontmatter: null },
    want: { path: 'Work/Plan.md', content: 'x', frontmatter: null, bytes: 0, hash: null },
  },
];
for (const c of readCases) {
  test(`applyRead: ${c.name}`, () => {
    const s = applyRead(beginRead(emptyVault(), 'Work/Plan.md'), 'Work/Plan.md', ok(c.payload));
    assert.equal(s.reading, false);
    assert.equal(s.noteError, null);
    assert.deepEqual(s.note, c.want);
  });
}

test('applyRead drops an answer for a note the reader has left, returning the same state', () => {
  const first = beginRead(emptyVault(), 'a.md');
  const second = beginRead(first, 'b.md');
  assert.equal(applyRead(second, 'a.md', ok({ content: 'late' })), second);
  assert.equal(applyRead(second, 'a.md', no({ code: 'timeout' })), second);
  const closed = closeNote(second);
  assert.equal(applyRead(closed, 'b.md', ok({ content: 'late' })), closed);
});

test('applyRead failure keeps the note refusal apart from the list', () => {
  const ready = applyList(emptyVault(), ok({ notes: [{ path: 'a.md' }] }));
  const s = applyRead(beginRead(ready, 'a.md'), 'a.md', no({ code: 'not-found', message: 'no such note' }));
  assert.deepEqual(s.noteError, { code: 'not-found', message: 'no such note' });
  assert.equal(s.note, null);
  assert.equal(s.reading, false);
  assert.equal(s.status, 'ready');
  assert.equal(s.error, null);
});

test('closeNote returns to the index, keeps the composer, and is a no-op without a note', () => {
  const s = { ...editing(), creating: { name: 'x', error: null } };
  const closed = closeNote(s);
  assert.deepEqual(
    [closed.open, closed.note, closed.noteError, closed.editor, closed.reading, closed.creating],
    [null, null, null, null, false, s.creating],
  );
  assert.equal(closeNote(closed), closed);
});

test('the composer: open, type, refuse, keep the name, cancel', () => {
  const base = emptyVault();
  assert.equal(beginNewNote(null), null);
  assert.equal(setNewNoteName(base, 'x'), base);
  assert.equal(cancelNewNote(base), base);
  assert.equal(failNewNote(base, 'no'), base);

  const open = beginNewNote(base);
  assert.deepEqual(open.creating, { name: '', error: null });
  const typed = setNewNoteName(open, 'inbox/today');
  assert.equal(beginNewNote(typed), typed, 'opening twice is not a reset');
  const refused = failNewNote(typed, 'There is already a note there');
  assert.deepEqual(refused.creating, { name: 'inbox/today', error: 'There is already a note there' });
  assert.deepEqual(failNewNote(typed, null).creating, { name: 'inbox/today', error: '' });
  assert.deepEqual(setNewNoteName(refused, 'inbox/tomorrow').creating, { name: 'inbox/tomorrow', error: null }, 'typing clears the refusal');
  assert.deepEqual(setNewNoteName(refused, null).creating, { name: '', error: null });
  assert.equal(setNewNoteName(typed, 'inbox/today'), typed);
  assert.equal(cancelNewNote(refused).creating, null);
});

const nameCases = [
  { name: '', want: { ok: false, error: VAULT.compose.empty } },
  { name: '   \t ', want: { ok: false, error: VAULT.compose.empty } },
  { name: null, want: { ok: false, error: VAULT.compose.empty } },
  { name: '/etc/passwd', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: '  /abs', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: '\\share\\x', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: '../out', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: 'a/../../b', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: 'a\\..\\b', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: 'a/..', want: { ok: false, error: VAULT.compose.unsafe } },
  { name: 'inbox/today', want: { ok: true, path: 'inbox/today.md' } },
  { name: '  inbox/today  ', want: { ok: true, path: 'inbox/today.md' } },
  { name: 'todo.txt', want: { ok: true, path: 'todo.txt' } },
  { name: 'report.q3', want: { ok: true, path: 'report.q3' } },
  { name: 'Plan.MD', want: { ok: true, path: 'Plan.MD' } },
  { name: 'a\\b.txt', want: { ok: true, path: 'a\\b.txt' } },
  { name: 'a..b', want: { ok: true, path: 'a..b' } },
  { name: 'a b..', want: { ok: true, path: 'a b...md' } },
  { name: './a/./b', want: { ok: true, path: './a/./b.md' } },
  { name: 'a//b', want: { ok: true, path: 'a//b.md' } },
  { name: 'notes.', want: { ok: true, path: 'notes..md' } },
  { name: 'v1.2-draft', want: { ok: true, path: 'v1.2-draft.md' } },
];
for (const c of nameCases) {
  test(`newNotePath ${JSON.stringify(c.name)}`, () => {
    assert.deepEqual(newNotePath(c.name, { words: VAULT.compose }), c.want);
  });
}

test('newNotePath without words falls back to the catalogue sentences; given words are used', () => {
  assert.deepEqual(newNotePath(''), { ok: false, error: VAULT.compose.empty });
  assert.deepEqual(newNotePath('/x'), { ok: false, error: VAULT.compose.unsafe });
  assert.deepEqual(newNotePath('/x', { words: { empty: 'E', unsafe: 'U' } }), { ok: false, error: 'U' });
});

test('beginEdit opens on the shown note only once', () => {
  const base = emptyVault();
  assert.equal(beginEdit(base), base);
  const reading = beginRead(base, 'a.md');
  assert.equal(beginEdit(reading), reading);
  const s = beginEdit(shown('body', 'h1'));
  assert.deepEqual(s.editor, {
    path: 'Work/Plan.md', draft: 'body', base: 'body', baseHash: 'h1', saving: false, error: null, conflict: null, force: false,
  });
  assert.equal(beginEdit(s), s);
  assert.equal(beginEdit(shown('body', null)).editor.baseHash, null);
});

test('setDraft, isDirty and cancelEdit', () => {
  const s = beginEdit(shown('body'));
  assert.equal(isDirty(s), false);
  assert.equal(setDraft(s, 'body'), s);
  const d = setDraft(s, 'body!');
  assert.equal(isDirty(d), true);
  assert.equal(isDirty(setDraft(d, 'body')), false, 'typing back to the original is not dirty');
  assert.equal(setDraft(d, null).editor.draft, '');
  assert.equal(isDirty(emptyVault()), false);
  assert.equal(isDirty(null), false);
  assert.equal(cancelEdit(d).editor, null);
  const none = emptyVault();
  assert.equal(setDraft(none, 'x'), none);
  assert.equal(cancelEdit(none), none);
});

test('beginSave marks saving and clears the last refusal and conflict; no editor, no change', () => {
  const withError = { ...editing(), editor: { ...editing().editor, error: { code: 'x', message: 'y' }, conflict: { kind: 'stale' } } };
  const s = beginSave(withError);
  assert.deepEqual([s.editor.saving, s.editor.error, s.editor.conflict, s.editor.draft], [true, null, null, 'hello changed']);
  assert.equal(beginSave(s), s);
  const none = emptyVault();
  assert.equal(beginSave(none), none);
});

const refusedSaveCases = [
  {
    name: 'a stale conflict keeps both versions',
    error: { code: 'conflict', conflict: 'stale', message: 'changed on disk', current: 'theirs', currentHash: 'h2' },
    conflict: { kind: 'stale', current: 'theirs', currentHash: 'h2', message: 'changed on disk' },
    error_: null,
  },
  {
    name: 'a gone conflict has no other version',
    error: { code: 'conflict', conflict: 'gone', message: 'deleted' },
    conflict: { kind: 'gone', current: null, currentHash: null, message: 'deleted' },
    error_: null,
  },
  {
    name: 'a conflict without a kind or sentence',
    error: { code: 'conflict' },
    conflict: { kind: 'stale', current: null, currentHash: null, message: NO_REASON },
    error_: null,
  },
  {
    name: 'a conflict whose versions are not text drops them',
    error: { code: 'conflict', conflict: 'stale', current: 5, currentHash: {} },
    conflict: { kind: 'stale', current: null, currentHash: null, message: NO_REASON },
    error_: null,
  },
  {
    name: 'the engine gone',
    error: { code: 'send-failed', message: 'fetch failed' },
    conflict: null,
    error_: { code: 'send-failed', message: 'fetch failed' },
  },
  {
    name: 'no answer',
    error: undefined,
    conflict: null,
    error_: { code: 'hub-error', message: NO_REASON },
  },
];
for (const c of refusedSaveCases) {
  test(`applySave refused: ${c.name}; the draft stays`, () => {
    const forced = keepMine({ ...editing(), editor: { ...editing().editor, conflict: { kind: 'stale' } } });
    for (const start of [editing(), forced]) {
      const s = applySave(beginSave(start), c.error === undefined ? undefined : no(c.error));
      assert.equal(s.editor.draft, 'hello changed');
      assert.equal(s.editor.base, 'hello');
      assert.equal(s.editor.saving, false);
      assert.deepEqual(s.editor.conflict, c.conflict);
      assert.deepEqual(s.editor.error, c.error_);
      assert.equal(s.editor.force, start.editor.force, 'force keeps its value');
      assert.equal(s.note, start.note);
    }
  });
}

test('applySave success shows what was written and saves the next edit against the new version', () => {
  const s = applySave(beginSave(editing('new text')), ok({ path: 'Work/Plan.md', hash: 'h9' }));
  assert.equal(s.editor, null);
  assert.equal(isDirty(s), false);
  assert.deepEqual(s.note, { path: 'Work/Plan.md', content: 'new text', frontmatter: { tags: ['a'] }, bytes: 8, hash: 'h9' });
  assert.deepEqual([s.open, s.reading, s.noteError], ['Work/Plan.md', false, null]);
  assert.equal(saveRequest(setDraft(beginEdit(s), 'again')).baseHash, 'h9');
});

test('applySave success takes the path the engine wrote, and null when no fingerprint came back', () => {
  const s = applySave(beginSave(editing()), ok({ path: 'Work/Renamed.md' }));
  assert.equal(s.open, 'Work/Renamed.md');
  assert.equal(s.note.path, 'Work/Renamed.md');
  assert.equal(s.note.hash, null);
  const t = applySave(beginSave(editing()), ok(undefined));
  assert.equal(t.open, 'Work/Plan.md');
  const none = emptyVault();
  assert.equal(applySave(none, ok({})), none);
});

test('takeCurrent loads the other version; without its text it does nothing', () => {
  const conflicted = applySave(beginSave(editing()), no({ code: 'conflict', conflict: 'stale', current: 'theirs', currentHash: 'h2' }));
  const s = takeCurrent(conflicted);
  assert.deepEqual(
    [s.editor.draft, s.editor.base, s.editor.baseHash, s.editor.conflict, s.editor.error, s.editor.force],
    ['theirs', 'theirs', 'h2', null, null, false],
  );
  assert.equal(saveRequest(setDraft(s, 'theirs+')).baseHash, 'h2');
  const noText = applySave(beginSave(editing()), no({ code: 'conflict', conflict: 'stale' }));
  assert.equal(takeCurrent(noText), noText);
  const plain = editing();
  assert.equal(takeCurrent(plain), plain);
  const emptyTheirs = takeCurrent(applySave(beginSave(editing()), no({ code: 'conflict', current: '' })));
  assert.equal(emptyTheirs.editor.draft, '');
  assert.equal(emptyTheirs.editor.baseHash, null);
});

test('keepMine forces the next save; without a conflict it does nothing', () => {
  const conflicted = applySave(beginSave(editing()), no({ code: 'conflict', conflict: 'stale', current: 'theirs', currentHash: 'h2' }));
  const s = keepMine(conflicted);
  assert.deepEqual([s.editor.conflict, s.editor.error, s.editor.force, s.editor.draft], [null, null, true, 'hello changed']);
  const plain = editing();
  assert.equal(keepMine(plain), plain);
});

const requestCases = [
  { name: 'no editor', state: emptyVault(), want: null },
  { name: 'a fingerprinted note', state: editing('x'), want: { path: 'Work/Plan.md', text: 'x', reason: 'edited in the Kelvra app', baseHash: 'h1' } },
  {
    name: 'after keep mine: force and no baseHash',
    state: keepMine(applySave(beginSave(editing('x')), no({ code: 'conflict', current: 'y', currentHash: 'h2' }))),
    want: { path: 'Work/Plan.md', text: 'x', reason: 'edited in the Kelvra app', force: true },
  },
  { name: 'a note read without fingerprints', state: setDraft(beginEdit(shown('a', null)), 'b'), want: { path: 'Work/Plan.md', text: 'b', reason: 'edited in the Kelvra app' } },
  { name: 'a reason given', state: editing('x'), opts: { reason: 'because' }, want: { path: 'Work/Plan.md', text: 'x', reason: 'because', baseHash: 'h1' } },
];
for (const c of requestCases) {
  test(`saveRequest: ${c.name}`, () => {
    assert.deepEqual(saveRequest(c.state, c.opts), c.want);
  });
}

const titleCases = [
  ['Work/Plan.MD', 'Plan', 'Work'],
  ['Plan.md', 'Plan', ''],
  ['.md', '.md', ''],
  ['a/b/c/Deep note.md', 'Deep note', 'a/b/c'],
  ['todo.txt', 'todo.txt', ''],
  ['Work/.md', 'Work/.md', 'Work'],
  ['x.md.md', 'x.md', ''],
];
for (const [path, title, folder] of titleCases) {
  test(`noteTitle and noteFolder of ${path}`, () => {
    assert.equal(noteTitle(path), title);
    assert.equal(noteFolder(path), folder);
  });
}

const stampCases = [
  { name: 'unknown', mtime: 0, want: '—' },
  { name: 'not a number', mtime: '123', want: '—' },
  { name: 'NaN', mtime: NaN, want: '—' },
  { name: 'the future', mtime: NOW + DAY, want: 'just now' },
  { name: '59 seconds', mtime: NOW - 59_000, want: 'just now' },
  { name: 'one minute', mtime: NOW - MIN, want: '1m ago' },
  { name: '5 minutes', mtime: NOW - 5 * MIN - 30_000, want: '5m ago' },
  { name: '59 minutes', mtime: NOW - 59 * MIN - 59_000, want: '59m ago' },
  { name: '61 minutes', mtime: NOW - 61 * MIN, want: '1h ago' },
  { name: '23h59', mtime: NOW - 23 * HOUR - 59 * MIN, want: '23h ago' },
  { name: '24 hours', mtime: NOW - DAY, want: '1d ago' },
  { name: '6 days 23 hours', mtime: NOW - 6 * DAY - 23 * HOUR, want: '6d ago' },
  { name: 'exactly 7 days', mtime: NOW - 7 * DAY, want: '2026-06-08' },
  { name: 'a year ago', mtime: Date.UTC(2025, 0, 2, 23, 59), want: '2025-01-02' },
  { name: 'out of the calendar', mtime: -1e300, want: '—' },
];
for (const c of stampCases) {
  test(`stamp: ${c.name}`, () => assert.equal(stamp(c.mtime, NOW), c.want));
}

const NOTES = [
  { path: 'zeta.md', mtimeMs: NOW - 2 * MIN, size: 1 },
  { path: 'Work/Plan.md', mtimeMs: NOW - 3 * HOUR, size: 2 },
  { path: 'alpha.md', mtimeMs: 0, size: 3 },
  { path: 'Archive/2024/Old.md', mtimeMs: NOW - 30 * DAY, size: 4 },
  { path: 'Work/meeting notes.md', mtimeMs: NOW - 2 * DAY, size: 5 },
  { path: 'Personal/Meeting Notes.md', mtimeMs: NOW, size: 6 },
];

test('groupNotes: root first, folders and titles in locale order, each note titled and stamped', () => {
  const groups = groupNotes(NOTES, { query: '', now: NOW });
  assert.deepEqual(groups.map((g) => [g.folder, g.label, g.notes.map((n) => [n.title, n.stamp])]), [
    ['', 'In the vault root', [['alpha', '—'], ['zeta', '2m ago']]],
    ['Archive/2024', 'Archive/2024', [['Old', '2026-05-16']]],
    ['Personal', 'Personal', [['Meeting Notes', 'just now']]],
    ['Work', 'Work', [['meeting notes', '2d ago'], ['Plan', '3h ago']]],
  ]);
  assert.deepEqual(groups[0].notes[0], { path: 'alpha.md', mtimeMs: 0, size: 3, title: 'alpha', stamp: '—' });
});

const searchCases = [
  { name: 'matches the folder too', query: 'work', want: ['Work/meeting notes.md', 'Work/Plan.md'] },
  { name: 'is trimmed and case-blind', query: '  MEETING ', want: ['Personal/Meeting Notes.md', 'Work/meeting notes.md'] },
  { name: 'matches across the slash', query: 'k/pl', want: ['Work/Plan.md'] },
  { name: 'misses', query: 'nothing-like-it', want: [] },
  { name: 'blank keeps all', query: '   ', want: NOTES.length },
];
for (const c of searchCases) {
  test(`groupNotes search ${c.name}`, () => {
    const paths = groupNotes(NOTES, { query: c.query, now: NOW }).flatMap((g) => g.notes.map((n) => n.path));
    if (typeof c.want === 'number') assert.equal(paths.length, c.want);
    else assert.deepEqual(paths, c.want);
  });
}

test('groupNotes of nothing is the empty list', () => {
  assert.deepEqual(groupNotes([], { now: NOW }), []);
  assert.deepEqual(groupNotes(undefined, { now: NOW }), []);
});

const wikiCases = [
  { name: 'blank target', target: '  ', want: null },
  { name: 'full path', target: 'Work/Plan.md', want: 'Work/Plan.md' },
  { name: 'full path without .md, any case', target: 'work/plan', want: 'Work/Plan.md' },
  { name: 'title, trimmed and case-blind', target: ' plan ', want: 'Work/Plan.md' },
  { name: 'ambiguous title', target: 'meeting notes', want: null },
  { name: 'ambiguous title written as a path', target: 'Personal/Meeting Notes', want: 'Personal/Meeting Notes.md' },
  { name: 'unknown', target: 'nowhere', want: null },
  { name: 'a root note by its title', target: 'Zeta', want: 'zeta.md' },
  { name: 'a name with & and an apostrophe', target: "Tom & Jerry's", want: "Tom & Jerry's.md", notes: [...NOTES, { path: "Tom & Jerry's.md" }] },
  { name: 'no notes', target: 'plan', want: null, notes: null },
];
for (const c of wikiCases) {
  test(`resolveWikilink: ${c.name}`, () => {
    assert.equal(resolveWikilink(c.notes === undefined ? NOTES : c.notes, c.target), c.want);
  });
}

const noticeCases = [
  { code: 'unsupported-op', message: 'ignored', label: 'Older hub', want: /predates vault browsing/ },
  { code: 'read-only', message: 'The hub says no.', label: 'Read only', want: 'The hub says no.' },
  { code: 'read-only', label: 'Read only', want: /will not change it/ },
  { code: 'no-vault', label: 'No vault open', want: 'That machine has no vault open. Run `kelvra vault init` on the machine that holds it.' },
  { code: 'not-found', message: 'no such note', label: 'Gone', want: 'no such note' },
  { code: 'not-found', label: 'Gone', want: 'There is no note at that path any more. The list may be out of date — reload it.' },
  { code: 'bad-path', label: 'Refused', want: 'Your hub only serves Markdown notes from inside your vault.' },
  { code: 'conflict', label: 'Not saved', want: /Choose which version to keep/ },
  { code: 'unpaired', label: 'Not paired', want: /Pair it again from the Connection screen/ },
  { code: 'pairing-rejected', label: 'Not paired', want: /not paired with your hub/ },
  { code: 'pairing-expired', message: 'expired', label: 'Not paired', want: 'expired' },
  { code: 'send-failed', message: 'fetch failed', label: 'Hub not here', want: /^Your hub is not on the relay right now/ },
  { code: 'disconnected', label: 'Connection dropped', want: 'The connection to your hub dropped before it answered. Try again.' },
  { code: 'timeout', label: 'No answer', want: 'Your hub is on the relay but did not answer in time.' },
  { code: 'hub-error', label: 'Could not reach your vault', want: NO_REASON },
  { code: 'weird', message: 'the engine said so', label: 'Could not reach your vault', want: 'the engine said so' },
  { code: 'weird', context: 'note', label: 'Could not read that note', want: NO_REASON },
  { code: undefined, context: 'note', label: 'Could not read that note', want: NO_REASON, wantCode: 'hub-error' },
];
for (const c of noticeCases) {
  test(`refusalNotice ${c.code} ${c.message ? 'with' : 'without'} words${c.context ? ` (${c.context})` : ''}`, () => {
    const error = c.message ? { code: c.code, message: c.message } : { code: c.code };
    const n = refusalNotice(error, c.context);
    assert.equal(n.code, c.wantCode || c.code);
    assert.equal(n.label, c.label);
    if (c.want instanceof RegExp) assert.match(n.message, c.want);
    else assert.equal(n.message, c.want);
  });
}

test('refusalNotice of no refusal at all', () => {
  assert.deepEqual(refusalNotice(null), { code: 'hub-error', label: 'Could not reach your vault', message: NO_REASON });
  assert.deepEqual(refusalNotice('nope', 'note'), { code: 'hub-error', label: 'Could not read that note', message: NO_REASON });
});

const questionCases = [
  {
    name: 'stale with the other version',
    conflict: { kind: 'stale', current: 'theirs', message: 'ignored' },
    want: { kind: 'stale', title: VAULT.editor.staleTitle, body: VAULT.editor.staleBody, keep: VAULT.editor.keepMine, load: VAULT.editor.loadTheirs },
  },
  {
    name: 'stale without the other version offers no load',
    conflict: { kind: 'stale', current: null },
    want: { kind: 'stale', title: VAULT.editor.staleTitle, body: VAULT.editor.staleBody, keep: 'Keep mine', load: null },
  },
  {
    name: 'an unknown kind is stale',
    conflict: { kind: 'moved' },
    want: { kind: 'stale', title: VAULT.editor.staleTitle, body: VAULT.editor.staleBody, keep: 'Keep mine', load: null },
  },
  {
    name: 'no conflict at all reads as stale',
    conflict: null,
    want: { kind: 'stale', title: VAULT.editor.staleTitle, body: VAULT.editor.staleBody, keep: 'Keep mine', load: null },
  },
  {
    name: 'gone with the engine sentence',
    conflict: { kind: 'gone', message: 'The file was deleted.' },
    want: { kind: 'gone', title: 'This note is no longer on your machine', body: 'The file was deleted.', keep: 'Write it again', load: null },
  },
  {
    name: 'gone without a sentence',
    conflict: { kind: 'gone', current: 'x' },
    want: { kind: 'gone', title: 'This note is no longer on your machine', body: VAULT.editor.goneBody, keep: 'Write it again', load: null },
  },
  {
    name: 'exists',
    conflict: { kind: 'exists' },
    want: { kind: 'exists', title: 'There is already a note there', body: 'Nothing was written. Open that note to edit it, or save this under another name.', keep: null, load: null },
  },
];
for (const c of questionCases) {
  test(`conflictQuestion: ${c.name}`, () => assert.deepEqual(conflictQuestion(c.conflict), c.want));
}

const emptyCases = [
  {
    name: 'a search miss, writable',
    state: { ...emptyVault(), query: '  zebra ' }, canWrite: true,
    want: { title: VAULT.searchMiss.title, body: `${VAULT.searchMiss.bodyPrefix} “zebra”. ${VAULT.searchMiss.hint}`, action: null, canWrite: true },
  },
  {
    name: 'a search miss, read-only',
    state: { ...emptyVault(), query: 'zebra' }, canWrite: false,
    want: { title: VAULT.searchMiss.title, body: `${VAULT.searchMiss.bodyPrefix} “zebra”. ${VAULT.searchMiss.hint}`, action: null, canWrite: false },
  },
  {
    name: 'an empty vault on this machine',
    state: emptyVault(), canWrite: true,
    want: { title: 'There are no notes here yet.', body: VAULT.emptyWritable.body, action: null, canWrite: true },
  },
  {
    name: 'an empty vault seen from a browser',
    state: { ...emptyVault(), query: '   ' }, canWrite: false,
    want: { title: 'Nothing to show yet.', body: VAULT.emptyReadOnly.body, action: 'Connect this browser', canWrite: false },
  },
];
for (const c of emptyCases) {
  test(`listEmptyState: ${c.name}`, () => {
    assert.deepEqual(listEmptyState(c.state, { canWrite: c.canWrite }), c.want);
    assert.equal(listEmptyText(c.state, { canWrite: c.canWrite }), c.want.body);
  });
}

const reachCases = [
  { name: 'no session', session: null, want: { ok: false, label: 'Not connected', action: 'Connect this browser' } },
  { name: 'managed', session: { mode: 'managed' }, want: { ok: false, label: 'Managed mode', action: 'Connect this browser' } },
  { name: 'relay', session: { mode: 'relay' }, want: { ok: true } },
  { name: 'local', session: { mode: 'local' }, want: { ok: true } },
];
for (const c of reachCases) {
  test(`vaultReachable: ${c.name}`, () => {
    const r = vaultReachable(c.session);
    for (const [k, v] of Object.entries(c.want)) assert.equal(r[k], v);
    if (!r.ok) assert.ok(r.message.length > 20);
  });
}

const bodyCases = [
  { name: 'read front matter is left out', note: { content: '---\ntags: [a]\n---\n# Plan\n', frontmatter: { tags: ['a'] } }, want: '# Plan\n' },
  { name: 'CRLF and a dotted closing line', note: { content: '---\r\na: 1\r\n...\r\nbody', frontmatter: { a: 1 } }, want: 'body' },
  { name: 'an empty block', note: { content: '---\n---\nbody', frontmatter: {} }, want: 'body' },
  { name: 'unreadable front matter stays', note: { content: '---\na: |\n  x\n---\nbody', frontmatter: null }, want: '---\na: |\n  x\n---\nbody' },
  { name: 'a rule later in the text is not front matter', note: { content: 'intro\n---\nmore', frontmatter: {} }, want: 'intro\n---\nmore' },
  { name: 'only the first block goes', note: { content: '---\na: 1\n---\ntext\n---\nb: 2\n---\n', frontmatter: { a: 1 } }, want: 'text\n---\nb: 2\n---\n' },
  { name: 'no note', note: null, want: '' },
];
for (const c of bodyCases) {
  test(`noteBody: ${c.name}`, () => assert.equal(noteBody(c.note), c.want));
}

test('groupNotes follows a new list rather than an earlier one', () => {
  const first = [{ path: 'a.md', mtimeMs: 0, size: 0 }];
  assert.deepEqual(groupNotes(first, { now: NOW }).flatMap((g) => g.notes.map((n) => n.path)), ['a.md']);
  const second = applyList(emptyVault(), ok({ notes: [...first, { path: 'b.md' }] })).notes;
  assert.deepEqual(groupNotes(second, { now: NOW }).flatMap((g) => g.notes.map((n) => n.path)), ['a.md', 'b.md']);
  assert.deepEqual(groupNotes(first, { query: 'b', now: NOW }), []);
});

test('a note the engine will not write keeps its reason, opens no editor, and says why', () => {
  const cases = [
    { name: 'with the engine\'s sentence', extra: { writable: false, why: 'It is not UTF-8 text.' }, notice: 'It is not UTF-8 text.' },
    { name: 'without one', extra: { writable: false }, notice: 'Kelvra’s engine will not write to this note, so it can be read here but not edited.' },
    { name: 'writable', extra: { writable: true, why: 'ignored' }, notice: null },
    { name: 'silent on it', extra: {}, notice: null },
  ];
  for (const c of cases) {
    const s = shown('café', 'h1', c.extra);
    const said = readOnlyNotice(s.note);
    assert.equal(said?.message ?? null, c.notice, c.name);
    if (c.notice) {
      assert.equal(said.label, 'Read only', c.name);
      assert.equal(beginEdit(s), s, `${c.name}: no editor over bytes a save would change`);
    } else {
      assert.notEqual(beginEdit(s).editor, null, c.name);
      assert.equal('writable' in s.note, false, `${c.name}: a writable note carries no flag`);
    }
  }
});
