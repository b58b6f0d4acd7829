// package.json holds the one version: CMake reads it for the shell, the
// engine reads it at start. Here the engine is run the way the shell runs
// it, through a link in another folder, so what it reads must be found from
// its real path.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { ENGINE_SCRIPT, makeVault, startEngine } from '../support/engine.mjs';
import { request } from './http.mjs';

const readJson = (name) => JSON.parse(readFileSync(new URL(`../../${name}`, import.meta.url), 'utf8'));
const VERSION = readJson('package.json').version;

test('the engine run through a link beside the shell serves the client and reports the package version', async () => {
  const vault = makeVault({ 'a.md': '# A\n' });
  const app = makeVault();
  mkdirSync(join(app.dir, 'resources', 'bin'), { recursive: true });
  const link = join(app.dir, 'resources', 'bin', 'kelvra.mjs');
  symlinkSync(ENGINE_SCRIPT, link);
  const engine = await startEngine({ vault: vault.dir, script: link });
  try {
    const ping = await request(engine, '/api/ping', { token: null });
    assert.equal(ping.json.version, VERSION);
    const cases = [
      { path: '/', type: 'text/html; charset=utf-8' },
      { path: '/app.mjs', type: 'text/javascript; charset=utf-8' },
      { path: '/fonts/fraunces-latin.woff2', type: 'font/woff2' },
    ];
    for (const c of cases) {
      const res = await request(engine, c.path);
      assert.equal(res.status, 200, c.path);
      assert.equal(res.headers['content-type'], c.type, c.path);
    }
  } finally {
    await engine.stop();
    vault.cleanup();
    app.cleanup();
  }
});

test('package-lock.json carries the version of package.json', () => {
  const lock = readJson('package-lock.json');
  assert.equal(lock.version, VERSION);
  assert.equal(lock.packages[''].version, VERSION);
});
