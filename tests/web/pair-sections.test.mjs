// The pairing form and the Settings panes drawn without a document: every value
// escaped, the actions each state offers, and no secret in the markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_API_BASE, DEFAULT_RELAY_BASE, pairScreen } from '../../web/lib/pairing.mjs';
import { connectionView } from '../../web/lib/session.mjs';
import { fieldHtml, pairFormHtml } from '../../web/app/pair.mjs';
import { connectionHtml, settingsPageHtml } from '../../web/app/settings.mjs';
import { openEntries, settingsModel } from '../../web/vendor/settings-view.mjs';

const EVIL = `<img src=x onerror="alert('x')">&`;
const ESCAPED = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;';
const TOKEN = 'kt_secret-token-value';
const PRIVATE_D = 'private-scalar-d-value';

const RELAY_RECORD = Object.freeze({
  v: 1,
  mode: 'relay',
  accountId: 'sub_abc',
  deviceId: 'web-04106105',
  relayEndpoint: 'wss://relay.example/relay/sub_abc',
  apiBase: 'https://api.example',
  token: TOKEN,
  deviceKey: { publicJwk: { kty: 'EC', x: 'x', y: 'y' }, privateJwk: { kty: 'EC', x: 'x', y: 'y', d: PRIVATE_D } },
  publicKeyB64: 'BPUB',
  hubPublicKeyB64: null,
  pairingProof: 'proof',
  pairedAt: 0,
});

function assertEscaped(html) {
  assert.ok(!html.includes('<img'), `raw tag in ${html}`);
  assert.ok(html.includes(ESCAPED), `escaped value missing from ${html}`);
}

const evilField = { name: 'accountId', type: 'text', label: EVIL, placeholder: EVIL, hint: EVIL, value: EVIL };
const evilScreen = {
  form: {
    id: 'pairForm',
    heading: EVIL,
    instruction: { before: EVIL, command: EVIL, after: EVIL },
    fields: [evilField],
    disclosure: { summary: EVIL, fields: [] },
    submit: EVIL,
  },
  actions: [{ action: 'settings', kind: 'link', label: EVIL }],
};

const ESCAPING = [
  { name: 'a form field', html: () => fieldHtml(evilField) },
  { name: 'the pairing form', html: () => pairFormHtml(evilScreen) },
  { name: 'the connection rows and notice', html: () => connectionHtml({ rows: [{ label: EVIL, value: EVIL }], notice: { label: EVIL, message: EVIL }, actions: [{ action: 'signout', kind: 'danger', label: EVIL }] }) },
  { name: 'the Settings root', html: () => settingsPageHtml({ model: { sections: [{ id: 'x', label: EVIL, rows: [] }] }, open: [{ id: 'x', action: 'forget', label: EVIL, sentence: EVIL }], hasSession: true, paneIds: [] }) },
];
for (const c of ESCAPING) test(`escapes every value in ${c.name}`, () => assertEscaped(c.html()));

const SCREENS = [
  { name: 'a plain browser before pairing', opts: {}, has: ['data-managed'], lacks: ['data-welcome', 'data-pane'] },
  { name: 'an app shell before pairing', opts: { inAppShell: true }, has: ['data-welcome', 'data-managed'], lacks: ['data-pane'] },
  { name: 'another device, from a session', opts: { hasSession: true, inAppShell: true }, has: ['data-pane=""'], lacks: ['data-welcome', 'data-managed'] },
];
for (const c of SCREENS) {
  test(`the pairing form for ${c.name}`, () => {
    const html = pairFormHtml(pairScreen(c.opts));
    assert.match(html, /<form id="pairForm" class="form" autocomplete="off"/);
    assert.match(html, /<input id="token" name="token" type="password"/);
    assert.match(html, /<code>kelvra hub pair<\/code>/);
    assert.match(html, /<p id="pairError" class="bad" role="alert" hidden><\/p>/);
    // Only the two default addresses are ever written into the markup as values.
    const values = [...html.matchAll(/ value="([^"]*)"/g)].map((m) => m[1]);
    assert.deepEqual(values, [DEFAULT_RELAY_BASE, DEFAULT_API_BASE]);
    for (const attr of c.has) assert.ok(html.includes(attr), `${attr} missing`);
    for (const attr of c.lacks) assert.ok(!html.includes(attr), `${attr} drawn`);
  });
}

test('the connection pane draws the redacted record and never a secret', () => {
  const html = connectionHtml(connectionView(RELAY_RECORD, { statusText: 'Connected to your hub.', formatTime: () => 'then' }));
  for (const secret of [TOKEN, PRIVATE_D]) assert.ok(!html.includes(secret), 'a secret reached the markup');
  for (const shown of ['sub_abc', 'web-04106105', 'wss://relay.example/relay/sub_abc', `set (${TOKEN.length} chars)`, 'held on this device', 'Connected to your hub.']) {
    assert.ok(html.includes(shown), `${shown} missing`);
  }
  assert.match(html, /data-forget/);
});

test('the connection pane without a session offers the ways in, not sign-out', () => {
  const html = connectionHtml(connectionView(null));
  assert.ok(!html.includes('<dl'));
  assert.match(html, /data-pair/);
  assert.ok(!html.includes('data-forget'));
});

test('the Settings root offers sign-out only to a session', () => {
  const cases = [
    { hasSession: true, signOut: true },
    { hasSession: false, signOut: false },
  ];
  for (const c of cases) {
    const html = settingsPageHtml({ model: settingsModel(), open: openEntries(), hasSession: c.hasSession, paneIds: ['connection', 'devices'] });
    assert.equal(html.includes('data-forget'), c.signOut, `session ${c.hasSession}`);
    assert.match(html, /data-pane="connection"/);
    assert.match(html, /data-pair/);
  }
});
