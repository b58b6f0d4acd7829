import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stationsFor, navGrammar, shellCondition, FURROW_X, RAIL_TOP, STATION_HEIGHT, STATION_GAP } from '../../web/vendor/nav-view.mjs';
import { station } from '../../web/vendor/strings.mjs';

const web = stationsFor('web');
const ids = (list) => list.map((s) => s.id);

test('the geometry constants', () => {
  assert.deepEqual([FURROW_X, RAIL_TOP, STATION_HEIGHT, STATION_GAP], [14, 34, 40, 1]);
});

const lists = [
  { name: 'the web surface, signed in', args: ['web'], want: ['home', 'team', 'automations', 'activity', 'settings'] },
  { name: 'the default surface', args: [], want: ['home', 'team', 'automations', 'activity', 'settings'] },
  { name: 'the desktop surface gets no power stations', args: ['desktop', { authed: true }], want: ['home', 'team', 'automations', 'activity', 'settings'] },
  {
    name: 'the engine interface appends the power stations',
    args: ['ui'],
    want: ['home', 'team', 'automations', 'activity', 'settings', 'ledger', 'notes', 'memory', 'projects', 'models', 'skills', 'governance', 'dispatch', 'browser'],
  },
  { name: 'signed out there is no rail', args: ['web', { authed: false }], want: [] },
  { name: 'signed out on the engine interface too', args: ['ui', { authed: false }], want: [] },
];
for (const c of lists) test(`stationsFor: ${c.name}`, () => assert.deepEqual(ids(stationsFor(...c.args)), c.want));

test('stationsFor: records carry pro and n and keep their catalogue words', () => {
  const ui = stationsFor('ui');
  const home = ui.find((s) => s.id === 'home');
  const gov = ui.find((s) => s.id === 'governance');
  assert.deepEqual([home.pro, home.n, home.blank], [false, null, station('home').blank]);
  assert.deepEqual([gov.pro, gov.n, gov.eyebrow], [true, '07', 'How Kelvra stops itself']);
  assert.ok(Object.isFrozen(ui) && ui.every(Object.isFrozen));
});

const grammars = [
  {
    name: 'the worked example: activity unmeasured',
    in: { stations: web, activeId: 'activity' },
    want: { index: 3, total: 5, workedTo: 177, label: '4 of 5', ys: [54, 95, 136, 177, 218], active: 'activity' },
  },
  {
    name: 'settings is 5 of 5',
    in: { stations: web, activeId: 'settings' },
    want: { index: 4, total: 5, workedTo: 218, label: '5 of 5', ys: [54, 95, 136, 177, 218], active: 'settings' },
  },
  {
    name: 'an active id not in the list retracts the segment',
    in: { stations: web, activeId: 'welcome' },
    want: { index: -1, total: 5, workedTo: 0, label: '', ys: [54, 95, 136, 177, 218], active: null },
  },
  {
    name: 'no stations draws nothing',
    in: { stations: [], activeId: 'home' },
    want: { index: -1, total: 0, workedTo: 0, label: '', ys: [], active: null },
  },
  { name: 'no argument', in: undefined, want: { index: -1, total: 0, workedTo: 0, label: '', ys: [], active: null } },
  {
    name: 'a real measurement wins over the guess',
    in: { stations: web, activeId: 'team', measured: { team: 120.6, home: 10 } },
    want: { index: 1, total: 5, workedTo: 121, label: '2 of 5', ys: [10, 121, 136, 177, 218], active: 'team' },
  },
  {
    name: 'a measurement given as text is read as a number',
    in: { stations: web, activeId: 'home', measured: { home: '61.4' } },
    want: { index: 0, total: 5, workedTo: 61, label: '1 of 5', ys: [61, 95, 136, 177, 218], active: 'home' },
  },
  {
    name: 'entries that are not finite numbers fall back to the guess',
    in: { stations: web, activeId: 'home', measured: { home: NaN, team: 'x', automations: Infinity, activity: null, settings: '' } },
    want: { index: 0, total: 5, workedTo: 54, label: '1 of 5', ys: [54, 95, 136, 177, 218], active: 'home' },
  },
  {
    name: 'an inherited entry is not a measurement',
    in: { stations: web, activeId: 'home', measured: Object.create({ home: 999 }) },
    want: { index: 0, total: 5, workedTo: 54, label: '1 of 5', ys: [54, 95, 136, 177, 218], active: 'home' },
  },
  {
    name: 'a negative position is drawn at 0',
    in: { stations: web, activeId: 'home', measured: { home: -12 } },
    want: { index: 0, total: 5, workedTo: 0, label: '1 of 5', ys: [0, 95, 136, 177, 218], active: 'home' },
  },
  {
    name: 'other row geometry',
    in: { stations: web, activeId: 'team', railTop: 0, rowHeight: 30, gap: 5 },
    want: { index: 1, total: 5, workedTo: 50, label: '2 of 5', ys: [15, 50, 85, 120, 155], active: 'team' },
  },
  {
    name: 'the first of duplicated ids is the active one',
    in: { stations: [{ id: 'a' }, { id: 'a' }], activeId: 'a' },
    want: { index: 0, total: 2, workedTo: 54, label: '1 of 2', ys: [54, 95], active: 'a' },
  },
];

for (const c of grammars) {
  test(`navGrammar: ${c.name}`, () => {
    const r = navGrammar(c.in);
    assert.deepEqual(
      { index: r.index, total: r.total, workedTo: r.workedTo, label: r.label, ys: r.chords.map((ch) => ch.y) },
      { index: c.want.index, total: c.want.total, workedTo: c.want.workedTo, label: c.want.label, ys: c.want.ys },
    );
    r.chords.forEach((ch, i) => {
      const active = i === r.index;
      assert.equal(ch.active, active, `chord ${i} active`);
      assert.equal(ch.width, active ? 34 : 0, `chord ${i} width`);
    });
    if (c.want.active) assert.equal(r.chords[r.index].id, c.want.active);
  });
}

const conditions = [
  { name: 'halted, whatever the connection', in: { halted: true, connected: false }, want: ['halt', 'Everything is paused.', 'Nothing new will start until you turn it back on.'] },
  { name: 'halted on the engine interface', in: { halted: true, surface: 'ui' }, want: ['halt', 'Everything is paused.', 'Nothing new will start until you turn it back on.'] },
  { name: 'not connected on the web', in: { connected: false }, want: ['faint', 'Your machine is not answering.', 'Kelvra shows nothing rather than showing something stale.'] },
  { name: 'not connected on the engine interface, which is the machine', in: { connected: false, surface: 'ui' }, want: ['working', '', ''] },
  { name: 'connected', in: { connected: true }, want: ['working', '', ''] },
  { name: 'no argument', in: undefined, want: ['working', '', ''] },
];
for (const c of conditions) {
  test(`shellCondition: ${c.name}`, () => {
    const r = shellCondition(c.in);
    assert.deepEqual([r.tone, r.line, r.detail], c.want);
  });
}
