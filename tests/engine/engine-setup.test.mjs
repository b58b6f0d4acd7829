// Reading the command line, choosing the vault folder, and the listing's cap.
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { parseArgs } from '../../engine/lib/args.mjs';
import { listNotes } from '../../engine/lib/note-list.mjs';
import { chooseVaultDir } from '../../engine/lib/vault-folder.mjs';
import { makeVault } from '../support/engine.mjs';

const argCases = [
  { argv: ['serve-app', '--port', '0'], want: { ok: true, command: 'serve-app', port: 0, vault: null, hosted: null, relay: null } },
  { argv: ['serve-app', '--port', '0', '--vault', '/v'], want: { ok: true, command: 'serve-app', port: 0, vault: '/v', hosted: null, relay: null } },
  { argv: ['ui'], want: { ok: true, command: 'ui', port: 0, vault: null, hosted: null, relay: null } },
  { argv: ['ui', '--port=8123', '--vault=rel/dir'], want: { ok: true, command: 'ui', port: 8123, vault: 'rel/dir', hosted: null, relay: null } },
  { argv: ['ui', '--hosted', 'http://127.0.0.1:9/'], want: { ok: true, command: 'ui', port: 0, vault: null, hosted: 'http://127.0.0.1:9/', relay: null } },
  { argv: ['ui', '--hosted='], error: /--hosted needs a value/ },
  { argv: ['--help'], want: { ok: true, command: 'help' } },
  { argv: [], error: /no command/ },
  { argv: ['serve'], error: /unknown command "serve"/ },
  { argv: ['ui', '--verbose'], error: /unknown option "--verbose"/ },
  { argv: ['ui', '--port'], error: /--port needs a value/ },
  { argv: ['ui', '--port', '65536'], error: /--port must be/ },
  { argv: ['ui', '--port', '-1'], error: /--port must be/ },
  { argv: ['ui', '--port', '8e3'], error: /--port must be/ },
  { argv: ['ui', '--vault='], error: /--vault needs a value/ },
  { argv: ['ui', 'stray'], error: /unknown option "stray"/ },
  { argv: ['log'], want: { ok: true, command: 'log', vault: null, path: null } },
  { argv: ['log', '--vault', '/v', 'notes/a.md'], want: { ok: true, command: 'log', vault: '/v', path: 'notes/a.md' } },
  { argv: ['log', 'a.md', 'b.md'], error: /one path, not 2/ },
  { argv: ['log', '--port', '1'], error: /unknown option "--port"/ },
  { argv: ['undo', '20261215-114000-123-9f3a', '--vault=/v'], want: { ok: true, command: 'undo', vault: '/v', id: '20261215-114000-123-9f3a' } },
  { argv: ['undo', '--vault', '/v'], error: /needs the id/ },
];
for (const c of argCases) {
  test(`args ${c.argv.join(' ') || '(none)'}`, () => {
    const result = parseArgs(c.argv);
    if (c.want) assert.deepEqual(result, c.want);
    else assert.match(result.error, c.error);
  });
}

const vaultCases = [
  { name: 'flag wins', input: { flag: '/f', env: { KELVRA_VAULT: '/e' }, home: '/h', cwd: '/c' }, want: '/f' },
  { name: 'relative flag is from the working folder', input: { flag: 'notes', env: {}, home: '/h', cwd: '/c' }, want: '/c/notes' },
  { name: 'variable', input: { flag: null, env: { KELVRA_VAULT: '/e' }, home: '/h', cwd: '/c' }, want: '/e' },
  { name: 'empty variable is unset', input: { flag: null, env: { KELVRA_VAULT: '' }, home: '/h', cwd: '/c' }, want: '/h/Kelvra' },
  { name: 'home default', input: { flag: null, env: {}, home: '/h', cwd: '/c' }, want: '/h/Kelvra' },
];
for (const c of vaultCases) {
  test(`vault folder: ${c.name}`, () => {
    assert.deepEqual(chooseVaultDir(c.input), { ok: true, dir: c.want });
  });
}
test('vault folder: nothing to go on is a sentence', () => {
  const result = chooseVaultDir({ flag: null, env: {}, home: '', cwd: '/c' });
  assert.equal(result.ok, false);
  assert.match(result.error, /--vault/);
});

test('a capped list keeps the newest notes, counts them all and says it was truncated', async () => {
  const vault = makeVault(Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`n${i}.md`, `${i}`])));
  try {
    for (let i = 0; i < 5; i += 1) utimesSync(join(vault.dir, `n${i}.md`), 1000 + i, 1000 + i);
    mkdirSync(join(vault.dir, 'loop'));
    symlinkSync(vault.dir, join(vault.dir, 'loop', 'back'));
    const capped = await listNotes(vault.dir, { cap: 2 });
    assert.deepEqual(capped.notes.map((n) => n.path), ['n4.md', 'n3.md']);
    assert.equal(capped.total, 5);
    assert.equal(capped.truncated, true);
    const whole = await listNotes(vault.dir, { cap: 5 });
    assert.equal(whole.notes.length, 5);
    assert.equal(whole.truncated, false);
  } finally {
    vault.cleanup();
  }
});
