// The Activity station's model: one summary line, then what needs the reader,
// what runs, what finished and what is being watched, in order of urgency.
// Urgency is position and a count, never a colour. Pure: `now` comes in.

import { COMMON } from './strings.mjs';

export const ACTIVITY_WORDS = Object.freeze({
  answerLine: 'An approval is answered on the machine itself, with `kelvra approve` in its terminal.',
  waitingIntent: 'A step is waiting for your answer.',
  nothingYet: 'Nothing has run yet today.',
  waitingOn: (n) => `${n} waiting on you`,
  running: (n) => `${n} running`,
  finished: (n) => `${n} finished today`,
  justNow: 'just now',
});

export const ACTIVITY_SECTIONS = Object.freeze([
  Object.freeze({ id: 'needs', label: COMMON.needsYou, blank: COMMON.needsYouBlank }),
  Object.freeze({ id: 'running', label: COMMON.running, blank: COMMON.runningBlank }),
  Object.freeze({ id: 'done', label: COMMON.doneToday, blank: COMMON.doneTodayBlank }),
  Object.freeze({ id: 'watching', label: COMMON.watching, blank: COMMON.watchingBlank }),
]);

const MINUTE_MS = 60_000;

// No "ago" and no date cut-off: a wait is only ever a length of time.
export function age(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '';
  const minutes = Math.floor(ms / MINUTE_MS);
  if (minutes < 1) return ACTIVITY_WORDS.justNow;
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

export function activityModel({
  approvals = [],
  running = [],
  done = [],
  watching = [],
  halted = false,
  reachable = true,
  reason = null,
  now = Date.now(),
} = {}) {
  const needs = listOf(approvals).filter(isWaiting).map((a) => approvalRow(a, now));
  const rows = { needs, running: listOf(running), done: listOf(done), watching: listOf(watching) };
  return {
    reachable: reachable !== false,
    halted: halted === true,
    summary: summaryLine({ reachable: reachable !== false, reason, halted: halted === true, rows }),
    // Zero is never a badge.
    badge: needs.length > 0 ? needs.length : null,
    sections: ACTIVITY_SECTIONS.map((s) => ({ ...s, rows: rows[s.id] })),
    answerLine: ACTIVITY_WORDS.answerLine,
    // An unanswered question is a no.
    silenceLine: COMMON.needsYouSilence,
  };
}

function summaryLine({ reachable, reason, halted, rows }) {
  if (!reachable) return typeof reason === 'string' && reason !== '' ? reason : COMMON.vaultUnreachable;
  if (halted) return COMMON.paused;
  const counts = [
    [rows.needs.length, ACTIVITY_WORDS.waitingOn],
    [rows.running.length, ACTIVITY_WORDS.running],
    [rows.done.length, ACTIVITY_WORDS.finished],
  ].filter(([n]) => n > 0);
  return counts.length === 0 ? ACTIVITY_WORDS.nothingYet : `${counts.map(([n, say]) => say(n)).join(', ')}.`;
}

function isWaiting(record) {
  return record.state === undefined || record.state === null || record.state === 'pending';
}

// The clause that stopped a step is the sentence a reader can act on; when none
// was recorded the row says so rather than inventing one.
function approvalRow(record, now) {
  const rule = text(record.rule) || (isRecord(record.action) ? text(record.action.rule) : '');
  const requestedAt = typeof record.requestedAt === 'number' && Number.isFinite(record.requestedAt) ? record.requestedAt : now;
  return {
    kind: 'approval',
    intent: text(record.intent) || actionWords(record.action) || ACTIVITY_WORDS.waitingIntent,
    detail: text(record.detail),
    rule,
    ruleLine: rule ? `${COMMON.needsYouRule} ${rule}` : COMMON.needsYouRuleNone,
    waited: age(now - requestedAt),
  };
}

// An action may be the asker's words or a record; a record speaks through its
// own summary or name, and is never dumped as data.
function actionWords(action) {
  if (typeof action === 'string') return action;
  if (!isRecord(action)) return '';
  return text(action.summary) || text(action.name);
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

function listOf(value) {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
