// The Settings rows for every surface: what works where, the reason and the exact
// line to run on the machine where a row cannot act, and the facts shown instead
// of a verb. Then the page markup drawn from them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ALL_SURFACES,
  KEYCHAIN_REASON,
  MACHINE_ONLY_REASON,
  openEntries,
  pauseControl,
  settingsModel,
  settingsSurface,
} from '../../web/vendor/settings-view.mjs';
import { LOCAL_NEXT_STEP } from '../../web/vendor/strings.mjs';
import { isOffered, settingsFacts, settingsPageHtml, settingsRowHtml } from '../../web/app/settings.mjs';

// Every row of the map, in the order drawn: its verb, and when it needs the
// machine, the reason a browser or phone shows.
const ROWS = [
  ['account.meter', 'billing', null],
  ['models.connected', 'models', null],
  ['models.addkey', 'connect', KEYCHAIN_REASON],
  ['models.local', 'detect', null],
  ['notes.where', 'vault', null],
  ['notes.import', 'import', MACHINE_ONLY_REASON],
  ['notes.search', 'search', null],
  ['appearance.theme', null, null],
  ['spending.cap', 'spendcap', MACHINE_ONLY_REASON],
  ['spending.pause', 'halt', MACHINE_ONLY_REASON],
  ['spending.resume', 'resume', MACHINE_ONLY_REASON],
  ['devices.connect', 'hub', null],
  ['devices.forget', null, null],
  ['notifications.channels', 'channel', MACHINE_ONLY_REASON],
  ['privacy.log', 'log', null],
  ['privacy.approvals', 'approvals', null],
  ['help.tour', null, null],
  ['help.commands', 'help', null],
  ['about.version', null, null],
  ['signout.signout', null, null],
];

const ON_THE_MACHINE = { ui: true, desktop: true, web: false, mobile: false };

const rowsOf = (model) => model.sections.flatMap((s) => s.rows);

test('the map is drawn whole, in order, on every surface', () => {
  for (const surface of ALL_SURFACES) {
    const model = settingsModel({ surface });
    assert.equal(model.surface, surface);
    assert.deepEqual(rowsOf(model).map((r) => [r.key, r.verb]), ROWS.map(([key, verb]) => [key, verb]), surface);
  }
});

for (const surface of ALL_SURFACES) {
  for (const [key, verb, reason] of ROWS) {
    const works = reason === null || ON_THE_MACHINE[surface];
    test(`${key} on "${surface}" ${works ? 'works' : 'says why and what to run'}`, () => {
      const row = rowsOf(settingsModel({ surface })).find((r) => r.key === key);
      assert.equal(row.available, works);
      assert.equal(row.why, works ? '' : reason);
      const expected = works || verb === null ? null : key === 'spending.cap' ? 'kelvra spendcap 50' : `kelvra ${verb}`;
      assert.equal(row.command, expected);
      // The sentence is the detail, or for a row without a verb, what it is instead.
      assert.ok(row.detail.length > 0);
    });
  }
}

test('a model without a surface is a browser tab', () => {
  const model = settingsModel();
  assert.equal(model.surface, 'web');
  assert.equal(rowsOf(model).filter((r) => !r.available).length, 6);
});

const FACTS = [
  { name: 'no facts: only the fixed ones', facts: {}, values: { 'appearance.theme': 'Follows this computer', 'about.version': 'Kelvra 0.1.21', 'spending.pause': 'Running' } },
  { name: 'a meter reading and three models', facts: { remaining: '4.50 USD', modelCount: 3 }, values: { 'account.meter': '4.50 USD left', 'models.connected': '3', 'appearance.theme': 'Follows this computer', 'about.version': 'Kelvra 0.1.21', 'spending.pause': 'Running' } },
  { name: 'no models is no number', facts: { modelCount: 0 }, values: { 'appearance.theme': 'Follows this computer', 'about.version': 'Kelvra 0.1.21', 'spending.pause': 'Running' } },
  { name: 'the machine halted', facts: { halted: true }, values: { 'appearance.theme': 'Follows this computer', 'about.version': 'Kelvra 0.1.21', 'spending.pause': 'Paused' } },
];
for (const c of FACTS) {
  test(`facts: ${c.name}`, () => {
    const shown = Object.fromEntries(rowsOf(settingsModel({ facts: c.facts })).filter((r) => r.value !== null).map((r) => [r.key, r.value]));
    assert.deepEqual(shown, c.values);
  });
}

const SURFACES = [
  ['desktop', 'desktop'],
  ['ios', 'mobile'],
  ['android', 'mobile'],
  ['browser', 'web'],
  [undefined, 'web'],
];
for (const [shell, surface] of SURFACES) {
  test(`the shell ${shell} is the surface ${surface}`, () => assert.equal(settingsSurface(shell), surface));
}

test('the pause switch is never in this client\'s hand', () => {
  assert.deepEqual(pauseControl({ halted: true, available: false }), { available: false, label: 'Pause all automation', why: MACHINE_ONLY_REASON, tone: 'faint' });
  assert.equal(openEntries({ pause: pauseControl() }).find((e) => e.id === 'governance').sentence, MACHINE_ONLY_REASON);
});

const METER = { found: true, remainingCents: 450, capCents: 500, spentCents: 50 };
const READINGS = [
  { name: 'a found meter', app: { managedMeter: METER, models: ['a', 'b'], gov: null }, facts: { remaining: '4.50 USD', modelCount: 2, halted: false } },
  { name: 'an account the service does not know', app: { managedMeter: { found: false }, models: [], gov: null }, facts: { remaining: null, modelCount: 0, halted: false } },
  { name: 'a failed meter read', app: { managedMeter: { available: false, reason: 'offline' }, models: [], gov: null }, facts: { remaining: null, modelCount: 0, halted: false } },
  { name: 'a halted machine', app: { managedMeter: null, models: [], gov: { halt: { halted: true, path: '/k' } } }, facts: { remaining: null, modelCount: 0, halted: true } },
  { name: 'a running machine', app: { managedMeter: null, models: null, gov: { halt: { halted: false } } }, facts: { remaining: null, modelCount: 0, halted: false } },
];
for (const c of READINGS) {
  test(`the page's facts from ${c.name}`, () => assert.deepEqual(settingsFacts(c.app), c.facts));
}

const rowByKey = (surface, key, facts) => rowsOf(settingsModel({ surface, facts })).find((r) => r.key === key);

const ROW_MARKUP = [
  { name: 'a machine-only row in a browser', row: rowByKey('web', 'spending.cap'), has: [LOCAL_NEXT_STEP, 'data-copy-cmd="kelvra spendcap 50"', '<code>kelvra spendcap 50</code>', 'data-available="false"', '<code>kelvra spendcap</code>'], lacks: [] },
  { name: 'the keychain row on a phone', row: rowByKey('mobile', 'models.addkey'), has: ['a browser has no keychain to put one in.', 'data-copy-cmd="kelvra connect"'], lacks: ['keychain. No screen'] },
  { name: 'the same row on the desktop', row: rowByKey('desktop', 'models.addkey'), has: ['data-available="true"', '<code>kelvra connect</code>', 'No screen in Kelvra can read one back.'], lacks: [LOCAL_NEXT_STEP, 'data-copy-cmd'] },
  { name: 'a fact instead of its verb', row: rowByKey('web', 'account.meter', { remaining: '4.50 USD' }), has: ['4.50 USD left'], lacks: ['kelvra billing', LOCAL_NEXT_STEP] },
  { name: 'the paused machine', row: rowByKey('desktop', 'spending.pause', { halted: true }), has: ['Paused'], lacks: ['kelvra halt'] },
  { name: 'a row without a verb', row: rowByKey('web', 'devices.forget'), has: ['Clears what this device holds.'], lacks: ['<code>', 'data-copy-cmd'] },
];
for (const c of ROW_MARKUP) {
  test(`row markup: ${c.name}`, () => {
    const html = settingsRowHtml(c.row);
    for (const part of c.has) assert.ok(html.includes(part), `${part} missing from ${html}`);
    for (const part of c.lacks) assert.ok(!html.includes(part), `${part} drawn in ${html}`);
  });
}

const OFFERS = [
  { name: 'a pane a section paints', entry: { pane: 'devices' }, opts: { hasSession: false, paneIds: ['connection', 'devices'] }, offered: true },
  { name: 'a pane nobody here paints', entry: { pane: 'account' }, opts: { hasSession: true, paneIds: ['connection'] }, offered: false },
  { name: 'sign-out with a session', entry: { action: 'forget' }, opts: { hasSession: true, paneIds: [] }, offered: true },
  { name: 'sign-out with nothing to sign out of', entry: { action: 'forget' }, opts: { hasSession: false, paneIds: [] }, offered: false },
];
for (const c of OFFERS) test(`offered: ${c.name}`, () => assert.equal(isOffered(c.entry, c.opts), c.offered));

test('the page puts the account sub-page first and Open last, when a section paints the account', () => {
  const page = (paneIds) => settingsPageHtml({ model: settingsModel(), open: openEntries(), hasSession: true, paneIds });
  const withAccount = page(['connection', 'devices', 'account']);
  const headings = [...withAccount.matchAll(/<h2 id="[^"]+">([^<]+)<\/h2>/g)].map((m) => m[1]);
  assert.equal(headings[0], 'Account');
  assert.equal(headings[1], 'Account and billing');
  assert.equal(headings.at(-1), 'Open');
  assert.match(withAccount, /data-pane="account"/);
  assert.ok(!page(['connection', 'devices']).includes('data-pane="account"'));
});
