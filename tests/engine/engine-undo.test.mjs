// Every write kept in the change record and undoable from the command line:
// the real engine on a real vault, the `log` and `undo` commands beside it,
// and the record's bound.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHANGES_FOLDER, listVersions, readVersion, versionsToDrop } from '../../engine/lib/change-record.mjs';
import { createNoteStore } from '../../engine/lib/note-store.mjs';
import { makeVault, runKelvra, startEngine } from '../support/engine.mjs';
import { readNote, writeNote } from './http.mjs';

const sha = (text) => createHash('sha256').update(text).digest('hex');

let vault;
let engine;
before(async () => {
  vault = makeVault({ 'kept.md': 'first words\n' });
  engine = await startEngine({ vault: vault.dir });
});
after(async () => {
  await engine?.stop();
  vault?.cleanup();
});

const onDisk = (path) => {
  const file = join(vault.dir, path);
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
};
const undo = (id) => runKelvra(['undo', '--vault', vault.dir, id]);
const log = (...rest) => runKelvra(['log', '--vault', vault.dir, ...rest]);

test('every page save is recorded with who, why and what it replaced', async () => {
  let hash = sha('first words\n');
  const ids = [];
  for (let i = 1; i <= 8; i += 1) {
    const res = await writeNote(engine, { path: 'kept.md', text: `save ${i}\n`, baseHash: hash, reason: 'edited in the Kelvra app' });
    assert.equal(res.status, 200);
    ids.push(res.json.recorded);
    hash = res.json.hash;
  }
  const versions = await listVersions(vault.dir, { path: 'kept.md' });
  assert.deepEqual(versions.map((v) => v.id), ids.toReversed(), 'newest first, one per save');
  assert.ok(versions.every((v) => v.who === 'page' && v.reason === 'edited in the Kelvra app'));
  assert.equal((await readVersion(vault.dir, ids[0])).before.toString(), 'first words\n');
  assert.equal((await readVersion(vault.dir, ids[7])).before.toString(), 'save 7\n');
});

test('save, save, undo, undo the undo: the disk follows each step', async () => {
  const created = await writeNote(engine, { path: 'steps/n.md', text: 'one', expectCreate: true, reason: 'created in the Kelvra app' });
  const second = await writeNote(engine, { path: 'steps/n.md', text: 'two', baseHash: created.json.hash });
  const third = await writeNote(engine, { path: 'steps/n.md', text: 'three', baseHash: second.json.hash });
  assert.equal(third.status, 200);
  assert.equal(onDisk('steps/n.md'), 'three');

  const undone = await undo(third.json.recorded);
  assert.equal(undone.code, 0, undone.stderr);
  assert.equal(onDisk('steps/n.md'), 'two');
  const undoId = /recorded as (\S+?)[.,]/.exec(undone.stdout)?.[1];
  assert.ok(undoId, undone.stdout);

  const redone = await undo(undoId);
  assert.equal(redone.code, 0, redone.stderr);
  assert.equal(onDisk('steps/n.md'), 'three');

  // The page carries on from the version the undo left.
  const read = await readNote(engine, 'steps/n.md');
  assert.equal(read.json.hash, sha('three'));

  const lines = (await log('steps/n.md')).stdout.trim().split('\n');
  assert.equal(lines.length, 5);
  assert.match(lines[0], /command line {2}steps\/n\.md {2}3 bytes {2}undo of /);
  assert.match(lines[4], new RegExp(`^${created.json.recorded} .* page {2}steps/n\\.md {2}did not exist {2}created in the Kelvra app$`));
});

test('undoing a create removes the note, and that too can be undone', async () => {
  const created = await writeNote(engine, { path: 'fresh.md', text: 'new note', expectCreate: true });
  const removed = await undo(created.json.recorded);
  assert.equal(removed.code, 0, removed.stderr);
  assert.equal(onDisk('fresh.md'), null);
  assert.match(removed.stdout, /removed/);
  assert.equal((await readNote(engine, 'fresh.md')).status, 404);

  const back = await undo(/recorded as (\S+?)[.,]/.exec(removed.stdout)[1]);
  assert.equal(back.code, 0, back.stderr);
  assert.equal(onDisk('fresh.md'), 'new note');
});

test('an undo over a note changed since is refused, not forced', async () => {
  const created = await writeNote(engine, { path: 'moved-on.md', text: 'v1', expectCreate: true });
  const saved = await writeNote(engine, { path: 'moved-on.md', text: 'v2', baseHash: created.json.hash });
  const cases = [
    { name: 'changed by another program', change: () => writeFileSync(join(vault.dir, 'moved-on.md'), 'edited elsewhere'), disk: 'edited elsewhere' },
    {
      name: 'saved again from the page',
      change: () => writeNote(engine, { path: 'moved-on.md', text: 'v3', force: true }),
      disk: 'v3',
    },
  ];
  for (const c of cases) {
    await c.change();
    const before = (await log('moved-on.md')).stdout;
    const refused = await undo(saved.json.recorded);
    assert.equal(refused.code, 1, c.name);
    assert.match(refused.stderr, /Not undone: moved-on\.md has changed since that write/, c.name);
    assert.equal(onDisk('moved-on.md'), c.disk, c.name);
    assert.equal((await log('moved-on.md')).stdout, before, `${c.name}: a refused undo records nothing`);
  }
});

test('the commands answer bad input with a sentence and a failing exit code', async () => {
  const cases = [
    { name: 'an id that is not one', args: ['undo', '--vault', vault.dir, 'nonsense'], err: /not a change record id/ },
    { name: 'an id not in the record', args: ['undo', '--vault', vault.dir, '20000101-000000-000-abcd'], err: /no version 20000101-000000-000-abcd/ },
    { name: 'undo without an id', args: ['undo', '--vault', vault.dir], err: /needs the id/ },
    { name: 'a vault that does not exist', args: ['log', '--vault', join(vault.dir, 'nowhere')], err: /no vault at/ },
    { name: 'a bad note path', args: ['log', '--vault', vault.dir, '../x.md'], err: /"\.\."/ },
  ];
  for (const c of cases) {
    const result = await runKelvra(c.args);
    assert.notEqual(result.code, 0, c.name);
    assert.match(result.stderr, c.err, c.name);
  }
  assert.ok(!existsSync(join(vault.dir, 'nowhere')), 'log never creates a vault');
  assert.match((await log('never-written.md')).stdout, /no version of never-written\.md/);
});

test('the record keeps at most 20 versions of a note, the newest ones', async () => {
  let hash = (await readNote(engine, 'kept.md')).json.hash;
  let last;
  for (let i = 0; i < 25; i += 1) {
    last = await writeNote(engine, { path: 'kept.md', text: `round ${i}\n`, baseHash: hash });
    hash = last.json.hash;
  }
  const versions = await listVersions(vault.dir, { path: 'kept.md' });
  assert.equal(versions.length, 20);
  assert.equal(versions[0].id, last.json.recorded);
  assert.equal((await readVersion(vault.dir, versions[0].id)).before.toString(), 'round 23\n');
});

test('many saves of a large note stay under the total cap and keep the newest', async () => {
  const big = makeVault();
  try {
    const capBytes = 3 * 1024 * 1024;
    const store = createNoteStore(big.dir, { recordBounds: { capBytes } });
    const text = (i) => `${String(i).padStart(4, '0')}${'x'.repeat(1024 * 1024)}`;
    let res = await store.write({ path: 'big.md', text: text(0), expectCreate: true });
    await store.write({ path: 'small.md', text: 'small', expectCreate: true });
    for (let i = 1; i <= 12; i += 1) {
      res = await store.write({ path: 'big.md', text: text(i), baseHash: res.value.hash });
      assert.ok(res.ok, res.error);
    }
    const folder = join(big.dir, CHANGES_FOLDER);
    const total = readdirSync(folder).reduce((sum, name) => sum + statSync(join(folder, name)).size, 0);
    assert.ok(total <= capBytes, `the record holds ${total} bytes`);
    assert.equal((await readVersion(big.dir, res.value.recorded)).before.toString(), text(11));
    assert.equal((await listVersions(big.dir, { path: 'small.md' })).length, 1, 'another note keeps its newest version');
  } finally {
    big.cleanup();
  }
});

const file = (id, key, bytes) => ({ name: `${id}.${key}`, id, key, bytes });
const dropCases = [
  {
    name: 'within the bounds nothing goes',
    files: [file('1', 'a', 10), file('2', 'a', 10), file('3', 'b', 10)],
    bounds: { perNote: 2, capBytes: 30 },
    drop: [],
  },
  {
    name: 'past the count the oldest of that note go',
    files: [file('1', 'a', 1), file('2', 'b', 1), file('3', 'a', 1), file('4', 'a', 1)],
    bounds: { perNote: 2, capBytes: 100 },
    drop: ['1.a'],
  },
  {
    name: 'past the size the oldest of any note go first',
    files: [file('1', 'a', 10), file('2', 'b', 10), file('3', 'a', 10), file('4', 'b', 10)],
    bounds: { perNote: 20, capBytes: 25 },
    drop: ['1.a', '2.b'],
  },
  {
    name: 'the newest of each note stays even over the size',
    files: [file('1', 'a', 50), file('2', 'b', 50), file('3', 'c', 50)],
    bounds: { perNote: 20, capBytes: 10 },
    drop: [],
  },
];
for (const c of dropCases) {
  test(`record bound: ${c.name}`, () => {
    assert.deepEqual(versionsToDrop(c.files, c.bounds).sort(), c.drop);
  });
}

test('a kill in the middle of saving leaves the note and the record whole', async () => {
  const scratch = makeVault({ 'busy.md': 'start' });
  const victim = await startEngine({ vault: scratch.dir });
  try {
    const versions = Array.from({ length: 12 }, (_, i) => `${i}`.repeat(512 * 1024));
    const first = writeNote(victim, { path: 'busy.md', text: versions[0], force: true });
    const rest = versions.slice(1).map((text) => writeNote(victim, { path: 'busy.md', text, force: true }).catch(() => null));
    assert.equal((await first).status, 200);
    victim.child.kill('SIGKILL');
    await victim.exited;
    await Promise.all(rest);

    const onDiskNow = readFileSync(join(scratch.dir, 'busy.md'), 'utf8');
    assert.ok(versions.includes(onDiskNow), 'the note is one whole version');
    const folder = join(scratch.dir, CHANGES_FOLDER);
    const records = readdirSync(folder).filter((name) => name.endsWith('.json'));
    assert.ok(records.length >= 1);
    for (const name of records) {
      const entry = JSON.parse(readFileSync(join(folder, name), 'utf8'));
      assert.equal(entry.who, 'forced', name);
      assert.ok(entry.content === 'start' || versions.includes(entry.content), `${name} holds a whole version`);
    }
  } finally {
    await victim.stop();
    scratch.cleanup();
  }
});
