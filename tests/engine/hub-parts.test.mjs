// The hub's decisions one at a time: the pairing verdict, the local
// responder, the governance and approvals files, the codes, the watch on
// announced keys, the reconnect delay and the command line.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { parseArgs } from '../../engine/lib/args.mjs';
import { readApprovals } from '../../engine/lib/hub/approvals-file.mjs';
import { createKeyWatch } from '../../engine/lib/hub/announced-keys.mjs';
import { FIRST_RETRY_MS, LONGEST_RETRY_MS, STABLE_AFTER_MS, attemptsAfterDrop, reconnectDelay } from '../../engine/lib/hub/backoff.mjs';
import { engageHalt, readGovernance, readHalt, readLedgerTail, releaseHalt } from '../../engine/lib/hub/governance-files.mjs';
import { loadHubAccount } from '../../engine/lib/hub/hub-account.mjs';
import { claimHubLock } from '../../engine/lib/hub/hub-lock.mjs';
import { parseRequest } from '../../engine/lib/hub/hub.mjs';
import { RESPONDER_INTRO, lastQuestion, respond } from '../../engine/lib/hub/local-responder.mjs';
import { proofHash } from '../../engine/lib/hub/paired-devices.mjs';
import { consumePairingCode, mintPairingCode, readPairingCodes } from '../../engine/lib/hub/pairing-codes.mjs';
import { GATE_WORDS, judgeDevice } from '../../engine/lib/hub/pairing-gate.mjs';

const tempDir = () => mkdtempSync(join(tmpdir(), 'kelvra-hub-parts-'));

const KEY = 'K'.repeat(87) + '=';
const OTHER_KEY = 'O'.repeat(87) + '=';
const known = { deviceId: 'web-A', publicKeyB64: KEY, proofHash: proofHash('P') };
const pairing = (over = {}) => ({ deviceId: 'web-A', publicKeyB64: KEY, proof: 'P', ...over });
const gateCases = [
  { name: 'a known device with its key and no proof', known, request: { pairing: null }, want: { ok: true, pair: false } },
  { name: 'a known device with its stored proof', known, request: { pairing: pairing() }, want: { ok: true, pair: false } },
  { name: 'a known device under another key', known, request: { announcedKey: OTHER_KEY, pairing: null }, want: ['pairing-rejected', GATE_WORDS.keyChanged] },
  { name: 'a known device with a proof that is not its own', known, request: { pairing: pairing({ proof: 'Q' }) }, want: ['pairing-rejected', GATE_WORDS.rejected] },
  { name: 'a proof naming another device', known, request: { pairing: pairing({ deviceId: 'web-B' }) }, want: ['pairing-rejected', GATE_WORDS.otherDevice] },
  { name: 'a stranger without a proof', request: { pairing: null }, waitingLive: true, expected: { waiting: ['P'] }, want: ['unpaired', GATE_WORDS.unpaired] },
  { name: 'a stranger whose proof matches the live code', request: { pairing: pairing() }, waitingLive: true, expected: { waiting: ['X', 'P'] }, want: { ok: true, pair: true } },
  { name: 'a proof for the live code over another key', request: { pairing: pairing() }, waitingLive: true, expected: { waiting: ['X'] }, want: ['pairing-rejected', GATE_WORDS.rejected] },
  { name: 'a proof for an expired code', request: { pairing: pairing() }, waitingLive: false, expected: { waiting: ['P'] }, want: ['pairing-expired', GATE_WORDS.expired] },
  { name: 'a proof for a code already used', request: { pairing: pairing() }, waitingLive: false, expected: { spent: ['P'] }, want: ['pairing-expired', GATE_WORDS.expired] },
  { name: 'a proof when no code is waiting', request: { pairing: pairing() }, waitingLive: false, expected: { spent: ['X'] }, want: ['unpaired', GATE_WORDS.noCode] },
];
for (const c of gateCases) {
  test(`pairing verdict: ${c.name}`, () => {
    const request = { from: 'web-A', announcedKey: KEY, ...c.request };
    const verdict = judgeDevice({ request, known: c.known, expected: c.expected ?? {}, waitingLive: c.waitingLive ?? false });
    if (Array.isArray(c.want)) assert.deepEqual(verdict, { ok: false, code: c.want[0], message: c.want[1] });
    else assert.deepEqual(verdict, c.want);
  });
}

const notes = [
  { path: 'fruit/Apples.md', content: '# Apples\n\nApples are red.\nPears are green.' },
  { path: 'Pears.md', content: 'Pears ripen off the tree. Apples do not.' },
  { path: 'Bikes.md', content: 'Gears and chains.' },
];
const responderCases = [
  { name: 'quotes every matching note, most matches first', question: 'When do pears and apples ripen?', quoted: ['Pears.md', 'fruit/Apples.md'], says: /Pears\.md: "Pears ripen off the tree\. Apples do not\."/ },
  { name: 'a match in the path counts', question: 'fruit', quoted: ['fruit/Apples.md'], says: /One note matches/ },
  { name: 'nothing matches', question: 'submarines', quoted: [], says: /No note in your vault mentions "submarines"\./ },
  { name: 'only common words', question: 'what is the note about?', quoted: [], says: /anything I could look for/ },
  { name: 'no question', question: '', quoted: [], says: /did not ask anything/ },
];
for (const c of responderCases) {
  test(`local responder: ${c.name}`, () => {
    const answer = respond({ question: c.question, notes });
    assert.ok(answer.text.startsWith(RESPONDER_INTRO));
    assert.deepEqual(answer.quoted, c.quoted);
    assert.match(answer.text, c.says);
    assert.equal(answer.fragments.join(''), answer.text);
    assert.deepEqual(respond({ question: c.question, notes: [...notes].reverse() }), answer, 'the answer does not depend on the listing order');
  });
}

test('the question is the last non-empty thing the person said', () => {
  assert.equal(lastQuestion([{ role: 'user', content: 'first' }, { role: 'assistant', content: 'x' }, { role: 'user', content: ' second ' }, { role: 'user', content: '  ' }]), 'second');
  assert.equal(lastQuestion(null), '');
});

test('the kill switch: absent, engaged with a reason, hand-made, and unreadable', async () => {
  const dir = tempDir();
  const path = join(dir, 'HALT');
  assert.deepEqual(await readHalt(path), { halted: false, path });
  await engageHalt(dir, { reason: 'disk is full', now: new Date('2026-01-02T03:04:05Z') });
  assert.deepEqual(await readHalt(path), { halted: true, path, reason: 'disk is full', at: '2026-01-02T03:04:05.000Z' });
  assert.equal(statSync(path).mode & 0o777, 0o600);
  writeFileSync(path, 'stop everything\n');
  assert.deepEqual(await readHalt(path), { halted: true, path, reason: 'stop everything' });
  assert.equal(await releaseHalt(dir), true);
  assert.equal(await releaseHalt(dir), false);
  mkdirSync(path);
  const unreadable = await readHalt(path);
  assert.equal(unreadable.halted, true, 'a switch that cannot be read counts as on');
  assert.equal(unreadable.unreadable, true);
});

test('the ledger tail keeps whole lines and an absent ledger is not an error', async () => {
  const dir = tempDir();
  const path = join(dir, 'spawn-ledger.jsonl');
  assert.equal(await readLedgerTail(path), null);
  const lines = Array.from({ length: 50 }, (_, i) => JSON.stringify({ type: 'spawn', at: i, agentId: `agent-${i}` }));
  writeFileSync(path, `${lines.join('\n')}\n`);
  const tail = await readLedgerTail(path, { maxBytes: 200 });
  const kept = tail.split('\n').filter(Boolean);
  assert.ok(kept.length > 0 && kept.length < 50);
  for (const line of kept) assert.doesNotThrow(() => JSON.parse(line), line);
  assert.equal(kept.at(-1), lines.at(-1));
  const governance = await readGovernance(tempDir());
  assert.equal('ledgerText' in governance, false, 'absent, not empty, when there is no ledger');
});

const approvalCases = [
  { name: 'no file is an empty inbox', text: null, want: { ok: true, value: { approvals: [] } } },
  { name: 'a record with a list', text: '{"approvals":[{"intent":"a"},3]}', want: { ok: true, value: { approvals: [{ intent: 'a' }] } } },
  { name: 'a bare list', text: '[{"intent":"b"}]', want: { ok: true, value: { approvals: [{ intent: 'b' }] } } },
  { name: 'torn JSON', text: '{"approvals":[', code: 'hub-error', says: /not valid JSON/ },
  { name: 'no list', text: '{"approvals":5}', code: 'hub-error', says: /holds no list/ },
];
for (const c of approvalCases) {
  test(`approvals file: ${c.name}`, async () => {
    const dir = tempDir();
    if (c.text !== null) writeFileSync(join(dir, 'approvals.json'), c.text);
    const read = await readApprovals(dir);
    if (c.want) assert.deepEqual(read, c.want);
    else {
      assert.equal(read.code, c.code);
      assert.match(read.message, c.says);
    }
  });
}

test('a pairing code is taken once, and a newer code replaces a waiting one', async () => {
  const dir = tempDir();
  const first = await mintPairingCode({ dir, accountId: 'acct_1', now: 1_000 });
  assert.equal(first.expiresAt, 1_000 + 300_000);
  assert.equal(statSync(join(dir, 'pairing-code.json')).mode & 0o777, 0o600);
  const second = await mintPairingCode({ dir, accountId: 'acct_1', now: 2_000 });
  assert.equal(await consumePairingCode(dir, first.secret), false, 'a replaced code is gone');
  const takers = await Promise.all([consumePairingCode(dir, second.secret), consumePairingCode(dir, second.secret)]);
  assert.deepEqual(takers.sort(), [false, true]);
  const codes = await readPairingCodes(dir);
  assert.equal(codes.waiting, null);
  assert.equal(codes.spent.secret, second.secret);
});

test('the account comes from the environment once, then from the state folder', async () => {
  const dir = tempDir();
  assert.equal((await loadHubAccount({ dir, env: {} })).ok, false);
  assert.match((await loadHubAccount({ dir, env: { KELVRA_ACCOUNT_ID: 'acct_1' } })).error, /both/);
  assert.deepEqual(await loadHubAccount({ dir, env: { KELVRA_ACCOUNT_ID: 'acct_1', KELVRA_ACCOUNT_TOKEN: 'tok' } }), { ok: true, accountId: 'acct_1', token: 'tok' });
  assert.equal(statSync(join(dir, 'hub-account.json')).mode & 0o777, 0o600);
  assert.deepEqual(await loadHubAccount({ dir, env: {} }), { ok: true, accountId: 'acct_1', token: 'tok' });
  assert.doesNotMatch(readFileSync(join(dir, 'hub-account.json'), 'utf8'), /KELVRA/);
});

test('the key of each data frame is the one announced before it, not after', () => {
  const watch = createKeyWatch({ ownId: 'hub-1' });
  const socket = { readyState: 1, send() {}, close() {} };
  const wrapped = watch.wrap(socket);
  const delivered = [];
  wrapped.onmessage = (event) => delivered.push(event.data);
  const arrive = (frame) => socket.onmessage({ data: JSON.stringify(frame) });
  arrive({ type: 'roster', peers: [{ deviceId: 'web-A', pubKey: 'A1' }, { deviceId: 'hub-1', pubKey: 'SELF' }, { deviceId: 'web-B' }] });
  arrive({ type: 'data', id: 1, from: 'web-A' });
  arrive({ type: 'peer', from: 'web-A', pubKey: 'A2' });
  arrive({ type: 'data', id: 2, from: 'web-A' });
  arrive({ type: 'data', id: 3, from: 'web-B' });
  assert.equal(delivered.length, 5, 'everything is passed through');
  assert.equal(watch.keyOfFrame(2), 'A2');
  assert.equal(watch.keyOfFrame(1), 'A1');
  assert.equal(watch.keyOfFrame(1), null, 'each note is taken once');
  assert.equal(watch.keyOfFrame(3), null, 'no key was announced for web-B');
});

test('reconnecting waits longer after each failure, up to a ceiling', () => {
  assert.equal(reconnectDelay(0), FIRST_RETRY_MS);
  assert.equal(reconnectDelay(1), FIRST_RETRY_MS * 2);
  assert.equal(reconnectDelay(50), LONGEST_RETRY_MS);
});

const dropCases = [
  { name: 'a connection that never opened', attempt: 3, upForMs: null, want: 3 },
  { name: 'one that dropped at once', attempt: 3, upForMs: 20, want: 3 },
  { name: 'one that held', attempt: 3, upForMs: STABLE_AFTER_MS, want: 0 },
];
for (const c of dropCases) {
  test(`reconnect count after ${c.name}`, () => assert.equal(attemptsAfterDrop(c.attempt, c.upForMs), c.want));
}

const requestCases = [
  { name: 'a request', text: '{"v":1,"kind":"hub-request","id":"r1","op":"ping","payload":{"a":1}}', want: { id: 'r1', op: 'ping', payload: { a: 1 } } },
  { name: 'a request without a payload', text: '{"v":1,"kind":"hub-request","id":"r1","op":"ping"}', want: { id: 'r1', op: 'ping', payload: {} } },
  { name: 'a sibling kind', text: '{"v":1,"kind":"vault-delta","id":"r1"}', want: null },
  { name: 'another version', text: '{"v":2,"kind":"hub-request","id":"r1","op":"ping"}', want: null },
  { name: 'no id', text: '{"v":1,"kind":"hub-request","op":"ping"}', want: null },
  { name: 'not JSON', text: 'hello', want: null },
];
for (const c of requestCases) {
  test(`hub request envelope: ${c.name}`, () => assert.deepEqual(parseRequest(c.text), c.want));
}

const argCases = [
  { argv: ['hub'], want: { ok: true, command: 'hub', vault: null, relay: null, action: null } },
  { argv: ['hub', 'pair'], want: { ok: true, command: 'hub', vault: null, relay: null, action: 'pair' } },
  { argv: ['hub', '--vault', '/v', '--relay=wss://relay.example'], want: { ok: true, command: 'hub', vault: '/v', relay: 'wss://relay.example', action: null } },
  { argv: ['serve-app', '--port', '0', '--relay', 'http://localhost:1'], want: { ok: true, command: 'serve-app', port: 0, vault: null, hosted: null, relay: 'http://localhost:1' } },
  { argv: ['halt'], want: { ok: true, command: 'halt', reason: '' } },
  { argv: ['halt', 'disk', 'is', 'full'], want: { ok: true, command: 'halt', reason: 'disk is full' } },
  { argv: ['resume'], want: { ok: true, command: 'resume' } },
  { argv: ['hub', 'unpair'], error: /no word but "pair"/ },
  { argv: ['hub', '--token', 'x'], error: /unknown option "--token"/ },
  { argv: ['resume', 'now'], error: /unknown option "now"/ },
];
for (const c of argCases) {
  test(`args ${c.argv.join(' ')}`, () => {
    const result = parseArgs(c.argv);
    if (c.want) assert.deepEqual(result, c.want);
    else assert.match(result.error, c.error);
  });
}

const lockCases = [
  { name: 'a free state folder', holder: null, alive: false, want: true },
  { name: 'one held by a live hub', holder: 4242, alive: true, want: false },
  { name: 'one left by a hub that is gone', holder: 4242, alive: false, want: true },
  { name: 'one holding nonsense', holder: 'garbage', alive: true, want: true },
];
for (const c of lockCases) {
  test(`hub lock: ${c.name}`, async () => {
    const dir = tempDir();
    if (c.holder !== null) writeFileSync(join(dir, 'hub.lock'), `${c.holder}\n`);
    const claimed = await claimHubLock(dir, { pid: 1000, isAlive: () => c.alive });
    assert.equal(claimed.ok, c.want);
    if (!claimed.ok) {
      assert.match(claimed.error, /Another Kelvra hub \(process 4242\)/);
      assert.equal(readFileSync(join(dir, 'hub.lock'), 'utf8'), '4242\n', 'the live hub keeps its lock');
      return;
    }
    assert.equal(readFileSync(join(dir, 'hub.lock'), 'utf8'), '1000\n');
    assert.equal(statSync(join(dir, 'hub.lock')).mode & 0o777, 0o600);
    claimed.release();
    assert.equal((await claimHubLock(dir, { pid: 1001, isAlive: () => true })).ok, true, 'released for the next hub');
  });
}

test('a hub lock is released only by its holder', async () => {
  const dir = tempDir();
  const first = await claimHubLock(dir, { pid: 1000, isAlive: () => false });
  const second = await claimHubLock(dir, { pid: 1001, isAlive: () => false });
  assert.equal(second.ok, true, 'the first counts as gone');
  first.release();
  assert.equal(readFileSync(join(dir, 'hub.lock'), 'utf8'), '1001\n');
});
