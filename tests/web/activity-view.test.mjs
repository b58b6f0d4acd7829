import { test } from 'node:test';
import assert from 'node:assert/strict';
import { activityModel, age } from '../../web/vendor/activity-view.mjs';
import { COMMON } from '../../web/vendor/strings.mjs';

const NOW = 1_800_000_000_000;
const MIN = 60_000;

const ages = [
  { ms: -1, want: '' },
  { ms: Number.NaN, want: '' },
  { ms: '5', want: '' },
  { ms: 0, want: 'just now' },
  { ms: 59_999, want: 'just now' },
  { ms: MIN, want: '1m' },
  { ms: 59 * MIN + 59_999, want: '59m' },
  { ms: 60 * MIN, want: '1h' },
  { ms: 90 * MIN, want: '1h' },
  { ms: 24 * 60 * MIN - 1, want: '23h' },
  { ms: 24 * 60 * MIN, want: '1d' },
  { ms: 400 * 24 * 60 * MIN, want: '400d' },
];
for (const c of ages) test(`age(${String(c.ms)}) is ${JSON.stringify(c.want)}`, () => assert.equal(age(c.ms), c.want));

const summaries = [
  { name: 'nothing at all', args: {}, want: 'Nothing has run yet today.' },
  {
    name: 'three waiting and one settled',
    args: { approvals: [{ intent: 'a' }, { intent: 'b', state: 'pending' }, { intent: 'c', state: null }, { intent: 'd', state: 'approved' }] },
    want: '3 waiting on you.',
    badge: 3,
  },
  { name: 'counts in order, zero left out', args: { approvals: [{}], done: [{}, {}] }, want: '1 waiting on you, 2 finished today.', badge: 1 },
  { name: 'halted, whatever is waiting', args: { halted: true, approvals: [{}] }, want: COMMON.paused, badge: 1 },
  { name: 'unreachable with a reason, even when halted', args: { reachable: false, halted: true, reason: 'Managed brokers a model call.' }, want: 'Managed brokers a model call.' },
  { name: 'unreachable without one', args: { reachable: false }, want: COMMON.vaultUnreachable },
];
for (const c of summaries) {
  test(`activityModel summary: ${c.name}`, () => {
    const model = activityModel({ now: NOW, ...c.args });
    assert.equal(model.summary, c.want);
    assert.equal(model.badge, c.badge ?? null);
  });
}

test('activityModel: four sections in order, each with its blank sentence, the other three empty', () => {
  const model = activityModel({ now: NOW, approvals: [{ intent: 'x' }, 'junk', null] });
  assert.deepEqual(model.sections.map((s) => [s.id, s.label, s.blank, s.rows.length]), [
    ['needs', COMMON.needsYou, COMMON.needsYouBlank, 1],
    ['running', COMMON.running, COMMON.runningBlank, 0],
    ['done', COMMON.doneToday, COMMON.doneTodayBlank, 0],
    ['watching', COMMON.watching, COMMON.watchingBlank, 0],
  ]);
  assert.equal(model.silenceLine, COMMON.needsYouSilence);
  assert.equal(model.answerLine, 'An approval is answered on the machine itself, with `kelvra approve` in its terminal.');
});

const rows = [
  {
    name: 'the asker’s words, the rule, and the wait',
    record: { intent: 'Write to /etc', detail: 'skill daily-note', rule: 'write_scope', requestedAt: NOW - 90 * MIN },
    want: { intent: 'Write to /etc', detail: 'skill daily-note', rule: 'write_scope', ruleLine: 'Stopped by write_scope', waited: '1h' },
  },
  {
    name: 'no rule recorded says so',
    record: { intent: 'x', requestedAt: NOW - 5 * MIN },
    want: { rule: '', ruleLine: COMMON.needsYouRuleNone, waited: '5m', detail: '' },
  },
  { name: 'the action stands in for the intent', record: { action: 'send an email' }, want: { intent: 'send an email', waited: 'just now' } },
  { name: 'an action record speaks through its summary and carries the rule', record: { action: { summary: 'Move notes', rule: 'move_scope' } }, want: { intent: 'Move notes', ruleLine: 'Stopped by move_scope' } },
  { name: 'an action record with no words is never dumped', record: { action: { kind: 'write' } }, want: { intent: 'A step is waiting for your answer.' } },
  { name: 'a requested time in the future shows no time', record: { intent: 'x', requestedAt: NOW + MIN }, want: { waited: '' } },
];
for (const c of rows) {
  test(`activityModel row: ${c.name}`, () => {
    const [row] = activityModel({ now: NOW, approvals: [c.record] }).sections[0].rows;
    for (const [k, v] of Object.entries(c.want)) assert.equal(row[k], v, k);
  });
}
