// The governance page, Activity, Team and Automations where no machine is
// paired: a managed session against the hosted stand-in (the spend card drawn
// from the service's own subscription body) and a browser with no session.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { api, startHostedApi } from '../support/hosted.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { PHONE, openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';
import { meterCard } from '../../web/vendor/governance/view.mjs';
import { money } from '../../web/lib/markup.mjs';
import { APPROVALS, COMMON, TEAM, station } from '../../web/vendor/strings.mjs';

const RULES = JSON.parse(readFileSync(new URL('../../shared/web-assets.json', import.meta.url), 'utf8'));
const DESKTOP_CONNECT_SRC = RULES.contentPolicy.connectSources.desktop.split(' ');
const SESSION_KEY = 'kelvra.session.v1';
const MANAGED_REASON = 'Managed brokers a model call. What ran, and what is waiting, live on the machine that runs your agents.';

const fx = {};

before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.api = await startHostedApi({ allowOrigins: [new URL(fx.web.url).origin] });
  fx.token = (await fx.api.makeAccount({ capCents: 500 })).token;
  // Something spent already, so the card has figures of its own to show.
  const spent = await api(fx.api.base, '/api/gateway/chat', { method: 'POST', token: fx.token, body: { model: 'auto', messages: [{ role: 'user', content: 'Plan my week.' }] } });
  assert.equal(spent.status, 200, spent.text);
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  await fx.api?.close();
  await fx.web?.close();
});

async function assertAccessible(page, where) {
  assert.deepEqual(await seriousViolations(page), [], where);
}

// Light, dark, then a phone's width; the page is left at desktop width in light.
async function assertAccessibleEverywhere(page, where) {
  await assertAccessible(page, `${where}, light`);
  await page.emulateMedia({ colorScheme: 'dark' });
  await assertAccessible(page, `${where}, dark`);
  await page.setViewportSize(PHONE);
  await assertAccessible(page, `${where}, dark, 390 px`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${where}: nothing runs off a phone screen`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'light' });
}

const viewText = (page) => page.evaluate(() => document.getElementById('view').innerText);
const buttons = (page) => page.$$eval('#view button', (list) => list.map((b) => b.textContent));

test('a managed session: no machine to govern, the spend card from the service’s body, and an Activity that says where the work lives', async (t) => {
  const body = (await api(fx.api.base, `/api/subscription?token=${encodeURIComponent(fx.token)}`)).json;
  const card = meterCard(body);
  assert.ok(card.shown && card.totals.spentCents > 0, 'the stand-in reports a live meter with something spent');

  const { page, errors } = await openPage(t, fx.browser);
  const record = { v: 1, mode: 'managed', token: fx.token, apiBase: fx.api.base, model: null, pairedAt: 1 };
  await page.addInitScript(([key, value]) => localStorage.setItem(key, value), [SESSION_KEY, JSON.stringify(record)]);
  const hubAsks = [];
  page.on('websocket', (ws) => hubAsks.push(ws.url()));
  await page.goto(fx.web.url);
  await page.waitForSelector('#msgBox');

  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-pane="governance"]');
  await page.waitForSelector('#view [data-gov="spend"]');
  const said = await viewText(page);
  for (const line of [
    'No machine paired',
    `${money(card.totals.remainingCents)} left of ${money(card.totals.capCents)}`,
    card.reserveLine,
    'You, at a keyboard',
    `left of ${money(card.pools[0].ceilingCents)} · ${money(card.pools[0].spentCents)} spent`,
    'Agents and scheduled work',
  ]) {
    assert.ok(said.toLowerCase().includes(line.toLowerCase()), `${line} in ${said}`);
  }
  assert.equal(await page.textContent('#title'), 'Governance');
  assert.ok(!said.includes('Kill switch'), 'no kill switch to report for a managed call');
  await assertAccessibleEverywhere(page, 'governance, managed');

  await page.click('#stations [data-go="activity"]');
  await page.waitForSelector('#view [data-section="needs"]');
  const activity = await viewText(page);
  assert.ok(activity.includes(MANAGED_REASON), activity);
  assert.ok(activity.includes(COMMON.needsYouBlank));
  assert.ok(activity.includes(APPROVALS.demoIntro), 'an empty inbox shows the refusal demonstration');
  assert.equal(await page.locator('#stations .badge').count(), 0);
  assert.deepEqual(await buttons(page), ['Reload']);
  await assertAccessibleEverywhere(page, 'activity, managed');
  assert.deepEqual(hubAsks, [], 'a managed session never asks a hub');
  assert.deepEqual(errors, []);
});

test('no session: governance says how to connect, and Team and Automations say where their work runs', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: fx.web.url });
  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-pane="governance"]');
  await page.waitForSelector('#view .notice');
  assert.match(await viewText(page), /^Not signed in yet\n+Governance is read from the machine Kelvra runs on\./i);
  assert.deepEqual(await buttons(page), ['Account', 'Connect this browser to my machine']);
  await assertAccessibleEverywhere(page, 'governance, no session');
  await page.click('#view [data-pane=""]');
  await page.waitForSelector('#view [data-pane="governance"]');

  await page.click('#stations [data-go="team"]');
  await page.waitForSelector('#view [data-demo]');
  const team = await viewText(page);
  assert.equal(await page.textContent('#eyebrow'), station('team').eyebrow);
  for (const line of [TEAM.remoteTitle, TEAM.remoteBody, ...TEAM.demoSteps.map((s) => s.command), TEAM.demoArtifact, TEAM.intro]) assert.ok(team.includes(line), line);
  await assertAccessibleEverywhere(page, 'team');

  await page.click('#stations [data-go="automations"]');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Automations');
  const automations = await viewText(page);
  assert.ok(automations.startsWith('Automations run on your own computer.'), automations);
  assert.ok(automations.includes(station('automations').blank));
  await assertAccessibleEverywhere(page, 'automations');

  // The connect action is the pairing form.
  await page.click('#view [data-pair]');
  await page.waitForSelector('#pairForm');
  assert.deepEqual(errors, []);
});
