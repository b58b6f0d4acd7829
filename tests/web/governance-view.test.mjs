import { test } from 'node:test';
import assert from 'node:assert/strict';
import buildGovernance, {
  GOVERNANCE_DEFAULTS,
  LEDGER_LIMIT,
  LEDGER_TAIL,
  breakerWindow,
  haltBanner,
  meterCard,
  parseSpawnLedger,
  usd,
} from '../../web/vendor/governance/view.mjs';

const NOW = 1_800_000_000_000;
const MIN = 60_000;
const spawn = (at, extra = {}) => ({ type: 'spawn', at, iso: new Date(at).toISOString(), agentId: 'hub-chat', origin: 'device:a', site: 'hub', ...extra });
const alert = (at, code, extra = {}) => ({ type: 'alert', at, code, detail: `${code} happened`, ...extra });
const lines = (...records) => records.map((r) => (typeof r === 'string' ? r : JSON.stringify(r))).join('\n');

test('the defaults are the machine’s own', () => {
  assert.deepEqual(GOVERNANCE_DEFAULTS, { windowMs: 300_000, maxSpawnsPerWindow: 12, maxRespawnsPerOrigin: 6 });
  assert.deepEqual([LEDGER_LIMIT, LEDGER_TAIL], [200, 25]);
});

const money = [
  { cents: 0, want: '$0.00' },
  { cents: 1234, want: '$12.34' },
  { cents: 5, want: '$0.05' },
  { cents: null, want: null },
  { cents: '100', want: null },
  { cents: Number.NaN, want: null },
];
for (const c of money) test(`usd(${String(c.cents)})`, () => assert.equal(usd(c.cents), c.want));

const ledgers = [
  {
    name: 'a torn final line (a writer cut off mid-append) is skipped and counted',
    text: `${lines(spawn(NOW - MIN))}\n{"type":"spawn","at":${NOW},"agentId":"hal`,
    want: { agents: ['hub-chat'], malformed: 1, total: 2 },
  },
  {
    name: 'two appends interleaved on one line are one malformed line',
    text: `${JSON.stringify(spawn(NOW - 2 * MIN))}${JSON.stringify(spawn(NOW - MIN))}\n${lines(spawn(NOW, { agentId: 'b' }))}`,
    want: { agents: ['b'], malformed: 1, total: 2 },
  },
  {
    name: 'arrays, plain values and foreign objects are malformed',
    text: lines('[1,2]', '42', '"spawn"', 'null', { type: 'note', agentId: 'x' }, { hello: 'world' }, spawn(NOW)),
    want: { agents: ['hub-chat'], malformed: 6, total: 7 },
  },
  {
    name: 'blank and whitespace lines are not counted at all; CRLF lines still read',
    text: `\n   \n${lines(spawn(NOW))}\r\n\n`,
    want: { agents: ['hub-chat'], malformed: 0, total: 1 },
  },
  {
    name: 'untyped records are recognised by their fields, and one that is both is an alert',
    text: lines({ at: NOW, agentId: 'plain' }, { at: NOW - 1, code: 'unattributed', agentId: 'both' }),
    want: { agents: ['plain', 'both'], types: ['spawn', 'alert'], malformed: 0, total: 2 },
  },
  {
    name: 'newest first; untimed entries after every timed one, in file order',
    text: lines({ type: 'spawn', agentId: 'untimed-1' }, spawn(NOW - 5, { agentId: 'old' }), { type: 'spawn', at: 'soon', agentId: 'untimed-2' }, spawn(NOW, { agentId: 'new' }), spawn(NOW - 5, { agentId: 'old-tie' })),
    want: { agents: ['new', 'old', 'old-tie', 'untimed-1', 'untimed-2'], malformed: 0, total: 5 },
  },
  {
    name: 'no text at all',
    text: undefined,
    want: { agents: [], malformed: 0, total: 0 },
  },
];
for (const c of ledgers) {
  test(`parseSpawnLedger: ${c.name}`, () => {
    const got = parseSpawnLedger(c.text);
    assert.deepEqual(got.entries.map((e) => e.agentId), c.want.agents);
    if (c.want.types) assert.deepEqual(got.entries.map((e) => e.type), c.want.types);
    assert.equal(got.malformed, c.want.malformed);
    assert.equal(got.total, c.want.total);
    assert.equal(got.empty, c.want.agents.length === 0);
  });
}

test('parseSpawnLedger: fields are cut to their lengths, times that are not numbers are null, a spawn has no code', () => {
  const { entries } = parseSpawnLedger(lines(
    { type: 'alert', at: String(NOW), code: 'c'.repeat(100), detail: 'd'.repeat(500), origin: 'o'.repeat(300), site: 's'.repeat(100), agentId: 'a'.repeat(300), iso: 'i'.repeat(50) },
    { type: 'spawn', at: null, agentId: 'x', code: 'ignored', detail: 'ignored' },
  ));
  const [a, s] = entries;
  assert.deepEqual([a.at, a.code.length, a.detail.length, a.origin.length, a.site.length, a.agentId.length, a.iso.length], [NOW, 60, 400, 200, 80, 200, 40]);
  assert.deepEqual([s.at, s.code, s.detail, s.origin], [null, null, null, null]);
});

test('parseSpawnLedger: 300 valid lines keep the newest 200 and count 300', () => {
  const text = lines(...Array.from({ length: 300 }, (_, i) => spawn(NOW - i * 1000, { agentId: `a${i}` })));
  const got = parseSpawnLedger(text);
  assert.equal(got.total, 300);
  assert.equal(got.entries.length, 200);
  assert.equal(got.entries[0].agentId, 'a0');
  assert.equal(got.entries.at(-1).agentId, 'a199');
  assert.equal(parseSpawnLedger(text, { limit: -3 }).entries.length, 0);
});

const windows = [
  { name: 'twelve spawns in the window are at the ceiling', entries: Array.from({ length: 12 }, (_, i) => spawn(NOW - i * MIN / 4)), want: { count: 12, atCeiling: true, tripped: false } },
  { name: 'eleven are not', entries: Array.from({ length: 11 }, (_, i) => spawn(NOW - i * MIN / 4)), want: { count: 11, atCeiling: false } },
  { name: 'a spawn exactly windowMs old is outside', entries: [spawn(NOW - 300_000)], want: { count: 0 } },
  { name: 'one a millisecond younger is inside', entries: [spawn(NOW - 299_999)], want: { count: 1 } },
  { name: 'a spawn exactly at now is inside', entries: [spawn(NOW)], want: { count: 1 } },
  { name: 'a spawn in the future is outside', entries: [spawn(NOW + 1)], want: { count: 0 } },
  { name: 'an untimed spawn is outside', entries: [{ ...spawn(NOW), at: null }], want: { count: 0 } },
  { name: 'a storm alert trips it even below the ceiling', entries: [spawn(NOW), alert(NOW - MIN, 'spawn_storm')], want: { count: 1, tripped: true, atCeiling: false } },
  { name: 'a storm alert outside the window does not', entries: [alert(NOW - 301_000, 'spawn_storm')], want: { tripped: false } },
  { name: 'loops and anonymous spawns are counted', entries: [alert(NOW, 'respawn_loop'), alert(NOW, 'respawn_loop'), alert(NOW, 'unattributed')], want: { loops: 2, unattributed: 1, count: 0 } },
];
for (const c of windows) {
  test(`breakerWindow: ${c.name}`, () => {
    const got = breakerWindow(c.entries, { now: NOW });
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, k);
  });
}

test('breakerWindow: origins by count, then by character order; six from one origin is at its ceiling', () => {
  const entries = [
    ...Array.from({ length: 6 }, () => spawn(NOW, { origin: 'cron' })),
    spawn(NOW, { origin: 'b' }),
    spawn(NOW, { origin: 'B' }),
    spawn(NOW, { origin: null }),
    spawn(NOW, { origin: 'b' }),
  ];
  const got = breakerWindow(entries, { now: NOW });
  assert.deepEqual(got.origins, [
    { origin: 'cron', count: 6, atCeiling: true },
    { origin: 'b', count: 2, atCeiling: false },
    { origin: '(no origin)', count: 1, atCeiling: false },
    { origin: 'B', count: 1, atCeiling: false },
  ]);
  assert.deepEqual([got.since, got.windowMs, got.maxSpawns, got.maxPerOrigin], [NOW - 300_000, 300_000, 12, 6]);
});

const halts = [
  { name: 'no reading', halt: undefined, want: { state: 'unknown', halted: false, unknown: true, headline: 'Kelvra cannot say whether it is halted.', resume: null } },
  { name: 'a reading that is not an object', halt: 'yes', want: { state: 'unknown', halted: false } },
  { name: 'a reading that does not say which way', halt: { path: '/s/HALT' }, want: { state: 'unknown', halted: false } },
  {
    name: 'running, with a path',
    halt: { halted: false, path: '/s/HALT' },
    want: { state: 'running', halted: false, headline: 'Running.', detail: 'The kill switch is a file, and it is not there. Creating /s/HALT stops every new spawn on this machine — the scheduler, the hub, workflow steps — and nothing already running is touched.', resume: null },
  },
  { name: 'running, without a path', halt: { halted: false }, want: { detail: 'The kill switch is not engaged.', path: null } },
  {
    name: 'halted with a reason',
    halt: { halted: true, path: '/s/HALT', reason: 'deploy', at: '2026-01-01T00:00:00Z' },
    want: {
      state: 'halted',
      halted: true,
      headline: 'Halted. Nothing new will spawn.',
      detail: '/s/HALT exists, so every spawn site on this machine is refusing. The file says: deploy Whatever was already running was not touched.',
      resume: 'Delete /s/HALT to resume.',
      reason: 'deploy',
      at: '2026-01-01T00:00:00Z',
    },
  },
  {
    name: 'halted without a reason',
    halt: { halted: true, path: '/s/HALT' },
    want: { detail: '/s/HALT exists, so every spawn site on this machine is refusing. Whatever was already running was not touched.' },
  },
  {
    name: 'unreadable: the permissions sentence, not the delete sentence',
    halt: { halted: true, unreadable: true, path: '/s/HALT', reason: 'EACCES.' },
    want: {
      state: 'unreadable',
      halted: true,
      headline: 'Halted, because the kill switch could not be read.',
      detail: 'EACCES. Kelvra fails closed: a switch it cannot read counts as ON, so nothing new will spawn until /s/HALT can be read or removed.',
      resume: 'Fix the permissions on /s/HALT, or delete it, to resume.',
    },
  },
  {
    name: 'unreadable without a path or reason',
    halt: { halted: true, unreadable: true },
    want: { detail: 'The halt file could not be read. Kelvra fails closed: a switch it cannot read counts as ON, so nothing new will spawn until that file can be read or removed.', resume: null },
  },
];
for (const c of halts) {
  test(`haltBanner: ${c.name}`, () => {
    const got = haltBanner(c.halt);
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, k);
  });
}

test('haltBanner: path, reason and time are cut', () => {
  const got = haltBanner({ halted: true, path: 'p'.repeat(500), reason: 'r'.repeat(400), at: 't'.repeat(50) });
  assert.deepEqual([got.path.length, got.reason.length, got.at.length], [400, 300, 40]);
});

const hidden = [
  { name: 'no body', sub: null, want: { reason: 'unknown', headline: 'No meter to show.' } },
  { name: 'no token', sub: { available: false }, want: { reason: 'no-token', headline: 'No Kelvra meter on this machine.', detail: 'This machine holds no Kelvra token, so there is no Managed spend cap to report. Kelvra is running on your own keys — what you spend is between you and your provider.' } },
  { name: 'an unreadable meter', sub: { available: false, reason: 'Could not reach Kelvra.' }, want: { reason: 'Could not reach Kelvra.', detail: 'Kelvra could not read the spend meter: Could not reach Kelvra.' } },
  { name: 'not found', sub: { found: false }, want: { reason: 'not-found', headline: 'Kelvra has no record for this token yet.' } },
  { name: 'bring your own keys', sub: { found: true, edition: 'byo', capCents: 100 }, want: { reason: 'byo', headline: 'Bring-your-own keys — nothing to meter.' } },
  { name: 'no cap', sub: { found: true, edition: 'managed', capCents: null }, want: { reason: 'no-meter', headline: 'This subscription reports no live meter.' } },
];
for (const c of hidden) {
  test(`meterCard: ${c.name}`, () => {
    const got = meterCard(c.sub);
    assert.equal(got.shown, false);
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, k);
  });
}

const POOL = { ceilingCents: 1000, spentCents: 250, heldCents: 50, remainingCents: 700 };
const shownCards = [
  {
    name: 'two pools and a reserve',
    sub: { found: true, capCents: 1000, spentCents: 250, remainingCents: 750, reserveCents: 200, pools: { background: { ...POOL, halted: true }, interactive: POOL } },
    want: { pools: ['interactive', 'background'], reserveLine: '$2.00 of your cap is reserved for you. Agents cannot reach it.', backgroundHalted: true, poolsNote: null },
  },
  {
    name: 'pools but no reserve: no reserve line',
    sub: { found: true, capCents: 1000, pools: { interactive: POOL } },
    want: { pools: ['interactive'], reserveLine: null, backgroundHalted: false, haltedLine: null },
  },
  {
    name: 'a reserve of zero says so',
    sub: { found: true, capCents: 1000, reserveCents: 0, pools: { interactive: POOL } },
    want: { reserveLine: 'No interactive reserve is set, so agents may draw the whole cap.' },
  },
  {
    name: 'pools as a list are no pools',
    sub: { found: true, capCents: 1000, pools: [POOL] },
    want: { pools: [], poolsReported: false, poolsNote: 'This gateway reports one total and no per-pool detail, so the interactive/background split is not shown rather than invented.' },
  },
];
for (const c of shownCards) {
  test(`meterCard: ${c.name}`, () => {
    const got = meterCard(c.sub);
    assert.equal(got.shown, true);
    for (const [k, v] of Object.entries(c.want)) {
      if (k === 'pools') assert.deepEqual(got.pools.map((p) => p.id), v);
      else assert.equal(got[k], v, k);
    }
  });
}

test('meterCard: totals default to 0, the reserve to null, the edition to managed; a halted background says how to give agents room', () => {
  const got = meterCard({ found: true, capCents: 500, pools: { background: { halted: true } } });
  assert.deepEqual(got.totals, { capCents: 500, spentCents: 0, heldCents: 0, remainingCents: 0, reserveCents: null });
  assert.equal(got.edition, 'managed');
  assert.deepEqual(got.pools[0], {
    id: 'background',
    label: 'Agents and scheduled work',
    note: 'Background work stops at the cap minus your reserve, so agents can never spend the last of it.',
    ceilingCents: 0,
    spentCents: 0,
    heldCents: 0,
    remainingCents: 0,
    halted: true,
  });
  assert.match(got.haltedLine, /^BACKGROUND_HALTED — .*`kelvra spendcap <amount>`/);
});

const ledgerBlanks = [
  {
    name: 'missing, with a log path',
    raw: { paths: { logPath: '/s/spawn-ledger.jsonl' } },
    want: { missing: true, headline: 'The spawn ledger could not be read.', detail: 'Kelvra found no readable ledger at /s/spawn-ledger.jsonl. It is written the first time something spawns, so an absent file usually means nothing has run yet on this machine.' },
  },
  { name: 'missing, without one', raw: {}, want: { missing: true, detail: /^Kelvra found no readable ledger at the spawn log\./ } },
  { name: 'present and empty', raw: { ledgerText: '' }, want: { missing: false, headline: 'Nothing has spawned yet.' } },
  { name: 'only a torn line', raw: { ledgerText: '{"type":"sp' }, want: { missing: false, headline: 'Nothing has spawned yet.', malformed: 1 } },
  { name: 'entries', raw: { ledgerText: lines(spawn(NOW)) }, want: { missing: false, headline: null, detail: null } },
];
for (const c of ledgerBlanks) {
  test(`buildGovernance ledger: ${c.name}`, () => {
    const { ledger } = buildGovernance(c.raw, { now: NOW });
    for (const [k, v] of Object.entries(c.want)) {
      if (v instanceof RegExp) assert.match(ledger[k], v);
      else assert.equal(ledger[k], v, k);
    }
  });
}

test('buildGovernance: the whole model from a report, with the tail and the paths', () => {
  const text = lines(...Array.from({ length: 30 }, (_, i) => spawn(NOW - i * 1000)));
  const model = buildGovernance(
    { halt: { halted: true, path: '/s/HALT' }, ledgerText: text, paths: { logPath: '/s/ledger' }, meter: { found: true, capCents: 100 } },
    { now: NOW },
  );
  assert.equal(model.halt.state, 'halted');
  assert.equal(model.ledger.entries.length, 30);
  assert.equal(model.ledger.tail.length, 25);
  assert.equal(model.breaker.count, 30);
  assert.equal(model.meter.shown, true);
  assert.deepEqual(model.paths, { haltPath: '/s/HALT', logPath: '/s/ledger' });
  assert.equal(model.now, NOW);
});

test('buildGovernance: never throws, and names what is missing', () => {
  for (const raw of [undefined, null, 42, [], { halt: [], paths: 'x', ledgerText: 7 }]) {
    const model = buildGovernance(raw);
    assert.equal(model.halt.unknown, true);
    assert.equal(model.ledger.missing, true);
    assert.equal(model.meter.reason, 'unknown');
    assert.deepEqual(model.paths, { haltPath: null, logPath: null });
    assert.equal(model.now, 0);
  }
});
