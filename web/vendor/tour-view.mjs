// The walkthrough's state machine: which step is current, which were done and
// which skipped, and what each station shows. It knows no words of its own (they
// are the catalogue's) and touches no storage: the caller restores and saves.
// A step that names an act is done only when that act is reported, so the
// closing sentence never congratulates anyone for work they skipped.

import { TOUR, TOUR_BROWSER } from './strings.mjs';

export const TOUR_STATE_VERSION = 1;
export const TOUR_STORAGE_KEY = 'kelvra.tour.v1';

// The product's vocabulary, not the page's: another control for the same act
// reports the same string.
export const STEP_ACTIONS = Object.freeze({
  write: 'note.written',
  find: 'note.opened',
  automate: 'skill.run',
  watch: 'change.opened',
  undo: 'change.undone',
  ask: 'answer.received',
  reach: 'device.connect.opened',
});

export function tourSteps({ canWrite } = {}) {
  return canWrite ? TOUR.steps : TOUR_BROWSER.steps;
}

export function actionFor(stepId) {
  return Object.hasOwn(STEP_ACTIONS, stepId) ? STEP_ACTIONS[stepId] : null;
}

// A missing or empty list means the local tour.
function stepsOf(opts) {
  const steps = opts?.steps;
  return Array.isArray(steps) && steps.length > 0 ? steps : TOUR.steps;
}

export function emptyTour(opts) {
  return { v: TOUR_STATE_VERSION, cursor: stepsOf(opts)[0].id, done: [], skipped: [], ended: false, started: false };
}

export function restore(raw, opts) {
  const steps = stepsOf(opts);
  const value = typeof raw === 'string' ? parseJson(raw) : raw;
  if (!value || typeof value !== 'object' || Array.isArray(value) || value.v !== TOUR_STATE_VERSION) return emptyTour(opts);
  const ids = steps.map((s) => s.id);
  const known = (list) => (Array.isArray(list) ? [...new Set(list.filter((id) => ids.includes(id)))] : []);
  const done = known(value.done);
  const skipped = known(value.skipped);
  return {
    v: TOUR_STATE_VERSION,
    cursor: ids.includes(value.cursor) ? value.cursor : null,
    done,
    skipped,
    ended: value.ended === true,
    started: value.started === true || done.length > 0 || skipped.length > 0,
  };
}

export function serialise(record) {
  const r = record ?? emptyTour();
  return JSON.stringify({ v: r.v, cursor: r.cursor, done: r.done, skipped: r.skipped, ended: r.ended, started: r.started });
}

export function begin(record, opts) {
  if (record.ended) return record;
  return { ...record, started: true, cursor: record.cursor ?? stepsOf(opts)[0].id };
}

export function stepFor(record, station, opts) {
  if (record.ended || record.cursor === null) return null;
  const steps = stepsOf(opts);
  const index = steps.findIndex((s) => s.id === record.cursor);
  if (index < 0) return null;
  const found = steps[index];
  if (station && found.station !== station) return null;
  const action = actionFor(found.id);
  const isLast = index === steps.length - 1;
  return {
    ...found,
    number: index + 1,
    total: steps.length,
    isLast,
    action,
    nextIsSkip: action !== null,
    skipStepLabel: TOUR.skipStep,
    skipAllLabel: TOUR.skipAll,
    nextLabel: action !== null ? TOUR.skipStep : isLast ? TOUR.done : TOUR.next,
  };
}

export function stationFor(record, opts) {
  if (record.ended || record.cursor === null) return null;
  return stepsOf(opts).find((s) => s.id === record.cursor)?.station ?? null;
}

// Only for look steps: a step with an act is done by `observe` alone.
export function advance(record, opts) {
  if (record.ended || record.cursor === null) return record;
  return moveOn(record, 'done', opts);
}

export function observe(record, event, opts) {
  if (!record.started || record.ended || record.cursor === null || !event) return record;
  if (actionFor(record.cursor) !== event) return record;
  return moveOn(record, 'done', opts);
}

export function skipStep(record, opts) {
  if (record.ended || record.cursor === null) return record;
  return moveOn(record, 'skipped', opts);
}

export function skipAll(record) {
  return { ...record, started: true, ended: true, cursor: null };
}

export function restart(opts) {
  return { ...emptyTour(opts), started: true };
}

export function progress(record, opts) {
  const steps = stepsOf(opts);
  const seen = record.done.length + record.skipped.length;
  const current = steps.find((s) => s.id === record.cursor) ?? null;
  const base = { seen, total: steps.length, title: current?.title ?? '', body: current?.body ?? '' };
  if (record.ended && steps.every((s) => record.done.includes(s.id))) {
    return { ...base, state: 'finished', title: TOUR.finished.title, body: TOUR.finished.body };
  }
  if (record.ended) return { ...base, state: 'ended' };
  if (!record.started) return { ...base, state: 'unstarted' };
  return { ...base, state: 'running' };
}

// Running off the end is finishing, not quitting.
function moveOn(record, list, opts) {
  const steps = stepsOf(opts);
  const index = steps.findIndex((s) => s.id === record.cursor);
  if (index < 0) return { ...record, ended: true, cursor: null };
  const named = record[list].includes(record.cursor) ? record[list] : [...record[list], record.cursor];
  const next = steps[index + 1] ?? null;
  return { ...record, [list]: named, cursor: next ? next.id : null, started: true, ended: next === null };
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
