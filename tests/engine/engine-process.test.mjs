// The engine as a process: its announcement, its life tied to standard input
// (serve-app) or to Ctrl-C (ui), where it finds the vault and how it refuses
// one it cannot use.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';
import { ENGINE_SCRIPT, makeVault, startEngine } from '../support/engine.mjs';
import { readNote, request } from './http.mjs';

function runToEnd(args, env = {}) {
  const result = spawnSync(process.execPath, [ENGINE_SCRIPT, ...args], {
    env: { ...process.env, ...env }, input: '', encoding: 'utf8', timeout: 10_000,
  });
  return { code: result.status, stdout: result.stdout, stderr: result.stderr };
}

test('serve-app announces a port it already listens on and a fresh token', async () => {
  const vault = makeVault();
  const engines = [await startEngine({ vault: vault.dir }), await startEngine({ vault: vault.dir })];
  try {
    for (const engine of engines) {
      assert.equal((await request(engine, '/api/ping', { token: null })).status, 200);
      assert.match(engine.token, /^[A-Za-z0-9_-]{22,}$/);
      assert.deepEqual(engine.output().stdout.split('\n').filter(Boolean).map((line) => line.split('=')[0]), ['KELVRA_APP_PORT', 'KELVRA_APP_TOKEN']);
    }
    assert.notEqual(engines[0].token, engines[1].token);
    assert.notEqual(engines[0].port, engines[1].port);
  } finally {
    for (const engine of engines) await engine.stop();
    vault.cleanup();
  }
});

test('serve-app ends when its standard input reaches end of file', async () => {
  const vault = makeVault();
  const engine = await startEngine({ vault: vault.dir });
  try {
    engine.child.stdin.end();
    const timer = setTimeout(() => engine.child.kill('SIGKILL'), 3_000);
    const { code, signal } = await engine.exited;
    clearTimeout(timer);
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    await assert.rejects(request(engine, '/api/ping', { token: null }));
  } finally {
    await engine.stop();
    vault.cleanup();
  }
});

test('ui prints the address to open, keeps running without stdin and stops on Ctrl-C', async () => {
  const vault = makeVault({ 'a.md': '# A\n' });
  const child = spawn(process.execPath, [ENGINE_SCRIPT, 'ui', '--vault', vault.dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  try {
    const address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
        if (found) resolve(found[0]);
      });
      child.once('exit', () => reject(new Error(`ui exited: ${out}`)));
    });
    child.stdin.end();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(child.exitCode, null, 'ui does not end with its standard input');

    const page = await fetch(address);
    const html = await page.text();
    const token = /<meta name="kelvra-token" content="([^"]+)">/.exec(html)?.[1];
    assert.ok(token, 'the page opened in a browser carries the token');
    const notes = await fetch(new URL('/api/notes', address), { headers: { 'x-kelvra-token': token } });
    assert.deepEqual((await notes.json()).notes.map((n) => n.path), ['a.md']);

    child.kill('SIGINT');
    assert.deepEqual(await exited, { code: 0, signal: null });
  } finally {
    child.kill('SIGKILL');
    await exited;
    vault.cleanup();
  }
});

test('the vault comes from --vault, else KELVRA_VAULT, else $HOME/Kelvra', async () => {
  const scratch = makeVault();
  const flagged = join(scratch.dir, 'flag');
  const fromEnv = join(scratch.dir, 'env');
  const home = join(scratch.dir, 'home');
  const cases = [
    { name: 'flag over variable', vault: flagged, env: { KELVRA_VAULT: fromEnv, HOME: home }, want: flagged },
    { name: 'variable', env: { KELVRA_VAULT: fromEnv, HOME: home }, want: fromEnv },
    { name: 'home', env: { KELVRA_VAULT: '', HOME: home }, want: join(home, 'Kelvra') },
  ];
  try {
    for (const c of cases) {
      for (const dir of [flagged, fromEnv, home]) mkdirSync(dir, { recursive: true });
      mkdirSync(c.want, { recursive: true });
      writeFileSync(join(c.want, `${c.name}.md`), c.name);
      const engine = await startEngine({ vault: c.vault, env: c.env });
      try {
        const list = await request(engine, '/api/notes');
        assert.ok(list.json.notes.some((n) => n.path === `${c.name}.md`), c.name);
      } finally {
        await engine.stop();
      }
    }
  } finally {
    scratch.cleanup();
  }
});

test('a missing vault folder is created with welcome notes; an existing one is left alone', async () => {
  const scratch = makeVault({ 'empty/.keep-me-hidden': '' });
  const fresh = join(scratch.dir, 'new', 'vault');
  try {
    const engine = await startEngine({ vault: fresh });
    try {
      const list = await request(engine, '/api/notes');
      assert.ok(list.json.total >= 2);
      const texts = await Promise.all(list.json.notes.map((n) => readNote(engine, n.path)));
      const all = texts.map((res) => res.json.content).join('\n');
      for (const mark of [/^# /m, /^## /m, /^- \[ \] /m, /\[\[[^\]]+\]\]/, /^```/m]) assert.match(all, mark);
      assert.ok(texts.some((res) => res.json.frontmatter && Object.keys(res.json.frontmatter).length > 0));
      const target = /\[\[([^\]]+)\]\]/.exec(all)[1];
      assert.ok(list.json.notes.some((n) => n.path.replace(/^.*\//, '') === `${target}.md`), 'the wikilink names another welcome note');
    } finally {
      await engine.stop();
    }
    const existing = await startEngine({ vault: join(scratch.dir, 'empty') });
    await existing.stop();
    assert.deepEqual(readdirSync(join(scratch.dir, 'empty')), ['.keep-me-hidden']);
  } finally {
    scratch.cleanup();
  }
});

test('an unusable vault or command line is one line on stderr and a non-zero exit', async () => {
  const scratch = makeVault({ 'a-file': 'not a folder' });
  const busy = createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
  const cases = [
    { name: 'vault is a file', args: ['serve-app', '--port', '0', '--vault', join(scratch.dir, 'a-file')], code: 1, words: /is a file, not a folder/ },
    { name: 'vault under a file', args: ['serve-app', '--port', '0', '--vault', join(scratch.dir, 'a-file', 'sub')], code: 1, words: /part of that path is a file/ },
    { name: 'port in use', args: ['ui', '--port', String(busy.address().port), '--vault', scratch.dir], code: 1, words: /already in use/ },
    { name: 'unknown command', args: ['serve'], code: 2, words: /unknown command/ },
    { name: 'unknown option', args: ['serve-app', '--prot', '0'], code: 2, words: /unknown option/ },
    { name: 'bad port', args: ['serve-app', '--port', '70000'], code: 2, words: /--port must be/ },
    { name: 'vault flag without a value', args: ['serve-app', '--port', '0', '--vault'], code: 2, words: /--vault needs a value/ },
  ];
  try {
    for (const c of cases) {
      const result = runToEnd(c.args);
      assert.equal(result.code, c.code, `${c.name}: ${result.stderr}`);
      const first = result.stderr.split('\n')[0];
      assert.match(first, c.words, c.name);
      assert.doesNotMatch(result.stderr, /\n\s+at /, `${c.name}: no stack trace`);
      assert.equal(result.stdout, '', `${c.name}: no announcement`);
    }
    assert.ok(!existsSync(join(scratch.dir, 'a-file', 'sub')));
    assert.equal(readFileSync(join(scratch.dir, 'a-file'), 'utf8'), 'not a folder');
  } finally {
    busy.close();
    scratch.cleanup();
  }
});
