import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STEP_ACTIONS, TOUR_STORAGE_KEY, actionFor, advance, begin, emptyTour, observe, progress, restart, restore, serialise,
  skipAll, skipStep, stationFor, stepFor, tourSteps,
} from '../../web/vendor/tour-view.mjs';
import { TOUR, TOUR_BROWSER } from '../../web/vendor/strings.mjs';
import { tourHtml } from '../../web/app/tour.mjs';

const LOCAL = { steps: TOUR.steps };
const BROWSER = { steps: TOUR_BROWSER.steps };
const FIELDS = ['v', 'cursor', 'done', 'skipped', 'ended', 'started'];

const running = (opts = LOCAL) => begin(emptyTour(opts), opts);
// Applies verbs in order: 'next', 'skip', or an event name.
function walk(record, moves, opts = LOCAL) {
  return moves.reduce((r, m) => (m === 'next' ? advance(r, opts) : m === 'skip' ? skipStep(r, opts) : observe(r, m, opts)), record);
}

test('the step lists follow what the surface can do, and every act step has its event', () => {
  assert.equal(tourSteps({ canWrite: true }), TOUR.steps);
  assert.equal(tourSteps({ canWrite: false }), TOUR_BROWSER.steps);
  assert.equal(TOUR_STORAGE_KEY, 'kelvra.tour.v1');
  const actions = Object.fromEntries([...TOUR.steps, ...TOUR_BROWSER.steps].map((s) => [s.id, actionFor(s.id)]));
  assert.deepEqual(actions, {
    write: 'note.written', find: 'note.opened', automate: 'skill.run', watch: 'change.opened', undo: 'change.undone', limits: null,
    ask: 'answer.received', receipt: null, cap: null, reach: 'device.connect.opened',
  });
  assert.ok(Object.isFrozen(STEP_ACTIONS));
});

const restores = [
  { name: 'nothing stored', raw: null, opts: LOCAL, want: { cursor: 'write', done: [], skipped: [], ended: false, started: false } },
  { name: 'unparsable text', raw: '{"v":1,', opts: LOCAL, want: { cursor: 'write', done: [], skipped: [], ended: false, started: false } },
  { name: 'another version', raw: '{"v":2,"cursor":"find","done":["write"],"skipped":[],"ended":false,"started":true}', opts: LOCAL, want: { cursor: 'write', done: [], skipped: [], ended: false, started: false } },
  { name: 'an array', raw: '[1]', opts: LOCAL, want: { cursor: 'write', done: [], skipped: [], ended: false, started: false } },
  { name: 'a record of this list', raw: '{"v":1,"cursor":"automate","done":["write"],"skipped":["find"],"ended":false,"started":true}', opts: LOCAL, want: { cursor: 'automate', done: ['write'], skipped: ['find'], ended: false, started: true } },
  { name: 'an object rather than text', raw: { v: 1, cursor: 'cap', done: ['ask'], skipped: [], ended: false, started: true }, opts: BROWSER, want: { cursor: 'cap', done: ['ask'], skipped: [], ended: false, started: true } },
  {
    name: 'the other list\'s cursor and ids are dropped',
    raw: '{"v":1,"cursor":"find","done":["write","ask"],"skipped":["find"],"ended":false,"started":false}',
    opts: BROWSER,
    want: { cursor: null, done: ['ask'], skipped: [], ended: false, started: true },
  },
  { name: 'a truthy but not true ended', raw: '{"v":1,"cursor":"write","done":[],"skipped":[],"ended":"yes","started":false}', opts: LOCAL, want: { cursor: 'write', done: [], skipped: [], ended: false, started: false } },
  { name: 'repeated ids kept once', raw: '{"v":1,"cursor":"find","done":["write","write"],"skipped":[],"ended":false,"started":true}', opts: LOCAL, want: { cursor: 'find', done: ['write'], skipped: [], ended: false, started: true } },
];
for (const c of restores) {
  test(`restore: ${c.name}`, () => assert.deepEqual(restore(c.raw, c.opts), { v: 1, ...c.want }));
}

test('serialise writes exactly the six fields and restores to the same record', () => {
  const record = walk(running(), ['note.written', 'skip']);
  const text = serialise(record);
  assert.deepEqual(Object.keys(JSON.parse(text)), FIELDS);
  assert.deepEqual(restore(text, LOCAL), record);
  assert.deepEqual(JSON.parse(serialise()), emptyTour());
});

test('a missing or empty step list means the local tour', () => {
  for (const opts of [undefined, {}, { steps: [] }]) assert.equal(stepFor(running(opts), 'home', opts).id, 'write');
});

const moves = [
  { name: 'the act completes its step', moves: ['note.written'], want: { cursor: 'find', done: ['write'], skipped: [] } },
  { name: 'Next on an act step is not offered, and a press of it cannot fake the act', moves: ['note.opened'], want: { cursor: 'write', done: [], skipped: [] } },
  { name: 'an event of a later step never leapfrogs', moves: ['change.undone', 'note.opened'], want: { cursor: 'write', done: [], skipped: [] } },
  { name: 'an unknown event is a no-op', moves: ['page.scrolled'], want: { cursor: 'write', done: [], skipped: [] } },
  { name: 'skipping one step moves on without ending', moves: ['skip'], want: { cursor: 'find', done: [], skipped: ['write'], ended: false } },
  { name: 'skipped steps do not count as done', moves: ['skip', 'note.opened', 'skip', 'skip', 'skip'], want: { cursor: 'limits', done: ['find'], skipped: ['write', 'automate', 'watch', 'undo'] } },
  { name: 'running off the end ends the tour', moves: ['skip', 'skip', 'skip', 'skip', 'skip', 'next'], want: { cursor: null, ended: true, done: ['limits'] } },
];
for (const c of moves) {
  test(`moving on: ${c.name}`, () => {
    const after = walk(running(), c.moves);
    for (const [key, value] of Object.entries(c.want)) assert.deepEqual(after[key], value, key);
  });
}

const unchanged = [
  { name: 'observe before the tour started', record: () => emptyTour(LOCAL), run: (r) => observe(r, 'note.written', LOCAL) },
  { name: 'observe with no event', record: () => running(), run: (r) => observe(r, undefined, LOCAL) },
  { name: 'observe the wrong event', record: () => running(), run: (r) => observe(r, 'note.opened', LOCAL) },
  { name: 'observe after the tour ended', record: () => skipAll(running()), run: (r) => observe(r, 'note.written', LOCAL) },
  { name: 'observe with no cursor', record: () => restore('{"v":1,"cursor":"ask","done":[],"skipped":[],"ended":false,"started":true}', LOCAL), run: (r) => observe(r, 'note.written', LOCAL) },
  { name: 'advance after the end', record: () => skipAll(running()), run: (r) => advance(r, LOCAL) },
  { name: 'skip after the end', record: () => skipAll(running()), run: (r) => skipStep(r, LOCAL) },
  { name: 'begin an ended tour', record: () => skipAll(running()), run: (r) => begin(r, LOCAL) },
];
for (const c of unchanged) {
  test(`the same record comes back: ${c.name}`, () => {
    const record = c.record();
    assert.equal(c.run(record), record);
  });
}

test('stepFor: a step shows only on its own station, with the labels the state machine chose', () => {
  const record = walk(running(), ['note.written', 'note.opened']);
  assert.equal(stepFor(record, 'home', LOCAL), null, 'step 3 lives on Automations');
  const automate = stepFor(record, 'automations', LOCAL);
  assert.deepEqual(
    [automate.id, automate.number, automate.total, automate.isLast, automate.action, automate.nextIsSkip, automate.nextLabel, automate.skipAllLabel],
    ['automate', 3, 6, false, 'skill.run', true, 'Skip this', 'Skip the whole tour'],
  );
  assert.equal(stepFor(record, null, LOCAL).id, 'automate', 'no station asks for the current step anywhere');
  assert.equal(stationFor(record, LOCAL), 'automations');

  const browser = walk(running(BROWSER), ['answer.received'], BROWSER);
  const look = stepFor(browser, 'home', BROWSER);
  assert.deepEqual([look.id, look.nextIsSkip, look.nextLabel, look.action], ['receipt', false, 'Next', null]);
  const last = stepFor(walk(running(), ['skip', 'skip', 'skip', 'skip', 'skip']), 'settings', LOCAL);
  assert.deepEqual([last.id, last.isLast, last.nextLabel], ['limits', true, 'Done']);
});

test('after skipping the whole tour no station draws a card, until a restart starts clean', () => {
  const ended = skipAll(walk(running(), ['note.written']));
  assert.deepEqual([ended.ended, ended.started, ended.cursor], [true, true, null]);
  for (const station of ['home', 'automations', 'activity', 'settings']) assert.equal(stepFor(ended, station, LOCAL), null);
  assert.equal(stationFor(ended, LOCAL), null);
  assert.deepEqual(restart(LOCAL), { v: 1, cursor: 'write', done: [], skipped: [], ended: false, started: true });
});

const closings = [
  { name: 'every browser step done by its act or Next', opts: BROWSER, moves: ['answer.received', 'next', 'next', 'device.connect.opened'], state: 'finished', seen: 4 },
  { name: 'the browser tour with the receipt skipped', opts: BROWSER, moves: ['answer.received', 'skip', 'next', 'device.connect.opened'], state: 'ended', seen: 4 },
  { name: 'every local step skipped', opts: LOCAL, moves: ['skip', 'skip', 'skip', 'skip', 'skip', 'skip'], state: 'ended', seen: 6 },
  { name: 'the local tour part way', opts: LOCAL, moves: ['note.written', 'skip'], state: 'running', seen: 2 },
];
for (const c of closings) {
  test(`progress: ${c.name}`, () => {
    const told = progress(walk(running(c.opts), c.moves, c.opts), c.opts);
    assert.deepEqual([told.state, told.seen, told.total], [c.state, c.seen, c.opts.steps.length]);
    const finished = [TOUR.finished.title, TOUR.finished.body];
    assert.equal(told.state === 'finished', [told.title, told.body].join() === finished.join());
  });
}

test('progress of a fresh record is unstarted', () => {
  assert.equal(progress(emptyTour(LOCAL), LOCAL).state, 'unstarted');
});

test('tourHtml: an act step offers only skips, a look step an honest Next, all text escaped', () => {
  const act = tourHtml(stepFor(running(), 'home', LOCAL));
  assert.match(act, /^<aside class="tour" id="tourCard" role="note" aria-label="Walkthrough">/);
  assert.match(act, /Step 1 of 6/);
  assert.deepEqual([...act.matchAll(/data-tour="(\w+)"/g)].map((m) => m[1]), ['skip', 'all']);
  const look = tourHtml(stepFor(walk(running(BROWSER), ['answer.received'], BROWSER), 'home', BROWSER));
  assert.deepEqual([...look.matchAll(/data-tour="(\w+)">([^<]*)</g)].map((m) => [m[1], m[2]]), [['next', 'Next'], ['skip', 'Skip this'], ['all', 'Skip the whole tour']]);
  const reach = tourHtml(stepFor(walk(running(BROWSER), ['answer.received', 'next', 'next'], BROWSER), 'settings', BROWSER));
  assert.match(reach, /Open &quot;Connect another device&quot; when/);
  const hostile = tourHtml({ ...stepFor(running(), 'home', LOCAL), title: '<img src=x onerror=alert(1)>' });
  assert.doesNotMatch(hostile, /<img/);
});
