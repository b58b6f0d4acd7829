// What the machine's governance report means: the kill switch, the storm
// breaker reconstructed from the spawn ledger, and the spend meter, turned into
// one view model. Every surface that draws governance draws this model, so the
// same figures cannot carry two meanings. Pure: `now` is always an argument.

// The breaker's knobs, equal to the machine's own defaults.
export const GOVERNANCE_DEFAULTS = Object.freeze({ windowMs: 300_000, maxSpawnsPerWindow: 12, maxRespawnsPerOrigin: 6 });
// Enough for a five-minute window many times over, even at storm rates.
export const LEDGER_LIMIT = 200;
// The file itself is the archive; the station draws only the newest few.
export const LEDGER_TAIL = 25;
export const ALERT_CODES = Object.freeze({ storm: 'spawn_storm', loop: 'respawn_loop', unattributed: 'unattributed' });
export const NO_ORIGIN = '(no origin)';

const ALERT_FIELDS = Object.freeze({ iso: 40, code: 60, detail: 400, origin: 200, site: 80, agentId: 200 });
const SPAWN_FIELDS = Object.freeze({ iso: 40, agentId: 200, origin: 200, site: 80 });

export const HALT_WORDS = Object.freeze({
  unknownHeadline: 'Kelvra cannot say whether it is halted.',
  unknownDetail: 'Nothing reported the state of the kill switch, so this station will not claim the runtime is running.',
  runningHeadline: 'Running.',
  runningWithPath: (path) => `The kill switch is a file, and it is not there. Creating ${path} stops every new spawn on this machine — the scheduler, the hub, workflow steps — and nothing already running is touched.`,
  runningNoPath: 'The kill switch is not engaged.',
  unreadableHeadline: 'Halted, because the kill switch could not be read.',
  unreadableReason: 'The halt file could not be read.',
  unreadableFailsClosed: (path) => `Kelvra fails closed: a switch it cannot read counts as ON, so nothing new will spawn until ${path} can be read or removed.`,
  unreadableNoPath: 'that file',
  unreadableResume: (path) => `Fix the permissions on ${path}, or delete it, to resume.`,
  haltedHeadline: 'Halted. Nothing new will spawn.',
  haltedExists: (path) => `${path} exists, so every spawn site on this machine is refusing.`,
  haltedNoPath: 'The kill switch file exists, so every spawn site on this machine is refusing.',
  haltedSays: (reason) => ` The file says: ${reason}`,
  haltedUntouched: ' Whatever was already running was not touched.',
  haltedResume: (path) => `Delete ${path} to resume.`,
});

export const METER_WORDS = Object.freeze({
  unknown: { headline: 'No meter to show.', detail: 'Nothing reported a spend meter for this machine.' },
  unavailableHeadline: 'No Kelvra meter on this machine.',
  noTokenDetail: 'This machine holds no Kelvra token, so there is no Managed spend cap to report. Kelvra is running on your own keys — what you spend is between you and your provider.',
  unreadableDetail: 'Kelvra could not read the spend meter: ',
  notFound: {
    headline: 'Kelvra has no record for this token yet.',
    detail: 'The gateway answered, but it has no subscription for this token. If you have just subscribed, it can take a moment to arrive.',
  },
  byo: {
    headline: 'Bring-your-own keys — nothing to meter.',
    detail: 'Kelvra does not broker your model calls on this plan, so it does not meter them. Your provider’s dashboard is the authority on what you spent.',
  },
  noMeter: {
    headline: 'This subscription reports no live meter.',
    detail: 'The gateway knows the subscription but did not return a cap, so this station will not guess at one.',
  },
  pools: {
    interactive: { label: 'You, at a keyboard', note: 'Interactive work may draw the whole cap.' },
    background: { label: 'Agents and scheduled work', note: 'Background work stops at the cap minus your reserve, so agents can never spend the last of it.' },
  },
  poolsNote: 'This gateway reports one total and no per-pool detail, so the interactive/background split is not shown rather than invented.',
  reserveSet: ' of your cap is reserved for you. Agents cannot reach it.',
  reserveNone: 'No interactive reserve is set, so agents may draw the whole cap.',
  haltedLine: 'BACKGROUND_HALTED — agents have used their share of the cap. Your reserve is untouched and your own chats keep working. Raise the cap with `kelvra spendcap <amount>`, or lower the reserve, to give agents room.',
});

export const LEDGER_WORDS = Object.freeze({
  missingHeadline: 'The spawn ledger could not be read.',
  missingDetail: (logPath) => `Kelvra found no readable ledger at ${logPath}. It is written the first time something spawns, so an absent file usually means nothing has run yet on this machine.`,
  noLogPath: 'the spawn log',
  emptyHeadline: 'Nothing has spawned yet.',
  emptyDetail: 'Every session Kelvra starts is appended here with who it was and what started it — a spawn that cannot say who it is does not run at all. Run a scheduled job, or talk to your hub, and the first line appears.',
});

const POOL_ORDER = Object.freeze(['interactive', 'background']);

// One formatter, so two surfaces cannot round differently.
export function usd(cents) {
  return isNumber(cents) ? `$${(cents / 100).toFixed(2)}` : null;
}

// A torn line is a thing that happens — concurrent processes append to the
// ledger — so a bad line is skipped and counted, never fatal and never guessed at.
export function parseSpawnLedger(text, { limit = LEDGER_LIMIT } = {}) {
  const entries = [];
  let total = 0;
  let malformed = 0;
  for (const raw of typeof text === 'string' ? text.split('\n') : []) {
    const line = raw.trim();
    if (line === '') continue;
    total += 1;
    const entry = ledgerEntry(line);
    if (entry) entries.push(entry);
    else malformed += 1;
  }
  // An entry with no time can never claim to be the most recent; the sort is
  // stable, so ties keep the file's order.
  entries.sort((a, b) => (b.at ?? -1) - (a.at ?? -1));
  const kept = entries.slice(0, Number.isFinite(limit) ? Math.max(0, Math.floor(limit)) : LEDGER_LIMIT);
  return { entries: kept, malformed, total, empty: kept.length === 0 };
}

// The live counters sit in the memory of whichever process holds the governor,
// so the window is rebuilt from the ledger. That is why the state is
// `atCeiling` and not "tripped": only an alert proves the breaker latched.
export function breakerWindow(entries, {
  now = 0,
  windowMs = GOVERNANCE_DEFAULTS.windowMs,
  maxSpawns = GOVERNANCE_DEFAULTS.maxSpawnsPerWindow,
  maxPerOrigin = GOVERNANCE_DEFAULTS.maxRespawnsPerOrigin,
} = {}) {
  const since = now - windowMs;
  const inWindow = (Array.isArray(entries) ? entries : []).filter((e) => e?.at !== null && e.at > since && e.at <= now);
  const spawns = inWindow.filter((e) => e.type === 'spawn');
  const alerts = inWindow.filter((e) => e.type === 'alert');
  const alertsOf = (code) => alerts.filter((a) => a.code === code).length;
  return {
    windowMs,
    since,
    now,
    maxSpawns,
    maxPerOrigin,
    count: spawns.length,
    origins: originCounts(spawns, maxPerOrigin),
    alerts,
    tripped: alertsOf(ALERT_CODES.storm) > 0,
    loops: alertsOf(ALERT_CODES.loop),
    unattributed: alertsOf(ALERT_CODES.unattributed),
    atCeiling: spawns.length >= maxSpawns,
  };
}

// Three states, not two: a switch file that is there and one that cannot be
// read are the same refusal to the runtime and different problems to a person.
export function haltBanner(halt) {
  // Only a reading that says which way it is counts; anything else is unknown.
  if (!isRecord(halt) || typeof halt.halted !== 'boolean') {
    return { state: 'unknown', halted: false, unknown: true, headline: HALT_WORDS.unknownHeadline, detail: HALT_WORDS.unknownDetail, resume: null, path: cut(halt?.path, 400) };
  }
  const path = cut(halt.path, 400);
  if (!halt.halted) {
    return { state: 'running', halted: false, unknown: false, headline: HALT_WORDS.runningHeadline, detail: path ? HALT_WORDS.runningWithPath(path) : HALT_WORDS.runningNoPath, resume: null, path };
  }
  const reason = cut(halt.reason, 300);
  const at = cut(halt.at, 40);
  if (halt.unreadable === true) {
    return {
      state: 'unreadable',
      halted: true,
      unknown: false,
      headline: HALT_WORDS.unreadableHeadline,
      detail: `${reason || HALT_WORDS.unreadableReason} ${HALT_WORDS.unreadableFailsClosed(path ?? HALT_WORDS.unreadableNoPath)}`,
      resume: path ? HALT_WORDS.unreadableResume(path) : null,
      path,
      reason,
      at,
    };
  }
  return {
    state: 'halted',
    halted: true,
    unknown: false,
    headline: HALT_WORDS.haltedHeadline,
    detail: (path ? HALT_WORDS.haltedExists(path) : HALT_WORDS.haltedNoPath) + (reason ? HALT_WORDS.haltedSays(reason) : '') + HALT_WORDS.haltedUntouched,
    resume: path ? HALT_WORDS.haltedResume(path) : null,
    path,
    reason,
    at,
  };
}

// Absence is a state with a sentence: no meter is not an error, and a machine
// on its own keys is said to be one.
export function meterCard(sub) {
  if (!isRecord(sub)) return hiddenCard('unknown', METER_WORDS.unknown);
  if (sub.available === false) {
    const reason = cut(sub.reason, 200) || 'no-token';
    const detail = reason === 'no-token' ? METER_WORDS.noTokenDetail : METER_WORDS.unreadableDetail + reason;
    return hiddenCard(reason, { headline: METER_WORDS.unavailableHeadline, detail });
  }
  if (sub.found !== true) return hiddenCard('not-found', METER_WORDS.notFound);
  if (sub.edition === 'byo') return hiddenCard('byo', METER_WORDS.byo);
  if (!isNumber(sub.capCents)) return hiddenCard('no-meter', METER_WORDS.noMeter);
  const pools = poolsOf(sub.pools);
  const backgroundHalted = pools.some((p) => p.id === 'background' && p.halted);
  const reserveCents = isNumber(sub.reserveCents) ? sub.reserveCents : null;
  return {
    shown: true,
    edition: cut(sub.edition, 30) || 'managed',
    status: cut(sub.status, 40) ?? '',
    totals: {
      capCents: sub.capCents,
      spentCents: orZero(sub.spentCents),
      heldCents: orZero(sub.heldCents),
      remainingCents: orZero(sub.remainingCents),
      reserveCents,
    },
    pools,
    poolsReported: pools.length > 0,
    poolsNote: pools.length > 0 ? null : METER_WORDS.poolsNote,
    backgroundHalted,
    // The reserve gets a sentence even at zero: it is the whole point of the partition.
    reserveLine: reserveCents === null ? null : reserveCents > 0 ? usd(reserveCents) + METER_WORDS.reserveSet : METER_WORDS.reserveNone,
    haltedLine: backgroundHalted ? METER_WORDS.haltedLine : null,
  };
}

export function buildGovernance(raw, {
  now = 0,
  windowMs = GOVERNANCE_DEFAULTS.windowMs,
  maxSpawns = GOVERNANCE_DEFAULTS.maxSpawnsPerWindow,
  maxPerOrigin = GOVERNANCE_DEFAULTS.maxRespawnsPerOrigin,
  limit = LEDGER_LIMIT,
  tail = LEDGER_TAIL,
} = {}) {
  const report = isRecord(raw) ? raw : {};
  const reported = isRecord(report.paths) ? report.paths : {};
  const parsed = parseSpawnLedger(report.ledgerText, { limit });
  const halt = haltBanner(report.halt);
  const logPath = cut(reported.logPath, 400);
  return {
    halt,
    breaker: breakerWindow(parsed.entries, { now, windowMs, maxSpawns, maxPerOrigin }),
    ledger: ledgerPart(parsed, { tail, missing: typeof report.ledgerText !== 'string', logPath }),
    meter: meterCard(report.meter ?? null),
    paths: { haltPath: cut(reported.haltPath, 400) ?? halt.path ?? null, logPath },
    now,
  };
}

export default buildGovernance;

function ledgerPart(parsed, { tail, missing, logPath }) {
  const tailed = parsed.entries.slice(0, Number.isFinite(tail) ? Math.max(0, Math.floor(tail)) : LEDGER_TAIL);
  const blank = missing
    ? { headline: LEDGER_WORDS.missingHeadline, detail: LEDGER_WORDS.missingDetail(logPath ?? LEDGER_WORDS.noLogPath) }
    : parsed.empty
      ? { headline: LEDGER_WORDS.emptyHeadline, detail: LEDGER_WORDS.emptyDetail }
      : { headline: null, detail: null };
  return { ...parsed, tail: tailed, missing, ...blank };
}

function ledgerEntry(line) {
  let record;
  try {
    record = JSON.parse(line);
  } catch {
    return null;
  }
  if (!isRecord(record)) return null;
  const untyped = record.type === undefined || record.type === null;
  if (record.type === 'alert' || (untyped && typeof record.code === 'string')) return { type: 'alert', at: timeOf(record.at), ...fieldsOf(record, ALERT_FIELDS) };
  if (record.type === 'spawn' || (untyped && typeof record.agentId === 'string')) {
    return { type: 'spawn', at: timeOf(record.at), ...fieldsOf(record, SPAWN_FIELDS), code: null, detail: null };
  }
  return null;
}

function fieldsOf(record, lengths) {
  return Object.fromEntries(Object.entries(lengths).map(([name, n]) => [name, cut(record[name], n)]));
}

// JSON null and an empty string say nothing about when; they are not the epoch.
function timeOf(value) {
  if (typeof value !== 'number' && (typeof value !== 'string' || value.trim() === '')) return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function originCounts(spawns, maxPerOrigin) {
  const counts = new Map();
  for (const s of spawns) {
    const origin = s.origin || NO_ORIGIN;
    counts.set(origin, (counts.get(origin) ?? 0) + 1);
  }
  return [...counts]
    .map(([origin, count]) => ({ origin, count, atCeiling: count >= maxPerOrigin }))
    .sort((a, b) => b.count - a.count || (a.origin < b.origin ? -1 : a.origin > b.origin ? 1 : 0));
}

function poolsOf(pools) {
  if (!isRecord(pools)) return [];
  return POOL_ORDER.filter((id) => isRecord(pools[id])).map((id) => {
    const pool = pools[id];
    return {
      id,
      ...METER_WORDS.pools[id],
      ceilingCents: orZero(pool.ceilingCents),
      spentCents: orZero(pool.spentCents),
      heldCents: orZero(pool.heldCents),
      remainingCents: orZero(pool.remainingCents),
      halted: pool.halted === true,
    };
  });
}

function hiddenCard(reason, { headline, detail }) {
  return { shown: false, reason, headline, detail };
}

function cut(value, n) {
  return typeof value === 'string' ? value.slice(0, n) : null;
}

function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

function orZero(value) {
  return isNumber(value) ? value : 0;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
