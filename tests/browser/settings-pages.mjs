// What the Settings browser tests read off the station: every row as drawn, the
// machine-only rows checked against the surface, and axe in light, dark and at 390 px.
import assert from 'node:assert/strict';
import { DESKTOP, PHONE } from '../support/pages.mjs';
import { saveScreenshot, seriousViolations } from './client-pages.mjs';

const NEXT_STEP = 'Run this on the machine Kelvra runs on';
const MACHINE_ONLY = 'This one can only be done on the machine Kelvra runs on. That is the same rule as the pause switch, and for the same reason.';
const KEYCHAIN = "A key is stored in the machine's keychain, and a browser has no keychain to put one in.";

// The rows a browser or phone cannot act on: their reason and the line to run.
const NEEDS_THE_MACHINE = {
  'models.addkey': [KEYCHAIN, 'kelvra connect'],
  'notes.import': [MACHINE_ONLY, 'kelvra import'],
  'spending.cap': [MACHINE_ONLY, 'kelvra spendcap 50'],
  'spending.pause': [MACHINE_ONLY, 'kelvra halt'],
  'spending.resume': [MACHINE_ONLY, 'kelvra resume'],
  'notifications.channels': [MACHINE_ONLY, 'kelvra channel'],
};

const KEYS = [
  'account.meter', 'models.connected', 'models.addkey', 'models.local', 'notes.where', 'notes.import', 'notes.search',
  'appearance.theme', 'spending.cap', 'spending.pause', 'spending.resume', 'devices.connect', 'devices.forget',
  'notifications.channels', 'privacy.log', 'privacy.approvals', 'help.tour', 'help.commands', 'about.version', 'signout.signout',
];

// Each row as drawn: whether it works here, what stands beside its label, its
// sentence, and the next step with the command its Copy button carries.
export function readRows(page) {
  return page.$$eval('#view .setrow[data-key]', (rows) => rows.map((row) => ({
    key: row.dataset.key,
    available: row.dataset.available === 'true',
    shown: row.children[1].textContent,
    sentence: row.querySelector(':scope > p').textContent,
    next: row.querySelector('.nextstep > p')?.textContent ?? null,
    copy: row.querySelector('[data-copy-cmd]')?.getAttribute('data-copy-cmd') ?? null,
  })));
}

export const byKey = (rows) => Object.fromEntries(rows.map((r) => [r.key, r]));

export function assertMachineRows(rows, { onTheMachine }) {
  assert.deepEqual(rows.map((r) => r.key), KEYS);
  for (const row of rows) {
    const needs = NEEDS_THE_MACHINE[row.key];
    if (!needs || onTheMachine) {
      assert.equal(row.available, true, row.key);
      assert.equal(row.next, null, `${row.key} asks to be run elsewhere`);
      continue;
    }
    assert.deepEqual([row.available, row.sentence, row.next, row.copy], [false, needs[0], NEXT_STEP, needs[1]], row.key);
  }
}

// Light and dark on a desktop, then light on a phone, with axe on each.
export async function assertAccessibleEverywhere(page, name) {
  for (const [scheme, viewport] of [['light', DESKTOP], ['dark', DESKTOP], ['light', PHONE]]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize(viewport);
    // A colour change eases in; axe reads the colours it settles on.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    await saveScreenshot(page, `settings-${name}-${scheme}-${viewport.width}`);
    assert.deepEqual(await seriousViolations(page), [], `${name}, ${scheme}, ${viewport.width} px`);
  }
  await page.setViewportSize(DESKTOP);
}

export async function openSettings(page) {
  await page.click('#stations [data-go="settings"]');
  await page.waitForSelector('#view .setrow[data-key]');
}
