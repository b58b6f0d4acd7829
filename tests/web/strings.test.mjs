import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as strings from '../../web/vendor/strings.mjs';
import {
  station,
  modelLabel,
  settingsSection,
  settingsVerbs,
  SHELL_STATIONS,
  SHELL_NAV_ORDER,
  SHELL_NAV_LABELS,
  SETTINGS,
  SETTINGS_ORDER,
  MODELS_FALLBACK,
  AUTO_MODEL_IDS,
  VAULT,
  WELCOME,
  TOUR,
  TOUR_BROWSER,
} from '../../web/vendor/strings.mjs';

const labelCases = [
  { name: 'a routing id has its name', id: 'auto:google', want: 'Auto · Google only' },
  { name: 'the default routing id', id: 'auto', want: 'Auto (recommended)' },
  { name: 'a model id renders as itself', id: 'gpt-5', want: 'gpt-5' },
  { name: 'an unknown id renders as itself', id: 'made-up-9', want: 'made-up-9' },
  { name: 'an inherited property name is not a label', id: 'toString', want: 'toString' },
];
for (const c of labelCases) test(`modelLabel: ${c.name}`, () => assert.equal(modelLabel(c.id), c.want));

const stationCases = [
  { name: 'a shell station', id: 'activity', want: { label: 'Activity', eyebrow: 'What ran, what is running, what needs you' } },
  { name: 'a power station', id: 'governance', want: { n: '07', label: 'Governance', count: null } },
  { name: 'a power station with a count', id: 'ledger', want: { title: 'The ledger', count: 'changes' } },
];
for (const c of stationCases) {
  test(`station: ${c.name}`, () => {
    const s = station(c.id);
    assert.equal(s.id, c.id);
    for (const [k, v] of Object.entries(c.want)) assert.equal(s[k], v, k);
  });
}

test('station: an unknown id is null', () => {
  assert.equal(station('nowhere'), null);
  assert.equal(station(undefined), null);
});

test('the rail order and labels follow the five stations', () => {
  assert.deepEqual(SHELL_NAV_ORDER, ['home', 'team', 'automations', 'activity', 'settings']);
  assert.deepEqual(SHELL_NAV_LABELS, SHELL_STATIONS.map((s) => s.label));
});

test('settingsVerbs: first occurrences in order, rows without a verb left out', () => {
  const verbs = settingsVerbs();
  assert.deepEqual(verbs.slice(0, 4), ['billing', 'models', 'connect', 'detect']);
  assert.equal(new Set(verbs).size, verbs.length);
  assert.ok(!verbs.includes(null));
  const rowsWithVerb = SETTINGS.flatMap((s) => s.rows).filter((r) => r.verb !== null);
  assert.deepEqual(new Set(verbs), new Set(rowsWithVerb.map((r) => r.verb)));
});

test('every settings row has either a verb with a detail or a why', () => {
  for (const s of SETTINGS) {
    for (const r of s.rows) {
      const key = `${s.id}.${r.id}`;
      if (r.verb === null) assert.ok(r.why && !('detail' in r), key);
      else assert.ok(r.detail && !('why' in r), key);
    }
  }
});

test('settingsSection finds a section or gives null', () => {
  assert.equal(settingsSection('spending').rows[1].label, 'Pause all automation');
  assert.equal(settingsSection('nowhere'), null);
  assert.deepEqual(SETTINGS_ORDER.at(0), 'account');
  assert.deepEqual(SETTINGS_ORDER.at(-1), 'signout');
});

test('the fallback model list starts with the routing ids and holds 30 ids', () => {
  assert.equal(MODELS_FALLBACK.length, 30);
  assert.deepEqual(MODELS_FALLBACK.slice(0, 4), AUTO_MODEL_IDS);
  assert.equal(new Set(MODELS_FALLBACK).size, 30);
});

test('the writable vault says the same as Home when empty', () => {
  assert.equal(VAULT.emptyWritable.body, station('home').blank);
});

test('tour steps stand on shell stations', () => {
  for (const s of [...TOUR.steps, ...TOUR_BROWSER.steps]) assert.ok(SHELL_NAV_ORDER.includes(s.station), s.id);
});

function frozenThroughout(value, path, seen = new Set()) {
  if (value === null || typeof value !== 'object' || seen.has(value)) return;
  seen.add(value);
  assert.ok(Object.isFrozen(value), `${path} is frozen`);
  for (const [k, v] of Object.entries(value)) frozenThroughout(v, `${path}.${k}`, seen);
}

test('every exported table is frozen all the way down', () => {
  for (const [name, value] of Object.entries(strings)) frozenThroughout(value, name);
});

const mutations = [
  { name: 'a catalogue sentence', change: () => { WELCOME.accountField.empty = 'x'; }, read: () => WELCOME.accountField.empty, want: 'Paste your Kelvra key to continue.' },
  { name: 'a station record', change: () => { station('home').label = 'x'; }, read: () => station('home').label, want: 'Home' },
  { name: 'a list', change: () => { MODELS_FALLBACK.push('x'); }, read: () => MODELS_FALLBACK.length, want: 30 },
];
for (const c of mutations) {
  test(`changing ${c.name} at run time fails and leaves it as it was`, () => {
    assert.throws(c.change, TypeError);
    assert.equal(c.read(), c.want);
  });
}
