// The governance page and the Activity station over the relay, in Chromium
// against the relay stand-in and the engine's hub: the kill switch engaged and
// lifted with the engine's own commands, a switch that cannot be read, a spawn
// ledger that concurrent writers tore, and approvals waiting in the hub's file.
// Nothing on these surfaces changes governance or answers an approval.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appendFile, mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { COMMON } from '../../web/vendor/strings.mjs';
import { PHONE } from '../support/pages.mjs';
import { runEngineCommand } from '../support/hub.mjs';
import { useRelayHub } from '../support/relay-page.mjs';
import { seriousViolations } from './client-pages.mjs';

const REASON = 'Deploying the new scheduler';
const fx = useRelayHub({ 'Apples.md': '# Apples\n' });

const haltPath = () => join(fx.hubState, 'HALT');
const ledgerPath = () => join(fx.hubState, 'spawn-ledger.jsonl');
const approvalsPath = () => join(fx.hubState, 'approvals.json');

// Three agents append at once, as the machine's spawn sites do; then one is
// killed mid-line and the next writer's record lands on the end of its
// fragment, and something foreign writes a line of its own.
async function writeTornLedger(now) {
  const record = (agent, i) => `${JSON.stringify({ type: 'spawn', at: now - (i * 3 + agent.length) * 1000, iso: new Date(now).toISOString(), agentId: agent, origin: `scheduler:${agent}`, site: 'cron' })}\n`;
  await Promise.all(['alpha', 'beta', 'gamma'].map(async (agent) => {
    for (let i = 0; i < 3; i += 1) await appendFile(ledgerPath(), record(agent, i));
  }));
  await appendFile(ledgerPath(), '{"type":"spawn","at":17000');
  await appendFile(ledgerPath(), record('delta', 0));
  await appendFile(ledgerPath(), 'this is not a ledger line\n');
  await appendFile(ledgerPath(), `${JSON.stringify({ type: 'alert', at: now - 500, code: 'spawn_storm', detail: 'refused a fresh session past 12 in 5 minutes', origin: 'scheduler:alpha' })}\n`);
}

const APPROVALS = [
  { id: 'a1', intent: 'Write the weekly summary into /etc', detail: 'daily-note', rule: 'write_scope', requestedAt: Date.now() - 90 * 60_000 },
  { id: 'a2', intent: 'Send an email to the team', state: 'pending', requestedAt: Date.now() - 5 * 60_000 },
  { id: 'a3', action: { summary: 'Move 40 notes into Archive', rule: 'move_scope' } },
  { id: 'a4', intent: 'Already answered', state: 'approved' },
];

const governance = (page) => page.evaluate(() => {
  const banner = document.querySelector('#view .banner');
  return {
    state: banner?.dataset.state ?? null,
    halted: banner?.dataset.halted ?? null,
    banner: banner?.innerText ?? '',
    view: document.getElementById('view').innerText,
    buttons: [...document.querySelectorAll('#view button')].map((b) => b.textContent),
    condition: document.getElementById('railCondition').hidden ? '' : document.getElementById('railCondition').textContent,
  };
});

async function reloadGovernance(page, state) {
  await page.click('#view [data-gov-reload]');
  await page.waitForSelector(`#view .banner[data-state="${state}"]`);
}

async function assertAccessible(page, where) {
  assert.deepEqual(await seriousViolations(page), [], where);
}

test('governance and approvals read over the relay, in every state the machine can be in', async (t) => {
  await writeTornLedger(Date.now());
  await writeFile(approvalsPath(), JSON.stringify({ approvals: APPROVALS }));
  assert.equal((await runEngineCommand(['halt', REASON], fx.env)).code, 0);

  const { page, errors } = await fx.pairedPage(t);
  // The session's first read: the paused machine is stated on the rail and the inbox counted beside Activity.
  await page.waitForFunction((line) => document.getElementById('railCondition').textContent === line, COMMON.paused);
  await page.waitForSelector('#stations [data-view="activity"] .badge');
  assert.equal(await page.getAttribute('#stations [data-go="activity"]', 'aria-label'), 'Activity, station 4 of 5, 3 waiting for you');
  assert.equal(await page.textContent('#stations [data-view="activity"] .badge'), '3');

  await page.click('#stations [data-go="activity"]');
  await page.waitForSelector('#view [data-section="needs"]');
  const activity = await page.evaluate(() => ({
    banner: document.querySelector('#view .banner').innerText,
    halted: document.querySelector('#view .banner').dataset.halted,
    needs: document.querySelector('#view [data-section="needs"]').innerText,
    rows: document.querySelectorAll('#view [data-section="needs"] li').length,
    buttons: [...document.querySelectorAll('#view button')].map((b) => b.textContent),
  }));
  assert.equal(activity.halted, 'true');
  assert.match(activity.banner, /^Paused\s+Everything is paused\.$/i);
  assert.match(activity.needs, /^Needs you · 3\n/i);
  assert.equal(activity.rows, 3);
  for (const said of ['Stopped by write_scope', '1h', '5m', 'Move 40 notes into Archive', 'Stopped by move_scope', COMMON.needsYouRuleNone, COMMON.needsYouSilence, 'kelvra approve']) {
    assert.ok(activity.needs.includes(said), `${said} in ${activity.needs}`);
  }
  assert.ok(!activity.needs.includes('Already answered'));
  assert.deepEqual(activity.buttons, ['Reload'], 'nothing here answers an approval');
  await assertAccessible(page, 'activity, light');

  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-pane="governance"]');
  await page.waitForSelector('#view .banner[data-state="halted"]');
  let seen = await governance(page);
  assert.equal(seen.halted, 'true');
  assert.match(seen.banner, /^Kill switch\n/i);
  for (const said of ['Halted. Nothing new will spawn.', `${haltPath()} exists`, `The file says: ${REASON}`, `Delete ${haltPath()} to resume.`]) {
    assert.ok(seen.banner.includes(said), `${said} in ${seen.banner}`);
  }
  for (const said of [
    '9 of 12 in the last 5 minutes',
    'The breaker tripped inside this window',
    'scheduler:alpha 3 of 6 allowed from one origin',
    '5.00 USD left of 5.00 USD',
    '10 entries read, newest first',
    'spawn_storm refused a fresh session past 12 in 5 minutes',
    'alpha from scheduler:alpha at cron',
    `2 lines in the ledger could not be read and were skipped. The file is still on the machine at ${ledgerPath()}.`,
  ]) {
    assert.ok(seen.view.includes(said), `${said} in ${seen.view}`);
  }
  assert.ok(!seen.view.includes('delta'), 'the record written onto a torn line is not guessed at');
  assert.deepEqual(seen.buttons, ['Reload', 'Back to Settings'], 'no control here changes governance');
  assert.equal(seen.condition, COMMON.paused);
  await assertAccessible(page, 'governance, halted, light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await assertAccessible(page, 'governance, halted, dark');
  await page.setViewportSize(PHONE);
  await assertAccessible(page, 'governance, halted, 390 px');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'nothing runs off a phone screen');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'light' });

  assert.equal((await runEngineCommand(['resume'], fx.env)).code, 0);
  await reloadGovernance(page, 'running');
  seen = await governance(page);
  assert.match(seen.banner, /^Kill switch · not engaged\nRunning\.\n/i);
  assert.ok(seen.banner.includes(`The kill switch is a file, and it is not there. Creating ${haltPath()}`), seen.banner);
  assert.equal(seen.condition, '', 'the rail no longer says paused');

  // A directory where the switch file should be cannot be read, even by root:
  // the switch fails closed, and the page says how to fix it, not to delete it.
  await mkdir(haltPath());
  t.after(() => rm(haltPath(), { recursive: true, force: true }));
  await reloadGovernance(page, 'unreadable');
  seen = await governance(page);
  assert.equal(seen.halted, 'true');
  for (const said of ['Halted, because the kill switch could not be read.', 'The halt file could not be read', `Kelvra fails closed: a switch it cannot read counts as ON, so nothing new will spawn until ${haltPath()} can be read or removed.`, `Fix the permissions on ${haltPath()}, or delete it, to resume.`]) {
    assert.ok(seen.banner.includes(said), `${said} in ${seen.banner}`);
  }
  assert.ok(!seen.banner.includes(`Delete ${haltPath()} to resume.`));
  assert.equal(seen.condition, COMMON.paused);
  await page.emulateMedia({ colorScheme: 'dark' });
  await assertAccessible(page, 'governance, unreadable, dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await rm(haltPath(), { recursive: true });

  // An inbox the hub cannot read is refused in the hub's own words, and the count goes.
  await writeFile(approvalsPath(), '{"approvals": [');
  await page.click('#stations [data-go="activity"]');
  await page.click('#view [data-activity-reload]');
  await page.waitForSelector('#view .notice');
  const refused = await page.evaluate(() => ({
    notice: document.querySelector('#view .notice').innerText,
    banner: document.querySelector('#view .banner').innerText,
    needs: document.querySelector('#view [data-section="needs"]').innerText,
    badge: document.querySelectorAll('#stations .badge').length,
  }));
  assert.match(refused.notice, /^Refused\s+The approvals file .*approvals\.json is not valid JSON, so nothing waiting can be shown\.$/i);
  assert.match(refused.needs, new RegExp(`^Needs you\\s+${COMMON.needsYouBlank}`, 'i'));
  // The last reading found the switch unreadable, so the machine still counts as paused.
  assert.match(refused.banner, /^Paused\s+Everything is paused\.$/i);
  assert.equal(refused.badge, 0);
  await page.setViewportSize(PHONE);
  await assertAccessible(page, 'activity, refused, 390 px');
  assert.deepEqual(errors, []);
});
