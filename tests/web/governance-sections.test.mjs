// The Governance page's and the Activity station's markup, run without a
// document: which state each situation draws, what the sections say at their
// edges, and that every value from the machine is escaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import buildGovernance, { meterCard } from '../../web/vendor/governance/view.mjs';
import { activityModel } from '../../web/vendor/activity-view.mjs';
import { APPROVALS, COMMON, TEAM } from '../../web/vendor/strings.mjs';
import { governanceHtml, governanceState, govBanner, govBreaker, govLedger, govMeter } from '../../web/app/governance.mjs';
import { activityHtml, activityRow } from '../../web/app/activity.mjs';
import { teamHtml } from '../../web/app/team.mjs';

const EVIL = `<img src=x onerror="alert('x')">&`;
const NOW = 1_800_000_000_000;
const spawn = (at, extra = {}) => JSON.stringify({ type: 'spawn', at, iso: new Date(at).toISOString(), agentId: 'hub-chat', origin: 'device:a', site: 'hub', ...extra });
const gov = (raw) => buildGovernance(raw, { now: NOW });
const text = (html) => html.replace(/<[^>]+>/g, '').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

const relay = { mode: 'relay' };
const states = [
  { name: 'no session', app: {}, kind: 'signed-out', shows: ['Not signed in yet', 'Account', 'Connect this browser to my machine'] },
  { name: 'a managed session shows the card from the managed body alone', app: { session: { mode: 'managed' }, managedMeter: { found: true, capCents: 500, remainingCents: 120 } }, kind: 'managed', shows: ['No machine paired', '1.20 USD left of 5.00 USD'] },
  { name: 'a local session has no hub', app: { session: { mode: 'local' }, statusText: 'Not connected.' }, kind: 'away', shows: ['Your hub is not here', 'Not connected. Governance is read from the machine itself'] },
  { name: 'a relay link that is not ready, no model', app: { session: relay, link: {}, status: 'waiting-for-hub', statusText: 'Gone.' }, kind: 'away', shows: ['Gone. Governance'] },
  { name: 'a model in hand stays while the link is down', app: { session: relay, link: {}, status: 'dropped', gov: gov({ halt: { halted: false } }) }, kind: 'model', shows: ['Running.', 'Reload', 'Back to Settings'] },
  { name: 'reading', app: { session: relay, link: {}, status: 'ready', govLoading: true }, kind: 'reading', shows: ['Reading your machine…'] },
  { name: 'an older hub', app: { session: relay, link: {}, status: 'ready', govError: { code: 'unsupported-op', message: 'This hub does not answer "governance.read".' } }, kind: 'refused', shows: ['An older hub', 'This hub does not answer "governance.read".', 'Try again'] },
  { name: 'a refusal', app: { session: relay, link: {}, status: 'ready', govError: { code: 'timeout', message: 'Too slow.' } }, kind: 'refused', shows: ['Refused', 'Too slow.'] },
  { name: 'nothing read', app: { session: relay, link: {}, status: 'ready' }, kind: 'nothing', shows: ['Nothing read yet.', 'Reload'] },
];
for (const c of states) {
  test(`governance page: ${c.name}`, () => {
    const state = governanceState(c.app);
    assert.equal(state.kind, c.kind);
    const html = governanceHtml(state);
    for (const said of c.shows) assert.ok(text(html).includes(said), `${said} in ${text(html)}`);
    assert.ok(!/data-halt(?!ed)|<form|<input/.test(html), 'no control on this page changes governance');
  });
}

test('governance page: a model draws the four sections in the machine’s order', () => {
  const html = governanceHtml({ kind: 'model', gov: gov({ halt: { halted: false }, ledgerText: '' }) });
  const order = ['<section class="banner"', 'data-gov="breaker"', 'data-gov="spend"', 'data-gov="ledger"'].map((m) => html.indexOf(m));
  assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), `order ${order}`);
});

const banners = [
  { name: 'halted', halt: { halted: true, path: '/s/HALT', reason: 'deploy' }, label: 'Kill switch', halted: 'true', shows: ['Delete /s/HALT to resume.', 'The file says: deploy'] },
  { name: 'unreadable', halt: { halted: true, unreadable: true, path: '/s/HALT' }, label: 'Kill switch', halted: 'true', shows: ['Fix the permissions on /s/HALT, or delete it, to resume.'], hides: ['Delete /s/HALT'] },
  { name: 'running', halt: { halted: false, path: '/s/HALT' }, label: 'Kill switch · not engaged', halted: 'false', shows: ['Creating /s/HALT stops every new spawn'] },
];
for (const c of banners) {
  test(`govBanner: ${c.name}`, () => {
    const html = govBanner(gov({ halt: c.halt }).halt);
    assert.match(html, new RegExp(`data-halted="${c.halted}"`));
    assert.match(html, new RegExp(`<span class="label">${c.label}</span>`));
    for (const said of c.shows) assert.ok(text(html).includes(said), said);
    for (const said of c.hides ?? []) assert.ok(!text(html).includes(said), said);
    assert.match(html, /<code>kelvra halt<\/code>.*<code>kelvra ui<\/code>/);
  });
}

const breakers = [
  { name: 'twelve spawns', n: 12, heading: '12 of 12 in the last 5 minutes', on: 12, over: 0, sentence: 'At the ceiling.' },
  { name: 'thirteen spawns: the last tick is over', n: 13, heading: '13 of 12 in the last 5 minutes', on: 13, over: 1, sentence: 'At the ceiling.' },
  { name: 'two spawns', n: 2, heading: '2 of 12 in the last 5 minutes', on: 2, over: 0, sentence: 'Room to spare. More than 12 fresh sessions in 5 minutes is a storm' },
];
for (const c of breakers) {
  test(`govBreaker: ${c.name}`, () => {
    const ledgerText = Array.from({ length: c.n }, (_, i) => spawn(NOW - i * 1000, { origin: `o${i % 2}` })).join('\n');
    const html = govBreaker(gov({ ledgerText }).breaker);
    assert.ok(html.includes(`<h2>${c.heading}</h2>`), html);
    assert.equal(html.match(/<span data-on=/g).length, Math.max(12, c.n));
    assert.equal(html.match(/data-on="true"/g).length, c.on);
    assert.equal((html.match(/data-over="true"/g) ?? []).length, c.over);
    assert.ok(html.includes(`aria-label="${c.n} spawns of 12 allowed"`));
    assert.ok(text(html).includes(c.sentence));
  });
}

test('govBreaker: a storm alert says tripped in bold below the ceiling; loops and anonymous spawns are counted; six from one origin is an alert row', () => {
  const ledgerText = [
    JSON.stringify({ type: 'alert', at: NOW, code: 'spawn_storm' }),
    JSON.stringify({ type: 'alert', at: NOW, code: 'respawn_loop' }),
    JSON.stringify({ type: 'alert', at: NOW, code: 'unattributed' }),
    JSON.stringify({ type: 'alert', at: NOW, code: 'unattributed' }),
    ...Array.from({ length: 6 }, () => spawn(NOW, { origin: 'cron' })),
  ].join('\n');
  const html = govBreaker(gov({ ledgerText }).breaker);
  assert.ok(html.includes('The breaker <strong>tripped</strong> inside this window'));
  assert.ok(html.includes('<strong>1</strong> respawn loop refused in this window.'));
  assert.ok(html.includes('<strong>2</strong> anonymous spawns refused'));
  assert.match(html, /<li data-alert="true"><span>cron<\/span> <span>6 of 6 allowed from one origin<\/span>/);
});

test('govLedger: 300 lines draw 25 rows under a heading that counts the 200 kept', () => {
  const ledgerText = Array.from({ length: 300 }, (_, i) => spawn(NOW - i)).join('\n');
  const html = govLedger(gov({ ledgerText }).ledger, '/s/ledger');
  assert.ok(html.includes('<h2>200 entries read, newest first</h2>'));
  assert.equal(html.match(/<li data-type="spawn">/g).length, 25);
  assert.ok(text(html).includes('hub-chat from device:a at hub'));
  assert.ok(html.includes('Refusals are struck in <strong>Halt</strong> — those are spawns that did not happen.'));
});

const skips = [
  { name: 'only a torn line: the empty headline and the singular', ledgerText: '{"type":"spa', logPath: '/s/ledger', shows: ['Nothing has spawned yet.', '1 line in the ledger could not be read and was skipped. The file is still on the machine at /s/ledger.'] },
  { name: 'two bad lines among good ones, no log path', ledgerText: `${spawn(NOW)}\n[]\nnot json`, logPath: null, shows: ['1 entry read, newest first', '2 lines in the ledger could not be read and were skipped. The file is still on the machine at the spawn log.'] },
  { name: 'no ledger at all', ledgerText: undefined, logPath: '/s/ledger', shows: ['The spawn ledger could not be read.', 'no readable ledger at /s/ledger.'], hides: ['skipped'] },
];
for (const c of skips) {
  test(`govLedger: ${c.name}`, () => {
    const model = gov({ ledgerText: c.ledgerText, paths: { logPath: c.logPath } });
    const said = text(govLedger(model.ledger, model.paths.logPath));
    for (const s of c.shows) assert.ok(said.includes(s), `${s} in ${said}`);
    for (const s of c.hides ?? []) assert.ok(!said.includes(s), s);
  });
}

test('govMeter: pools with held amounts and a halted background; the reserve keeps its own form', () => {
  const html = govMeter(meterCard({
    found: true,
    capCents: 1000,
    remainingCents: 600,
    reserveCents: 250,
    pools: { interactive: { ceilingCents: 1000, spentCents: 400, heldCents: 0, remainingCents: 600 }, background: { ceilingCents: 750, spentCents: 750, heldCents: 25, remainingCents: 0, halted: true } },
  }));
  const said = text(html);
  for (const s of ['Spend · Kelvra Managed', '6.00 USD left of 10.00 USD', '$2.50 of your cap is reserved for you.', 'left of 10.00 USD · 4.00 USD spent', 'left of 7.50 USD · 7.50 USD spent · 0.25 USD held', 'BACKGROUND_HALTED']) {
    assert.ok(said.includes(s), `${s} in ${said}`);
  }
  assert.ok(!said.includes('4.00 USD spent · '), 'nothing held, nothing said');
  assert.match(html, /data-pool="background" data-halted="true"/);
  assert.match(html, /<code>kelvra spendcap &lt;amount&gt;<\/code>/);
});

test('activity: three waiting draw the count beside the inbox, the silence and answer lines, and no demonstration', () => {
  const model = activityModel({ now: NOW, approvals: [{ intent: 'a', rule: 'write_scope' }, { intent: 'b' }, { intent: 'c' }, { intent: 'd', state: 'approved' }] });
  const html = activityHtml(model, null);
  const said = text(html);
  assert.ok(html.includes(`<h2 class="label">${COMMON.needsYou} · 3</h2>`));
  assert.ok(said.includes('3 waiting on you.'));
  assert.ok(said.includes(COMMON.needsYouSilence));
  assert.ok(html.includes('with <code>kelvra approve</code> in its terminal.'));
  assert.ok(said.includes('Stopped by write_scope'));
  assert.ok(!said.includes(APPROVALS.demoLabel));
  assert.equal(html.match(/<li data-kind="approval">/g).length, 3, 'settled approvals are not shown');
  assert.ok(!/<form|data-approve|data-deny/.test(html), 'nothing here answers an approval');
});

test('activity: an empty inbox shows its blank and the refusal demonstration; a halted machine is Paused; a refusal is a notice under the sections', () => {
  const empty = text(activityHtml(activityModel({ now: NOW }), null));
  assert.ok(empty.includes(`${COMMON.needsYou}${COMMON.needsYouBlank}`));
  assert.ok(empty.includes('kelvra approvals'));
  assert.ok(empty.includes(APPROVALS.demoArtifact));
  const paused = activityHtml(activityModel({ now: NOW, halted: true }), { label: 'Refused', message: 'No.' });
  assert.match(paused, /data-halted="true"><span class="label">Paused<\/span><h2>Everything is paused.<\/h2>/);
  assert.ok(paused.indexOf('data-section="watching"') < paused.indexOf('<div class="notice">'));
  assert.ok(text(activityHtml(null, null)).includes('Reading your machine…'));
});

test('team: the blank state, the connect action and the three commands', () => {
  const html = teamHtml();
  assert.ok(html.includes(`data-pair>${TEAM.remoteAction}</button>`));
  for (const s of TEAM.demoSteps) assert.ok(text(html).includes(s.command));
});

const ESCAPING = [
  { name: 'the banner', html: () => govBanner(gov({ halt: { halted: true, path: EVIL, reason: EVIL } }).halt) },
  { name: 'a ledger row and the skipped sentence', html: () => govLedger(gov({ ledgerText: `${spawn(NOW, { agentId: EVIL, origin: EVIL, site: EVIL, iso: EVIL })}\n${JSON.stringify({ type: 'alert', at: NOW, code: EVIL, detail: EVIL })}\nx` }).ledger, EVIL) },
  { name: 'an origin row', html: () => govBreaker(gov({ ledgerText: spawn(NOW, { origin: EVIL }) }).breaker) },
  { name: 'a meter the service could not read', html: () => govMeter(meterCard({ available: false, reason: EVIL })) },
  { name: 'a hub refusal', html: () => governanceHtml({ kind: 'refused', error: { code: 'x', message: EVIL } }) },
  { name: 'the link status', html: () => governanceHtml({ kind: 'away', statusText: EVIL }) },
  { name: 'an approval row', html: () => activityRow(activityModel({ now: NOW, approvals: [{ intent: EVIL, detail: EVIL, rule: EVIL }] }).sections[0].rows[0]) },
  { name: 'an inbox refusal', html: () => activityHtml(activityModel({ now: NOW }), { label: EVIL, message: EVIL }) },
];
for (const c of ESCAPING) {
  test(`escapes every value in ${c.name}`, () => {
    const html = c.html();
    assert.ok(!html.includes('<img'), `raw tag in ${html}`);
    assert.ok(html.includes('&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;'), `escaped value missing from ${html}`);
  });
}
