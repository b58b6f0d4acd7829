// The Settings station in Chromium on three surfaces: the desktop window on the
// real engine's page, a plain browser with no session, and a managed session
// against the hosted stand-in. Every row read off the page, the machine-only
// rows with their reason and command, the facts in hand, the Connection pane,
// sign-out, and axe in light, dark and at 390 px.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';
import { assertAccessibleEverywhere, assertMachineRows, byKey, openSettings, readRows } from './settings-pages.mjs';

const RULES = JSON.parse(readFileSync(new URL('../../shared/web-assets.json', import.meta.url), 'utf8'));
const DESKTOP_CONNECT_SRC = RULES.contentPolicy.connectSources.desktop.split(' ');
const SESSION_KEY = 'kelvra.session.v1';

const fx = {};

before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.api = await startHostedApi({ allowOrigins: [new URL(fx.web.url).origin] });
  fx.token = (await fx.api.makeAccount({ capCents: 500 })).token;
  fx.vault = makeVault({ 'today.md': '# Today\n' });
  fx.engine = await startEngine({ vault: fx.vault.dir });
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  await fx.engine?.stop();
  fx.vault?.cleanup();
  await fx.api?.close();
  await fx.web?.close();
});

test('in the desktop window every row works here and shows its verb, with no line to run elsewhere', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, {
    url: `${fx.engine.url}?shell=desktop&local=1&t=${fx.engine.token}`,
    waitFor: '#stations button',
  });
  await openSettings(page);
  const rows = await readRows(page);
  assertMachineRows(rows, { onTheMachine: true });
  const shown = byKey(rows);
  assert.deepEqual(
    ['spending.cap', 'spending.pause', 'appearance.theme', 'about.version', 'devices.forget'].map((k) => shown[k].shown),
    ['kelvra spendcap', 'Running', 'Follows this computer', 'Kelvra 0.1.21', ''],
  );
  assert.equal(shown['models.addkey'].sentence, "Keys are stored in this computer's keychain. No screen in Kelvra can read one back.");
  assert.equal(await page.locator('#view .nextstep').count(), 0);
  // The local session is a session: signing out of it is offered.
  assert.equal(await page.locator('#view [data-forget]').count(), 1);
  await assertAccessibleEverywhere(page, 'desktop');
  assert.deepEqual(errors, []);
});

test('in a browser with no session the machine rows say why, and Copy puts the exact line on the clipboard', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, {
    url: fx.web.url,
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  await openSettings(page);
  const rows = await readRows(page);
  assertMachineRows(rows, { onTheMachine: false });
  assert.equal(byKey(rows)['account.meter'].shown, 'kelvra billing');
  assert.equal(await page.locator('#view [data-forget]').count(), 0, 'nothing to sign out of');

  await page.click('#view [data-key="spending.cap"] [data-copy-cmd]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Copied. Paste it into your terminal.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'kelvra spendcap 50');
  await assertAccessibleEverywhere(page, 'browser');

  await page.click('#view [data-pane="connection"]');
  await page.waitForSelector('#view .notice');
  assert.equal(await page.textContent('#view .notice .label'), 'No account or device key on this browser');
  assert.equal(await page.locator('#view dl').count(), 0);
  await page.click('#view [data-pane=""]');
  await page.waitForSelector('#view .setrow[data-key]');
  assert.deepEqual(errors, []);
});

test('on a managed session the meter shows what is left, the Connection pane the redacted record, and sign-out lets go of the service', async (t) => {
  const { page, errors } = await openPage(t, fx.browser);
  const record = { v: 1, mode: 'managed', token: fx.token, apiBase: fx.api.base, model: 'auto', pairedAt: Date.UTC(2026, 0, 2) };
  await page.addInitScript(([key, value]) => {
    // Once: a reload after sign-out must find nothing stored.
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem(key, value);
      sessionStorage.setItem('seeded', '1');
    }
  }, [SESSION_KEY, JSON.stringify(record)]);
  await page.goto(fx.web.url);
  await page.waitForSelector('#msgBox');
  await openSettings(page);
  await page.waitForFunction(() => document.querySelector('#view [data-key="account.meter"]').children[1].textContent.endsWith(' left'));
  const rows = await readRows(page);
  assertMachineRows(rows, { onTheMachine: false });
  const shown = byKey(rows);
  assert.equal(shown['account.meter'].shown, '5.00 USD left');
  assert.match(shown['models.connected'].shown, /^[1-9]\d*$/);
  await assertAccessibleEverywhere(page, 'managed');

  await page.click('#view [data-pane="connection"]');
  await page.waitForSelector('#view dl.facts');
  const facts = await page.$$eval('#view dl.facts dt', (dts) => Object.fromEntries(dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  assert.equal(facts['How it answers'], 'Managed, metered per call');
  assert.equal(facts['Kelvra API'], fx.api.base);
  assert.equal(facts['Account key'], `set (${fx.token.length} chars)`);
  assert.equal(facts['Device key'], '—');
  assert.ok(!(await page.evaluate(() => document.documentElement.outerHTML)).includes(fx.token), 'the key reached the markup');
  assert.deepEqual(await seriousViolations(page), []);
  await page.click('#view [data-pane=""]');

  // Signed out, the page asks the service nothing more, even from Home.
  const asked = [];
  page.on('request', (req) => {
    if (req.url().startsWith(fx.api.base)) asked.push(req.url());
  });
  page.on('dialog', (dialog) => dialog.accept());
  await page.click('#view [data-forget]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Signed out. This device no longer holds anything.');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
  assert.equal(await page.textContent('#title'), 'Settings');
  assert.equal(await page.locator('#view [data-forget]').count(), 0);
  const rowsAfter = await readRows(page);
  // No figure of the session outlives it.
  assert.deepEqual(['account.meter', 'models.connected'].map((k) => byKey(rowsAfter)[k].shown), ['kelvra billing', 'kelvra models']);
  await page.click('#stations [data-go="home"]');
  await page.waitForSelector('#view [data-go="settings"], #view [data-pair], #view [data-managed]');
  await page.reload();
  await page.waitForSelector('#stations button');
  assert.equal(await page.locator('#msgBox').count(), 0, 'a reload found a session');
  assert.deepEqual(asked, []);
  assert.deepEqual(errors, []);
});
