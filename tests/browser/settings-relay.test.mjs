// Settings on a browser paired with the hub over the relay, in Chromium against
// the relay stand-in and the engine's hub: pairing from Settings (what
// was typed there is gone once it is accepted; the key lives only in the session
// record, the one-time code nowhere), the rows a browser shows, the Connection
// pane, and sign-out letting go of the relay socket.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage } from '../support/pages.mjs';
import { useRelayHub } from '../support/relay-page.mjs';
import { assertAccessibleEverywhere, assertMachineRows, byKey, openSettings, readRows } from './settings-pages.mjs';

const SESSION_KEY = 'kelvra.session.v1';
const READY = 'Connected to your hub.';

const fx = useRelayHub({ 'Apples.md': '# Apples\n' });

// Where typed text could linger: the markup (attributes included), the address,
// and every storage entry but the session record, which holds the key by design.
function lingering(page) {
  return page.evaluate((key) => [
    document.documentElement.outerHTML,
    location.href,
    ...Object.keys(localStorage).filter((k) => k !== key).map((k) => localStorage.getItem(k)),
    ...Object.keys(sessionStorage).map((k) => sessionStorage.getItem(k)),
  ].join('\n'), SESSION_KEY);
}

test('paired from Settings, the station shows a browser\'s rows, the record redacted, and sign-out closes the relay socket', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: fx.server.url, waitFor: '#stations button' });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws));
  await openSettings(page);
  await page.click('#view [data-pair]');
  await page.waitForSelector('#view #pairForm');

  const printed = await fx.pair();
  await page.fill('#accountId', printed.accountId);
  await page.fill('#code', printed.code);
  await page.fill('#token', printed.token);
  await page.click('#pairForm summary');
  await page.fill('#relayBase', fx.relay.url);
  await page.fill('#apiBase', fx.relay.url);
  await page.click('#pairForm button[type="submit"]');
  await page.waitForFunction((s) => document.getElementById('subtitle').textContent === s, READY);
  const left = await lingering(page);
  for (const typed of [printed.token, printed.code]) assert.ok(!left.includes(typed), 'typed text outlived its accepted form');
  const record = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY));
  assert.ok(!JSON.stringify(record).includes(printed.code), 'the one-time code was stored');

  await openSettings(page);
  const rows = await readRows(page);
  assertMachineRows(rows, { onTheMachine: false });
  assert.equal(byKey(rows)['spending.pause'].shown, 'Running');
  await assertAccessibleEverywhere(page, 'relay');

  await page.click('#view [data-pane="connection"]');
  await page.waitForSelector('#view dl.facts');
  const facts = await page.textContent('#view dl.facts');
  for (const shown of [record.accountId, record.deviceId, record.relayEndpoint, `set (${printed.token.length} chars)`, 'held on this device', READY]) {
    assert.ok(facts.includes(shown), `the pane shows ${shown}`);
  }
  assert.ok(!(await lingering(page)).includes(printed.token));

  await page.click('#view [data-pane=""]');
  const socket = sockets.at(-1);
  const closed = new Promise((resolve) => socket.on('close', resolve));
  page.on('dialog', (dialog) => dialog.accept());
  await page.click('#view [data-forget]');
  await closed;
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Signed out. This device no longer holds anything.');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
  assert.equal(await page.textContent('#title'), 'Settings');
  assert.deepEqual(errors, []);
});
