// The pure decisions behind the note routes: which paths name notes, which
// writes go ahead, and how a request is read.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { parseNotePath } from '../../engine/lib/note-path.mjs';
import { parseWriteRequest, writeDecision } from '../../engine/lib/note-store.mjs';

const paths = [
  { raw: 'a.md', want: 'a.md' },
  { raw: 'Folder/Sub/Note name #1?.md', want: 'Folder/Sub/Note name #1?.md' },
  { raw: './a//b/./c.MD', want: 'a/b/c.MD' },
  { raw: 'inbox/today.md', want: 'inbox/today.md' },
  { raw: '', refused: /required/ },
  { raw: '   ', refused: /required/ },
  { raw: null, refused: /required/ },
  { raw: 42, refused: /required/ },
  { raw: '/abs.md', refused: /relative/ },
  { raw: '\\abs.md', refused: /relative/ },
  { raw: '../a.md', refused: /"\.\."/ },
  { raw: 'a/../../b.md', refused: /"\.\."/ },
  { raw: 'a/..', refused: /"\.\."/ },
  { raw: 'a\0.md', refused: /NUL/ },
  { raw: '.kelvra/changes/x.md', refused: /engine's own folder/ },
  { raw: 'notes/.kelvra/x.md', refused: /engine's own folder/ },
  { raw: '.git/config.md', refused: /hidden/ },
  { raw: '.secret.md', refused: /hidden/ },
  { raw: 'todo.txt', refused: /\.md files/ },
  { raw: 'folder/', refused: /\.md files/ },
  { raw: 'a.md/', want: 'a.md' },
  { raw: '.', refused: /required/ },
];
for (const c of paths) {
  test(`note path ${JSON.stringify(c.raw)}`, () => {
    const result = parseNotePath(c.raw);
    if (c.want) assert.deepEqual(result, { ok: true, path: c.want });
    else {
      assert.equal(result.ok, false);
      assert.match(result.error, c.refused);
    }
  });
}

const decisions = [
  { name: 'create on nothing', current: null, req: { expectCreate: true }, want: { write: true } },
  { name: 'create on a note', current: 'h1', req: { expectCreate: true }, want: { conflict: 'exists' } },
  { name: 'save on its base', current: 'h1', req: { baseHash: 'h1' }, want: { write: true } },
  { name: 'save on another version', current: 'h2', req: { baseHash: 'h1' }, want: { conflict: 'stale' } },
  { name: 'save on a deleted note', current: null, req: { baseHash: 'h1' }, want: { conflict: 'gone' } },
  { name: 'force over a note', current: 'h2', req: { force: true }, want: { write: true } },
  { name: 'force on nothing', current: null, req: { force: true }, want: { write: true } },
  { name: 'no precondition on nothing', current: null, req: {}, want: { write: true } },
  { name: 'no precondition over a note', current: 'h1', req: {}, want: { conflict: 'stale' } },
];
for (const c of decisions) {
  test(`write decision: ${c.name}`, () => {
    const request = { baseHash: null, force: false, expectCreate: false, ...c.req };
    assert.deepEqual({ ...writeDecision(c.current, request) }, c.want);
  });
}

const requests = [
  { name: 'defaults', body: { path: 'a.md', text: '' }, want: { path: 'a.md', text: '', reason: 'no reason given', baseHash: null, force: false, expectCreate: false } },
  { name: 'reason kept', body: { path: 'a.md', text: 'x', reason: ' edited in the Kelvra app ', baseHash: 'h' }, want: { path: 'a.md', text: 'x', reason: 'edited in the Kelvra app', baseHash: 'h', force: false, expectCreate: false } },
  { name: 'null baseHash is none', body: { path: 'a.md', text: 'x', baseHash: null, force: true }, want: { path: 'a.md', text: 'x', reason: 'no reason given', baseHash: null, force: true, expectCreate: false } },
  { name: 'text missing', body: { path: 'a.md' }, refused: /"text"/ },
  { name: 'text not a string', body: { path: 'a.md', text: 5 }, refused: /"text"/ },
  { name: 'reason not a string', body: { path: 'a.md', text: 'x', reason: 1 }, refused: /"reason"/ },
  { name: 'empty baseHash', body: { path: 'a.md', text: 'x', baseHash: '' }, refused: /"baseHash"/ },
  { name: 'force as text', body: { path: 'a.md', text: 'x', force: 'true' }, refused: /true or false/ },
  { name: 'baseHash and force', body: { path: 'a.md', text: 'x', baseHash: 'h', force: true }, refused: /at most one/ },
  { name: 'create and force', body: { path: 'a.md', text: 'x', expectCreate: true, force: true }, refused: /at most one/ },
  { name: 'create and baseHash', body: { path: 'a.md', text: 'x', expectCreate: true, baseHash: 'h' }, refused: /at most one/ },
];
for (const c of requests) {
  test(`write request: ${c.name}`, () => {
    const result = parseWriteRequest(c.body);
    if (c.want) assert.deepEqual(result, { ok: true, request: c.want });
    else {
      assert.equal(result.ok, false);
      assert.equal(result.code, 'bad-request');
      assert.match(result.error, c.refused);
    }
  });
}
