// Listing, reading and writing notes through the real engine on a real
// temporary vault: conflicts, the change record, atomic writes, bad paths.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, statSync, symlinkSync, utimesSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeVault, startEngine } from '../support/engine.mjs';
import { readNote, request, writeNote } from './http.mjs';

const sha = (text) => createHash('sha256').update(text).digest('hex');

let vault;
let outside;
let engine;
before(async () => {
  vault = makeVault({
    'old.md': '# Old\n',
    'folder/new.md': '---\ntitle: New one\ntags: [a, b]\n---\n# New\n',
    'folder/deeper/mid.md': 'mid',
    'broken.md': '---\ntitle: [unclosed\n---\nbody survives\n',
    'readme.txt': 'not a note',
    '.git/HEAD.md': 'hidden',
    '.kelvra/changes/x.md': 'engine own',
    '.obsidian-like/notes.md': 'hidden folder',
    '.hidden.md': 'hidden file',
  });
  outside = makeVault({ 'secret.md': 'SECRET-CONTENT' });
  symlinkSync(outside.dir, join(vault.dir, 'linked-out'));
  symlinkSync(join(outside.dir, 'secret.md'), join(vault.dir, 'secret-link.md'));
  const times = { 'old.md': 1_000, 'folder/deeper/mid.md': 2_000, 'broken.md': 3_000, 'folder/new.md': 4_000 };
  for (const [path, seconds] of Object.entries(times)) utimesSync(join(vault.dir, path), seconds, seconds);
  engine = await startEngine({ vault: vault.dir });
});
after(async () => {
  await engine?.stop();
  vault?.cleanup();
  outside?.cleanup();
});

test('the list holds every visible .md note, newest first, and the total', async () => {
  const res = await request(engine, '/api/notes');
  assert.equal(res.status, 200);
  assert.deepEqual(res.json.notes.map((n) => n.path), ['folder/new.md', 'broken.md', 'folder/deeper/mid.md', 'old.md']);
  assert.deepEqual(res.json.notes[0], { path: 'folder/new.md', bytes: 42, mtimeMs: 4_000_000 });
  assert.equal(res.json.total, 4);
  assert.equal(res.json.truncated, false);
});

test('a note reads with its parsed front matter and its fingerprint', async () => {
  const cases = [
    { path: 'folder/new.md', frontmatter: { title: 'New one', tags: ['a', 'b'] } },
    { path: 'old.md', frontmatter: null },
    { path: 'broken.md', frontmatter: null },
    { path: './folder//new.md', frontmatter: { title: 'New one', tags: ['a', 'b'] }, served: 'folder/new.md' },
  ];
  for (const c of cases) {
    const res = await readNote(engine, c.path);
    const served = c.served ?? c.path;
    const text = readFileSync(join(vault.dir, served), 'utf8');
    assert.equal(res.status, 200, c.path);
    assert.deepEqual(res.json, { path: served, content: text, frontmatter: c.frontmatter, hash: sha(text), writable: true }, c.path);
  }
  assert.equal((await readNote(engine, 'nothing-here.md')).status, 404);
  assert.equal((await readNote(engine, 'folder')).status, 400);
});

test('bad paths are refused with 400 and a sentence, on read and on write', async () => {
  const cases = [
    { name: 'empty', path: '' },
    { name: 'absolute', path: '/etc/passwd.md' },
    { name: 'absolute to an existing note', path: join(vault.dir, 'old.md') },
    { name: 'parent step', path: '../secret.md' },
    { name: 'parent step inside', path: 'folder/../../secret.md' },
    { name: 'NUL byte', path: 'old.md\0.md' },
    { name: 'into the engine folder', path: '.kelvra/changes/x.md' },
    { name: 'into a hidden folder', path: '.git/HEAD.md' },
    { name: 'not a note', path: 'readme.txt' },
    { name: 'symlinked folder out of the vault', path: 'linked-out/secret.md' },
    { name: 'symlinked note out of the vault', path: 'secret-link.md' },
    { name: 'new note under a symlinked folder', path: 'linked-out/new/planted.md' },
  ];
  for (const c of cases) {
    const read = await readNote(engine, c.path);
    assert.equal(read.status, 400, `read ${c.name}`);
    assert.match(read.json.error, /\w+ \w+/, c.name);
    assert.ok(!read.text.includes('SECRET-CONTENT'), c.name);
    const write = await writeNote(engine, { path: c.path, text: 'planted', force: true });
    assert.equal(write.status, 400, `write ${c.name}`);
  }
  const encoded = await request(engine, '/api/note?path=%2e%2e%2fsecret.md');
  assert.equal(encoded.status, 400);
  const doubly = await request(engine, '/api/note?path=%252e%252e%252fsecret.md');
  assert.equal(doubly.status, 404, 'decoded once, "%2e%2e%2fsecret.md" is a literal name in the vault root');
  assert.equal(readFileSync(join(outside.dir, 'secret.md'), 'utf8'), 'SECRET-CONTENT');
  assert.deepEqual(readdirSync(outside.dir), ['secret.md']);
});

test('a create writes a new note, missing folders included, and refuses an existing one', async () => {
  const created = await writeNote(engine, { path: 'inbox/today.md', text: '# today\n\n', reason: 'created in the Kelvra app', expectCreate: true });
  assert.equal(created.status, 200);
  const { recorded, ...written } = created.json;
  assert.deepEqual(written, { path: 'inbox/today.md', hash: sha('# today\n\n') });
  assert.match(recorded, /^\d{8}-\d{6}-\d{3}-[0-9a-f]{4}$/);
  assert.equal(readFileSync(join(vault.dir, 'inbox/today.md'), 'utf8'), '# today\n\n');

  const again = await writeNote(engine, { path: 'inbox/today.md', text: 'other', expectCreate: true });
  assert.equal(again.status, 409);
  assert.equal(again.json.conflict, 'exists');
  assert.equal(again.json.current, '# today\n\n');
  assert.equal(again.json.currentHash, sha('# today\n\n'));
  assert.equal(typeof again.json.error, 'string');
  assert.equal(readFileSync(join(vault.dir, 'inbox/today.md'), 'utf8'), '# today\n\n');
});

test('a save against its base writes; against another version it is stale; on a deleted note it is gone', async () => {
  writeFileSync(join(vault.dir, 'edit.md'), 'v1');
  const saved = await writeNote(engine, { path: 'edit.md', text: 'v2', baseHash: sha('v1'), reason: 'edited in the Kelvra app' });
  assert.equal(saved.status, 200);
  assert.equal(saved.json.hash, sha('v2'));

  writeFileSync(join(vault.dir, 'edit.md'), 'changed elsewhere');
  const stale = await writeNote(engine, { path: 'edit.md', text: 'v3', baseHash: sha('v2') });
  assert.equal(stale.status, 409);
  assert.deepEqual(
    { conflict: stale.json.conflict, current: stale.json.current, currentHash: stale.json.currentHash },
    { conflict: 'stale', current: 'changed elsewhere', currentHash: sha('changed elsewhere') },
  );

  const blind = await writeNote(engine, { path: 'edit.md', text: 'no base at all' });
  assert.equal(blind.status, 409, 'a write naming no version may not overwrite');
  assert.equal(blind.json.conflict, 'stale');
  assert.equal(readFileSync(join(vault.dir, 'edit.md'), 'utf8'), 'changed elsewhere');

  const gone = await writeNote(engine, { path: 'never-was.md', text: 'x', baseHash: sha('v1') });
  assert.equal(gone.status, 409);
  assert.equal(gone.json.conflict, 'gone');
  assert.equal(gone.json.current, undefined);
  assert.equal(gone.json.currentHash, undefined);
});

test('a forced write keeps the overwritten version in the change record and keeps the file mode', async () => {
  const file = join(vault.dir, 'forced.md');
  writeFileSync(file, 'theirs');
  chmodSync(file, 0o640);
  const before = Date.now();
  const res = await writeNote(engine, { path: 'forced.md', text: 'mine', force: true, reason: 'edited in the Kelvra app' });
  assert.equal(res.status, 200);
  assert.equal(readFileSync(file, 'utf8'), 'mine');
  assert.equal(statSync(file).mode & 0o777, 0o640);

  const folder = join(vault.dir, '.kelvra', 'changes');
  const records = readdirSync(folder).filter((name) => name.endsWith('.json'))
    .map((name) => JSON.parse(readFileSync(join(folder, name), 'utf8')))
    .filter((record) => record.path === 'forced.md');
  assert.equal(records.length, 1);
  assert.equal(records[0].content, 'theirs');
  assert.equal(records[0].hash, sha('theirs'));
  assert.equal(records[0].reason, 'edited in the Kelvra app');
  assert.ok(Date.parse(records[0].time) >= before - 1000);

  const list = await request(engine, '/api/notes');
  assert.ok(list.json.notes.every((n) => !n.path.startsWith('.')), 'the change record never shows as notes');
});

test('writes leave no temporary files and a reader never sees half a note', async () => {
  const file = join(vault.dir, 'big.md');
  const versions = ['a', 'b', 'c', 'd', 'e', 'f'].map((ch) => ch.repeat(2 * 1024 * 1024));
  writeFileSync(file, versions[0]);
  let reading = true;
  const seen = new Set();
  const reader = (async () => {
    while (reading) {
      const text = readFileSync(file, 'utf8');
      seen.add(text.length === versions[0].length && text === text[0].repeat(text.length) ? 'whole' : 'torn');
      await new Promise((resolve) => setImmediate(resolve));
    }
  })();
  for (const text of versions.slice(1)) {
    const res = await writeNote(engine, { path: 'big.md', text, force: true });
    assert.equal(res.status, 200);
  }
  reading = false;
  await reader;
  assert.deepEqual([...seen], ['whole']);
  assert.deepEqual(readdirSync(vault.dir).filter((name) => name.includes('.tmp')), []);
});

test('concurrent saves on one base: exactly one succeeds, the others are stale', async () => {
  writeFileSync(join(vault.dir, 'race.md'), 'base');
  const writers = Array.from({ length: 8 }, (_, i) => writeNote(engine, { path: 'race.md', text: `writer ${i}`, baseHash: sha('base') }));
  const answers = await Promise.all(writers);
  const winners = answers.filter((res) => res.status === 200);
  assert.equal(winners.length, 1);
  for (const res of answers.filter((r) => r.status !== 200)) {
    assert.equal(res.status, 409);
    assert.equal(res.json.conflict, 'stale');
    assert.equal(res.json.currentHash, winners[0].json.hash);
  }
  assert.equal(sha(readFileSync(join(vault.dir, 'race.md'))), winners[0].json.hash);

  const creators = await Promise.all(Array.from({ length: 4 }, (_, i) => writeNote(engine, { path: 'fresh/one.md', text: `creator ${i}`, expectCreate: true })));
  assert.equal(creators.filter((res) => res.status === 200).length, 1);
  assert.ok(creators.filter((res) => res.status !== 200).every((res) => res.json.conflict === 'exists'));
});
