// The real engine over a folder that holds what a person's real folder can
// hold: notes that are not UTF-8, read-only notes, file names that are not
// text, front matter built to break a parser, temporary files of a killed
// engine; and requests with hostile bytes in the body or the address.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { readVersion } from '../../engine/lib/change-record.mjs';
import { createNoteStore } from '../../engine/lib/note-store.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { rawExchange, readNote, request, writeNote } from './http.mjs';

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const LATIN1 = Buffer.from('caf\xe9 au lait\n', 'latin1');
// 16 KB: a list nested eight thousand deep on one line.
const DEEP_FRONTMATTER = `---\nlist:\n  ${'- '.repeat(8_000)}x\n---\nbody\n`;
const HOUR_AND_A_BIT_S = 61 * 60;

const STALE_TEMPS = ['.kelvra-0123456789abcdef.tmp', 'folder/.kelvra-00000000000000aa.tmp', '.kelvra/changes/.kelvra-00000000000000bb.tmp'];
const KEPT_TEMPS = ['.kelvra-fedcba9876543210.tmp', '.kelvra-not-ours.tmp', 'folder/other.tmp'];

let vault;
let engine;
before(async () => {
  vault = makeVault({
    'latin1.md': LATIN1,
    'locked.md': 'do not touch\n',
    'deep.md': DEEP_FRONTMATTER,
    'odd-\uFFFD-mark.md': 'a real replacement mark in the name\n',
    'folder/plain.md': 'plain\n',
  });
  chmodSync(join(vault.dir, 'locked.md'), 0o444);
  const raw = Buffer.from(vault.dir);
  writeFileSync(Buffer.concat([raw, Buffer.from('/bad-\xff.md', 'latin1')]), 'name not UTF-8\n');
  const badFolder = Buffer.concat([raw, Buffer.from('/dir-\xfe', 'latin1')]);
  mkdirSync(badFolder);
  mkdirSync(Buffer.concat([badFolder, Buffer.from('/inner')]));
  writeFileSync(Buffer.concat([badFolder, Buffer.from('/one.md')]), 'one\n');
  writeFileSync(Buffer.concat([badFolder, Buffer.from('/inner/two.md')]), 'two\n');
  writeFileSync(Buffer.concat([badFolder, Buffer.from('/not-a-note.txt')]), 'txt\n');
  mkdirSync(join(vault.dir, '.kelvra', 'changes'), { recursive: true });
  const old = Date.now() / 1000 - HOUR_AND_A_BIT_S;
  for (const path of [...STALE_TEMPS, ...KEPT_TEMPS]) writeFileSync(join(vault.dir, path), 'left behind');
  for (const path of [...STALE_TEMPS, ...KEPT_TEMPS.slice(1)]) utimesSync(join(vault.dir, path), old, old);
  engine = await startEngine({ vault: vault.dir });
});
after(async () => {
  await engine?.stop();
  chmodSync(join(vault.dir, 'locked.md'), 0o644);
  vault?.cleanup();
});

test('a note that is not UTF-8 reads as not writable, and a save never destroys its bytes unrecorded', async () => {
  const read = await readNote(engine, 'latin1.md');
  assert.equal(read.status, 200);
  assert.equal(read.json.content, 'caf\uFFFD au lait\n');
  assert.equal(read.json.hash, sha(LATIN1));
  assert.equal(read.json.writable, false);
  assert.match(read.json.why, /not UTF-8 text/);

  const saved = await writeNote(engine, { path: 'latin1.md', text: read.json.content, baseHash: read.json.hash });
  assert.equal(saved.status, 403);
  assert.deepEqual(saved.json, { error: read.json.why, code: 'read-only' });
  assert.deepEqual(readFileSync(join(vault.dir, 'latin1.md')), LATIN1);

  const forced = await writeNote(engine, { path: 'latin1.md', text: 'café au lait\n', force: true });
  assert.equal(forced.status, 200);
  assert.equal(readFileSync(join(vault.dir, 'latin1.md'), 'utf8'), 'café au lait\n');
  const kept = await readVersion(vault.dir, forced.json.recorded);
  assert.deepEqual(kept.before, LATIN1, 'the replaced bytes are in the record exactly');
  assert.equal(kept.who, 'forced');
  assert.equal((await readNote(engine, 'latin1.md')).json.writable, true);
});

test('a note that is read-only on disk is never replaced, forced or not', async () => {
  const file = join(vault.dir, 'locked.md');
  const { ino } = statSync(file);
  const read = await readNote(engine, 'locked.md');
  assert.equal(read.json.writable, false);
  assert.match(read.json.why, /read-only on disk/);
  const cases = [
    { name: 'a save on its base', body: { path: 'locked.md', text: 'changed', baseHash: read.json.hash } },
    { name: 'a forced write', body: { path: 'locked.md', text: 'changed', force: true } },
    { name: 'a create', body: { path: 'locked.md', text: 'changed', expectCreate: true } },
  ];
  for (const c of cases) {
    const res = await writeNote(engine, c.body);
    assert.equal(res.status, 403, c.name);
    assert.equal(res.json.code, 'read-only', c.name);
    assert.match(res.json.error, /read-only on disk/, c.name);
    assert.equal(readFileSync(file, 'utf8'), 'do not touch\n', c.name);
    assert.equal(statSync(file).ino, ino, `${c.name}: the file itself is the same`);
    assert.equal(statSync(file).mode & 0o777, 0o444, c.name);
  }
});

test('a request body that is not text is refused with a sentence and nothing is written', async () => {
  const body = (text) => Buffer.concat([Buffer.from('{"path":"hostile.md","expectCreate":true,"text":"'), text, Buffer.from('"}')]);
  const cases = [
    { name: 'a 0xFF byte', body: body(Buffer.from([0x61, 0xff, 0x62])), error: /not valid UTF-8/ },
    { name: 'a cut-off sequence', body: body(Buffer.from([0x61, 0xc3])), error: /not valid UTF-8/ },
    { name: 'an encoded surrogate', body: body(Buffer.from([0xed, 0xa0, 0x80])), error: /not valid UTF-8/ },
    { name: 'an overlong slash', body: body(Buffer.from([0xc0, 0xaf])), error: /not valid UTF-8/ },
    { name: 'a lone high surrogate escape', body: body(Buffer.from('a\\ud800b')), error: /lone surrogate/ },
    { name: 'a lone low surrogate escape', body: body(Buffer.from('\\udc00')), error: /lone surrogate/ },
    { name: 'a lone surrogate in the reason', body: Buffer.from('{"path":"hostile.md","expectCreate":true,"text":"x","reason":"\\ud83d"}'), error: /lone surrogate/ },
  ];
  for (const c of cases) {
    const res = await request(engine, '/api/note', { method: 'POST', body: c.body });
    assert.equal(res.status, 400, c.name);
    assert.match(res.json.error, c.error, c.name);
    assert.equal(existsSync(join(vault.dir, 'hostile.md')), false, c.name);
  }
  const pair = await request(engine, '/api/note', { method: 'POST', body: body(Buffer.from('\\ud83d\\ude00 ok')) });
  assert.equal(pair.status, 200, 'a surrogate pair is one character, not a lone half');
  assert.equal(readFileSync(join(vault.dir, 'hostile.md'), 'utf8'), '😀 ok');
});

test('the size cap counts the bytes a note would take on disk', async () => {
  const scratch = makeVault();
  try {
    const store = createNoteStore(scratch.dir);
    const cases = [
      { name: 'under the cap in characters, over it in bytes', text: 'é'.repeat(4 * 1024 * 1024 + 1), code: 'too-large' },
      { name: 'exactly the cap', text: 'x'.repeat(8 * 1024 * 1024), code: null },
    ];
    for (const c of cases) {
      const res = await store.write({ path: 'sized.md', text: c.text, force: true });
      assert.equal(res.ok ? null : res.code, c.code, c.name);
    }
  } finally {
    scratch.cleanup();
  }
});

test('front matter built to break the reader gives null and the content, never a 500', async () => {
  const res = await readNote(engine, 'deep.md');
  assert.equal(res.status, 200);
  assert.equal(res.json.frontmatter, null);
  assert.equal(res.json.content, DEEP_FRONTMATTER);
});

test('notes whose names are not UTF-8 are counted with a sentence, not dropped silently', async () => {
  const res = await request(engine, '/api/notes');
  assert.equal(res.status, 200);
  assert.equal(res.json.skipped, 3);
  assert.equal(res.json.skippedWhy, '3 notes have names that are not UTF-8 text and are not listed. Rename them to see them here.');
  const paths = res.json.notes.map((n) => n.path);
  assert.ok(paths.includes('odd-\uFFFD-mark.md'), 'a name with a real replacement mark is text and is listed');
  assert.ok(paths.includes('folder/plain.md'));
  assert.equal(paths.some((p) => p.startsWith('bad-') || p.startsWith('dir-')), false);
  const odd = await readNote(engine, 'odd-\uFFFD-mark.md');
  assert.equal(odd.json.content, 'a real replacement mark in the name\n');
});

test('the start sweeps stale temporary files of its own naming only', () => {
  for (const path of STALE_TEMPS) assert.equal(existsSync(join(vault.dir, path)), false, `${path} is swept`);
  for (const path of KEPT_TEMPS) assert.equal(existsSync(join(vault.dir, path)), true, `${path} stays`);
});

test('a malformed request target is a 400 with no stack trace', async () => {
  const cases = ['//%', 'http://[', '//[::1', 'http://%zz/'];
  for (const target of cases) {
    const text = await rawExchange(engine.port, `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${engine.port}\r\nConnection: close\r\n\r\n`);
    assert.match(text, /^HTTP\/1\.1 400/, target);
  }
  assert.equal((await request(engine, '/api/notes')).status, 200);
  assert.doesNotMatch(engine.output().stderr, /failed|\n\s+at /);
});
