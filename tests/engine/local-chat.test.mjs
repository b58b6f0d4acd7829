// The page's conversation with the engine that served it: token-guarded, the
// same answers as the hub's, fragments a line at a time ahead of the reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeVault, runKelvra, startEngine } from '../support/engine.mjs';
import { request } from './http.mjs';
import { RESPONDER_INTRO, RESPONDER_MODEL } from '../../engine/lib/hub/local-responder.mjs';

const QUESTION = [{ role: 'user', content: 'When is the harbour meeting?' }];
let vault;
let stateDir;
let engine;

before(async () => {
  vault = makeVault({ 'Harbour.md': '# Harbour\nThe harbour meeting is on Tuesday.\n', 'Other.md': 'Nothing here.\n' });
  stateDir = mkdtempSync(join(tmpdir(), 'kelvra-state-'));
  engine = await startEngine({ vault: vault.dir, env: { KELVRA_STATE_DIR: stateDir } });
});

after(async () => {
  await engine.stop();
  vault.cleanup();
  rmSync(stateDir, { recursive: true, force: true });
});

const lines = (text) => text.trim().split('\n').map((line) => JSON.parse(line));

test('a question is answered in fragments, then the reply those fragments spell', async () => {
  const res = await request(engine, '/api/chat', { method: 'POST', body: { model: '', messages: QUESTION } });
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'], /^application\/x-ndjson/);
  const all = lines(res.text);
  const deltas = all.filter((l) => 'delta' in l).map((l) => l.delta);
  const last = all.at(-1);
  assert.ok(deltas.length > 1, 'more than one fragment');
  assert.equal(last.model, RESPONDER_MODEL);
  assert.equal(deltas.join(''), last.text);
  assert.ok(last.text.startsWith(RESPONDER_INTRO));
  assert.match(last.text, /Harbour\.md: "The harbour meeting is on Tuesday\."/);
});

const refusals = [
  { name: 'no token', opts: { token: null, body: { messages: QUESTION } }, status: 401 },
  { name: 'a wrong token', opts: { token: 'nottheone', body: { messages: QUESTION } }, status: 401 },
  { name: 'no messages', opts: { body: { model: 'x' } }, status: 400, error: /messages/ },
  { name: 'not JSON', opts: { body: '{nope', headers: { 'content-type': 'application/json' } }, status: 400 },
  { name: 'a GET', opts: { method: 'GET' }, status: 405 },
];
for (const c of refusals) {
  test(`the conversation route refuses ${c.name}`, async () => {
    const res = await request(engine, '/api/chat', { method: 'POST', ...c.opts });
    assert.equal(res.status, c.status);
    if (c.error) assert.match(res.json.error, c.error);
  });
}

test('a halted machine refuses in the stream with the halt sentence, and answers again once resumed', async () => {
  const env = { KELVRA_STATE_DIR: stateDir };
  assert.equal((await runKelvra(['halt', 'testing'], { env })).code, 0);
  try {
    const res = await request(engine, '/api/chat', { method: 'POST', body: { messages: QUESTION } });
    const all = lines(res.text);
    assert.deepEqual(all.filter((l) => 'delta' in l), []);
    assert.equal(all.at(-1).error.code, 'halted');
    assert.match(all.at(-1).error.message, /halted/);
  } finally {
    assert.equal((await runKelvra(['resume'], { env })).code, 0);
  }
  const again = await request(engine, '/api/chat', { method: 'POST', body: { messages: QUESTION } });
  assert.ok(lines(again.text).at(-1).text);
});
