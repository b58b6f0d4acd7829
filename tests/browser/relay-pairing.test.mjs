// Pairing this browser with the user's hub, in Chromium against the relay
// stand-in and the engine's hub on a temporary vault: the form, the status the
// link walks through, Home read over the relay, a reload that rejoins as the
// same device, codes the hub refuses, a hub that goes away and comes back, and
// secrets that never reach the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { mintPairingCode } from '../../engine/lib/hub/pairing-codes.mjs';
import { pairDevice } from '../../web/lib/pairing.mjs';
import { COMMON } from '../../web/vendor/strings.mjs';
import { openPage } from '../support/pages.mjs';
import { subtitleIs, useRelayHub } from '../support/relay-page.mjs';
import { seriousViolations } from './client-pages.mjs';

const APPLES = 'Apples are red and crisp.';
const FILES = {
  'Apples.md': `# Apples\n\n${APPLES}\n`,
  'work/Plan.md': '# Plan\n\nSee [[Apples]] for the orchard plan.\n',
};
const SESSION_KEY = 'kelvra.session.v1';
const CONNECTING = 'Reaching your hub…';
const READY = 'Connected to your hub.';
const WAITING = 'You are on the relay; your hub is not. Open Kelvra on the machine that holds your vault.';
const PAIRED = 'Paired. Reaching your hub…';
const EXPIRED = 'Pairing code expired. Run `kelvra hub pair` on your hub for a fresh one.';
// Long enough for the hub's 45-second deadline to pass with room to spare.
const HUB_DEADLINE_WAIT_MS = 60_000;

const fx = useRelayHub(FILES);

const { openPairing, typePairing, pairThroughForm } = fx;

// Every place a secret could leak to: the markup (attributes included), the
// storage beside the record, and the console.
async function assertNoSecret(page, logged, secrets) {
  const seen = await page.evaluate((key) => ({
    html: document.documentElement.outerHTML,
    address: location.href,
    local: Object.keys(localStorage).filter((k) => k !== key).map((k) => localStorage.getItem(k)).join('\n'),
    session: Object.keys(sessionStorage).map((k) => sessionStorage.getItem(k)).join('\n'),
  }), SESSION_KEY);
  for (const secret of secrets) {
    for (const [where, text] of Object.entries({ ...seen, console: logged.join('\n') })) {
      assert.ok(!text.includes(secret), `a secret reached the ${where}`);
    }
  }
}

test('the pairing form pairs, Home reads the vault over the relay, a reload rejoins, sign-out forgets', async (t) => {
  const { page, errors, logged, printed } = await pairThroughForm(t);
  assert.equal(await page.textContent('#toast'), PAIRED);
  // The link may say WAITING for the moment between the socket opening and the
  // relay's roster arriving; it starts at CONNECTING and settles on READY.
  const walked = await page.evaluate(() => window.subtitles);
  const from = walked.indexOf(CONNECTING);
  assert.ok(from >= 0, `walked: ${walked.join(' / ')}`);
  assert.equal(walked.at(-1), READY);
  assert.ok(walked.slice(from + 1, -1).every((said) => said === WAITING), `walked: ${walked.join(' / ')}`);

  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  // The first read waits for the relay to name the hub; it is not refused on the way.
  assert.deepEqual(await page.evaluate(() => window.notices), []);
  assert.equal(await page.locator('[data-new-note]').count(), 0, 'no "Write a note" over the hub link');
  await page.click('#homeNotes [data-note="work/Plan.md"]');
  await page.waitForSelector('#homeNotes article.md');
  assert.equal(await page.locator('[data-edit-note]').count(), 0, 'no Edit over the hub link');
  await page.click('#homeNotes article [data-note="Apples.md"]');
  await page.waitForSelector(`#homeNotes article.md p:text("${APPLES}")`);

  const record = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY));
  assert.equal(record.mode, 'relay');
  assert.equal(record.token, printed.token);
  const secrets = [printed.token, record.deviceKey.privateJwk.d];

  await page.click('#stations [data-go="settings"]');
  await page.click('[data-pane="connection"]');
  await page.waitForSelector('#view dl.facts');
  const facts = await page.textContent('#view dl.facts');
  for (const shown of [record.accountId, record.deviceId, record.relayEndpoint, `set (${printed.token.length} chars)`, 'held on this device', READY]) {
    assert.ok(facts.includes(shown), `the pane shows ${shown}`);
  }
  await assertNoSecret(page, logged, secrets);

  const devices = fx.pairedDevices().length;
  await page.reload();
  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  await subtitleIs(page, READY);
  assert.equal(fx.pairedDevices().length, devices, 'the same device rejoined');
  await assertNoSecret(page, logged, secrets);

  page.on('dialog', (dialog) => dialog.accept());
  await page.click('#stations [data-go="settings"]');
  await page.click('[data-pane="connection"]');
  await page.click('#view [data-forget]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Signed out. This device no longer holds anything.');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
  assert.equal(await page.textContent('#railStatus'), COMMON.notSignedIn);
  await assertNoSecret(page, logged, secrets);
  assert.deepEqual(errors, []);
});

const formRefusals = [
  {
    name: 'a ws relay on another host is refused before anything is sent',
    typed: { relayBase: 'ws://relay.example' },
    field: 'relayBase',
    error: 'Refusing an unencrypted relay address: your token would travel in the clear. Use wss:// (https:// is fine — Kelvra upgrades it).',
  },
  {
    name: 'a code of separators only',
    typed: { code: '----' },
    field: 'code',
    error: 'Empty pairing code. Run `kelvra hub pair` on your hub for a fresh one.',
  },
  {
    name: 'no key',
    typed: { token: '   ' },
    field: 'token',
    error: 'Your Kelvra key — `kelvra hub pair` prints it beside the account id. It is what proves this browser is yours.',
  },
];
for (const c of formRefusals) {
  test(`the form refuses ${c.name}, in its own sentence, on its field`, async (t) => {
    const { page, errors } = await openPairing(t);
    const sockets = [];
    page.on('websocket', (ws) => sockets.push(ws.url()));
    await typePairing(page, { accountId: fx.accountId, code: 'ABCD-EFGH-JKMN-PQRS', token: fx.token, ...c.typed });
    await page.waitForSelector('#pairError:not([hidden])');
    assert.equal(await page.textContent('#pairError'), c.error);
    assert.equal(await page.evaluate(() => document.activeElement?.id), c.field);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
    assert.deepEqual(sockets, []);
    assert.deepEqual(errors, []);
  });
}

const refusedCodes = [
  {
    name: 'an expired code',
    code: async () => (await mintPairingCode({ dir: fx.hubState, accountId: fx.accountId, now: Date.now() - 6 * 60_000 })).code,
  },
  {
    name: 'a code another browser already used',
    code: async (t) => {
      const first = await pairThroughForm(t);
      // The hub spends the code on the first browser's first request.
      await first.page.waitForSelector('#homeNotes [data-note="Apples.md"]');
      return first.printed.code;
    },
  },
];
for (const c of refusedCodes) {
  test(`${c.name}: the hub refuses this browser and no note reaches it`, async (t) => {
    const code = await c.code(t);
    const devices = fx.pairedDevices().length;
    const { page, errors } = await openPairing(t);
    await typePairing(page, { accountId: fx.accountId, code, token: fx.token });
    await subtitleIs(page, READY);
    await page.waitForSelector('#homeNotes .notice');
    const said = await page.textContent('#homeNotes .notice');
    assert.match(said, /Not paired/);
    assert.ok(said.includes(EXPIRED), said);
    assert.equal(await page.locator('#homeNotes [data-note]').count(), 0);
    assert.equal(fx.pairedDevices().length, devices);
    assert.deepEqual(errors, []);
  });
}

test('the pairing screen has no serious or critical accessibility fault', async (t) => {
  const { page } = await openPairing(t);
  assert.deepEqual(await seriousViolations(page), []);
  await typePairing(page, { accountId: '', code: '', token: '' });
  await page.waitForSelector('#pairError:not([hidden])');
  assert.deepEqual(await seriousViolations(page), []);
});

test('a hub that stops: the status says so, a question ends, and the hub back is READY without a reload', async (t) => {
  t.after(async () => {
    if (!fx.hub) await fx.startHub();
  });
  const { page, errors } = await pairThroughForm(t);
  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');

  await fx.stopHub();
  await subtitleIs(page, WAITING);
  await page.click('[data-vault-reload]');
  await page.waitForSelector('#homeNotes .notice', { timeout: HUB_DEADLINE_WAIT_MS });
  assert.match(await page.textContent('#homeNotes .notice'), /No answer|Connection dropped|Hub not here/);

  await fx.startHub();
  await subtitleIs(page, READY);
  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  assert.deepEqual(errors, []);
});

test('pairing another device from a session first lets go of the old link', async (t) => {
  const { page, errors, sockets } = await pairThroughForm(t);
  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  assert.equal(sockets.length, 1);
  const [old] = sockets;

  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-pair]');
  await page.waitForSelector('#pairForm [data-pane=""]');
  const printed = await fx.pair();
  await typePairing(page, printed);
  if (!old.isClosed()) await old.waitForEvent('close');
  await subtitleIs(page, READY);
  await page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  assert.equal(sockets.filter((ws) => !ws.isClosed()).length, 1);
  assert.deepEqual(errors, []);
});

test('a stored record that would send its key in the clear is not started, and stays stored', async (t) => {
  const paired = await pairDevice({ accountId: fx.accountId, code: (await fx.pair()).code, token: fx.token, relayBase: fx.relay.url, apiBase: fx.relay.url });
  assert.equal(paired.ok, true);
  const record = JSON.stringify({ ...paired.session, relayEndpoint: `ws://relay.example/relay/${fx.accountId}` });
  const { page, errors } = await openPage(t, fx.browser, { url: fx.server.url });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [SESSION_KEY, record]);
  await page.reload();
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('This device could not reconnect: '));
  assert.match(await page.textContent('#toast'), /Refusing an unencrypted relay address/);
  assert.deepEqual(sockets, []);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), record);
  assert.equal(await page.textContent('#railfootLabel'), COMMON.signedInOn);
  assert.ok(!(await page.content()).includes(fx.token));
  assert.deepEqual(errors, []);
});
