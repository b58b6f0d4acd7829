import test from 'node:test';
import assert from 'node:assert/strict';
import {
  SEND_REFUSALS, emptyConversation, appendUser, beginPending, appendDelta, resolvePending, failPending,
  clearError, resetConversation, toWireMessages, canSend, sendVerdict, composerKeydown, trimSentence, isConnected,
  releaseHeld,
} from '../../web/lib/chat-state.mjs';

const OPEN = { enabled: true, reason: 'ready', why: '', action: null };

function conversation(count, { system = null } = {}) {
  let state = emptyConversation({ system });
  for (let i = 0; i < count; i += 1) state = appendUser(state, `q${i}`, { id: `x${i}`, ts: i }).state;
  return state;
}

function pendingOn(requestId, base = conversation(1)) {
  return beginPending(base, { requestId, mode: 'managed', model: 'auto', ts: 5 });
}

test('an empty conversation holds nothing and keeps its system prompt', () => {
  assert.deepEqual(emptyConversation(), { messages: [], pending: null, system: null, error: null });
  assert.equal(emptyConversation({ system: 'Be brief.' }).system, 'Be brief.');
});

test('appendUser trims, keeps the message final and clears the error', () => {
  const failed = failPending(emptyConversation(), 'r1', { code: 'timeout', message: 'Too slow.' });
  const { state, message } = appendUser(failed, '  hello \n', { id: 'm-test', ts: 42 });
  assert.deepEqual(message, { id: 'm-test', role: 'user', text: 'hello', ts: 42 });
  assert.deepEqual(state.messages, [message]);
  assert.equal(state.error, null);
  assert.equal(failed.messages.length, 0, 'the old state is untouched');
});

test('appendUser mints ids "m" and a counter shared by every conversation', () => {
  const a = appendUser(emptyConversation(), 'a').message.id;
  const b = appendUser(emptyConversation(), 'b').message.id;
  assert.match(a, /^m\d+$/);
  assert.equal(Number(b.slice(1)), Number(a.slice(1)) + 1);
});

for (const text of ['', '   \n\t', null, undefined]) {
  test(`appendUser refuses ${JSON.stringify(text)} and leaves the state as it was`, () => {
    const before = conversation(1);
    assert.deepEqual(appendUser(before, text), { state: before, message: null, error: 'Nothing to send.' });
  });
}

test('beginPending opens a request with nothing streamed and clears the error', () => {
  const failed = failPending(conversation(1), 'old', 'lost');
  const state = beginPending(failed, { requestId: 'r1', mode: 'relay', model: '', ts: 9 });
  assert.deepEqual(state.pending, { requestId: 'r1', mode: 'relay', model: '', ts: 9, streamed: '' });
  assert.equal(state.error, null);
});

const staleCases = [
  { name: 'a fragment with nothing pending', run: () => { const s = conversation(1); return [s, appendDelta(s, 'r1', 'x')]; } },
  { name: 'a fragment for another request', run: () => { const s = pendingOn('r2'); return [s, appendDelta(s, 'r1', 'x')]; } },
  { name: 'an empty fragment', run: () => { const s = pendingOn('r1'); return [s, appendDelta(s, 'r1', '')]; } },
  { name: 'an answer with nothing pending', run: () => { const s = conversation(1); return [s, resolvePending(s, 'r1', 'hi', {})]; } },
  { name: 'an answer for another request', run: () => { const s = pendingOn('r2'); return [s, resolvePending(s, 'r1', 'hi', {})]; } },
  { name: 'a failure while another request is pending', run: () => { const s = pendingOn('r2'); return [s, failPending(s, 'r1', 'lost')]; } },
  { name: 'clearing an error that is not there', run: () => { const s = conversation(1); return [s, clearError(s)]; } },
];
for (const c of staleCases) {
  test(`the same state comes back for ${c.name}`, () => {
    const [before, after] = c.run();
    assert.equal(after, before);
  });
}

test('fragments accumulate as text on the pending request', () => {
  let state = pendingOn('r1');
  state = appendDelta(state, 'r1', 'Hel');
  state = appendDelta(state, 'r1', 'lo');
  state = appendDelta(state, 'r1', 7);
  assert.equal(state.pending.streamed, 'Hello7');
});

test('an answer is appended with its meta and ends the request', () => {
  const streaming = appendDelta(pendingOn('r1'), 'r1', 'half an ans');
  const state = resolvePending(streaming, 'r1', 'The whole answer.', { mode: 'managed', model: 'gpt-4o', costCents: 12, costEstimated: true, ts: 77 });
  const answer = state.messages.at(-1);
  assert.equal(answer.role, 'assistant');
  assert.equal(answer.text, 'The whole answer.');
  assert.equal(answer.ts, 77);
  assert.deepEqual(answer.meta, { mode: 'managed', model: 'gpt-4o', costCents: 12, costEstimated: true });
  assert.equal(state.pending, null);
  assert.equal(state.error, null);
});

test('a hub answer without meta takes the pending mode and model and has no cost', () => {
  const pending = beginPending(conversation(1), { requestId: 'r1', mode: 'relay', model: 'llama', ts: 1 });
  const before = Date.now();
  const answer = resolvePending(pending, 'r1', 'ok').messages.at(-1);
  assert.deepEqual(answer.meta, { mode: 'relay', model: 'llama', costCents: null, costEstimated: false });
  assert.ok(answer.ts >= before);
});

const failureCases = [
  { name: 'a sentence', error: 'The relay went away.', want: { code: 'error', message: 'The relay went away.' } },
  { name: 'a refusal', error: { code: 'timeout', message: 'No answer in 45 seconds.' }, want: { code: 'timeout', message: 'No answer in 45 seconds.' } },
  { name: 'a code without words', error: { code: 'send-failed' }, want: { code: 'send-failed', message: 'That did not go through.' } },
  { name: 'nothing at all', error: undefined, want: { code: 'error', message: 'That did not go through.' } },
];
for (const c of failureCases) {
  test(`a failure from ${c.name} ends the request and keeps the question`, () => {
    const state = failPending(pendingOn('r1'), 'r1', c.error);
    assert.equal(state.pending, null);
    assert.deepEqual(state.error, c.want);
    assert.equal(state.messages.length, 1);
  });
}

test('a late failure is still recorded when nothing else is pending', () => {
  assert.deepEqual(failPending(conversation(1), 'gone', 'lost').error, { code: 'error', message: 'lost' });
});

test('resetConversation empties everything but the system prompt', () => {
  const state = failPending(pendingOn('r1', conversation(3, { system: 'S' })), 'r1', 'x');
  assert.deepEqual(resetConversation(state), { messages: [], pending: null, system: 'S', error: null });
});

const windowCases = [
  { name: '41 messages drop the first', count: 41, opts: undefined, dropped: 1, first: 'q1', length: 40 },
  { name: '40 messages send whole', count: 40, opts: undefined, dropped: 0, first: 'q0', length: 40 },
  { name: 'a window of 0 keeps everything', count: 50, opts: { maxMessages: 0 }, dropped: 0, first: 'q0', length: 50 },
  { name: 'a small window', count: 5, opts: { maxMessages: 2 }, dropped: 3, first: 'q3', length: 2 },
];
for (const c of windowCases) {
  test(`toWireMessages: ${c.name}`, () => {
    const { messages, dropped } = toWireMessages(conversation(c.count), c.opts);
    assert.equal(dropped, c.dropped);
    assert.equal(messages.length, c.length);
    assert.deepEqual(messages[0], { role: 'user', content: c.first });
  });
}

test('toWireMessages puts the system prompt in front, outside the window', () => {
  const { messages, dropped } = toWireMessages(conversation(41, { system: 'Be brief.' }));
  assert.equal(dropped, 1);
  assert.equal(messages.length, 41);
  assert.deepEqual(messages[0], { role: 'system', content: 'Be brief.' });
});

const canSendCases = [
  { name: 'connected and idle', state: conversation(0), connected: true, want: true },
  { name: 'not connected', state: conversation(0), connected: false, want: false },
  { name: 'pending', state: pendingOn('r1'), connected: true, want: false },
  { name: 'no state', state: null, connected: true, want: false },
];
for (const c of canSendCases) test(`canSend: ${c.name}`, () => assert.equal(canSend(c.state, { connected: c.connected }), c.want));

const verdictCases = [
  { name: 'a closed gate speaks first, even while pending', args: { gate: { enabled: false, why: 'Gate words.' }, state: pendingOn('r1'), connected: true }, want: { ok: false, why: 'Gate words.' } },
  { name: 'a closed gate without words', args: { gate: { enabled: false, why: '' }, state: conversation(0), connected: true }, want: { ok: false, why: SEND_REFUSALS.closed } },
  { name: 'no gate at all', args: { state: conversation(0), connected: true }, want: { ok: false, why: SEND_REFUSALS.closed } },
  { name: 'no conversation', args: { gate: OPEN, state: null, connected: true }, want: { ok: false, why: SEND_REFUSALS.disconnected } },
  { name: 'not connected (a local session)', args: { gate: OPEN, state: conversation(0), connected: false }, want: { ok: false, why: SEND_REFUSALS.disconnected } },
  { name: 'pending', args: { gate: OPEN, state: pendingOn('r1'), connected: true }, want: { ok: false, why: SEND_REFUSALS.pending } },
  { name: 'allowed', args: { gate: OPEN, state: conversation(0), connected: true }, want: { ok: true, why: '' } },
];
for (const c of verdictCases) test(`sendVerdict: ${c.name}`, () => assert.deepEqual(sendVerdict(c.args), c.want));

function keyEvent(init) {
  return { key: 'Enter', shiftKey: false, isComposing: false, prevented: false, preventDefault() { this.prevented = true; }, ...init };
}

const keydownCases = [
  { name: 'a letter does nothing', event: { key: 'a' }, verdict: { ok: true }, sent: 0, refused: [], prevented: false, result: false },
  { name: 'Shift+Enter types a newline', event: { shiftKey: true }, verdict: { ok: true }, sent: 0, refused: [], prevented: false, result: false },
  { name: 'Enter confirming a composition is left alone', event: { isComposing: true }, verdict: { ok: true }, sent: 0, refused: [], prevented: false, result: false },
  { name: 'Enter sends', event: {}, verdict: { ok: true, why: '' }, sent: 1, refused: [], prevented: true, result: true },
  { name: 'Enter while pending is swallowed and refused', event: {}, verdict: { ok: false, why: SEND_REFUSALS.pending }, sent: 0, refused: [SEND_REFUSALS.pending], prevented: true, result: false },
  { name: 'a verdict given as a function is asked', event: {}, verdict: () => ({ ok: false, why: 'Gate words.' }), sent: 0, refused: ['Gate words.'], prevented: true, result: false },
  { name: 'a refusal without words says closed', event: {}, verdict: { ok: false }, sent: 0, refused: [SEND_REFUSALS.closed], prevented: true, result: false },
];
for (const c of keydownCases) {
  test(`composerKeydown: ${c.name}`, () => {
    const event = keyEvent(c.event);
    let sent = 0;
    const refused = [];
    const result = composerKeydown(event, { verdict: c.verdict, send: () => { sent += 1; }, refuse: (why) => refused.push(why) });
    assert.deepEqual({ result, sent, refused, prevented: event.prevented }, { result: c.result, sent: c.sent, refused: c.refused, prevented: c.prevented });
  });
}

const trimCases = [
  { dropped: 0, want: '' },
  { dropped: 1, want: 'This conversation is long: the earliest 1 turns were left out of that request.' },
  { dropped: 160, want: 'This conversation is long: the earliest 160 turns were left out of that request.' },
];
for (const c of trimCases) test(`trimSentence: ${c.dropped} left out`, () => assert.equal(trimSentence(c.dropped), c.want));

test('a 200-turn conversation sends exactly its last 40 and says how many were left out', () => {
  const { messages, dropped } = toWireMessages(conversation(200));
  assert.equal(dropped, 160);
  assert.deepEqual(messages.map((m) => m.content), Array.from({ length: 40 }, (_, i) => `q${160 + i}`));
});

const connectedCases = [
  { name: 'a closed gate', args: { gate: { enabled: false }, mode: 'managed' }, want: false },
  { name: 'managed', args: { gate: OPEN, mode: 'managed' }, want: true },
  { name: 'relay with a READY link', args: { gate: OPEN, mode: 'relay', linkReady: true }, want: true },
  { name: 'relay without one', args: { gate: OPEN, mode: 'relay', linkReady: false }, want: false },
  { name: 'local with a live engine', args: { gate: OPEN, mode: 'local', engineLive: true }, want: true },
  { name: 'local with the engine gone', args: { gate: OPEN, mode: 'local', engineLive: false }, want: false },
  { name: 'no session', args: { gate: OPEN, mode: null }, want: false },
];
for (const c of connectedCases) test(`isConnected: ${c.name}`, () => assert.equal(isConnected(c.args), c.want));

const heldCases = [
  { name: 'unchanged text once the way is clear', args: { held: 'next one', text: 'next one', verdict: { ok: true } }, want: true },
  { name: 'text the reader changed', args: { held: 'next one', text: 'next one!', verdict: { ok: true } }, want: false },
  { name: 'a box the reader cleared', args: { held: 'next one', text: '', verdict: { ok: true } }, want: false },
  { name: 'nothing held', args: { held: null, text: 'next one', verdict: { ok: true } }, want: false },
  { name: 'blank text held', args: { held: '  ', text: '  ', verdict: { ok: true } }, want: false },
  { name: 'a send still refused', args: { held: 'next one', text: 'next one', verdict: { ok: false, why: SEND_REFUSALS.disconnected } }, want: false },
  { name: 'no box any more', args: { held: 'next one', text: undefined, verdict: { ok: true } }, want: false },
];
for (const c of heldCases) test(`releaseHeld: ${c.name}`, () => assert.equal(releaseHeld(c.args), c.want));
