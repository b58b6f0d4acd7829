// The conversation on the engine's own page, as the desktop window shows it:
// the local session asks the engine that served the page, which answers as the
// user's hub on this machine; the engine gone is said, not hung on.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';

const fx = {};

before(async () => {
  fx.vault = makeVault({ 'Harbour.md': '# Harbour\nThe harbour meeting is on Tuesday.\n' });
  fx.stateDir = mkdtempSync(join(tmpdir(), 'kelvra-state-'));
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  fx.vault?.cleanup();
  rmSync(fx.stateDir, { recursive: true, force: true });
});

async function enginePage(t) {
  const engine = await startEngine({ vault: fx.vault.dir, env: { KELVRA_STATE_DIR: fx.stateDir } });
  t.after(() => engine.stop());
  const opened = await openPage(t, fx.browser, { url: `${engine.url}?shell=desktop&local=1&t=${engine.token}`, waitFor: '#msgBox' });
  return { engine, ...opened };
}

test('on the engine page the composer answers, attributed to the hub on this machine', async (t) => {
  const { page, errors } = await enginePage(t);
  await page.waitForFunction(() => document.getElementById('shell').dataset.cut !== 'true');
  assert.equal(await page.isDisabled('#sendBtn'), false);
  await page.fill('#msgBox', 'When is the harbour meeting?');
  await page.press('#msgBox', 'Enter');
  await page.waitForSelector('#transcript .turn[data-role="assistant"]:not([data-pending])');
  const answer = await page.$eval('#transcript .turn[data-role="assistant"]', (row) => ({
    label: row.querySelector('.label').textContent,
    text: row.textContent,
  }));
  assert.equal(answer.label, 'Your hub · kelvra-local-responder');
  assert.match(answer.text, /Harbour\.md: "The harbour meeting is on Tuesday\."/);
  assert.deepEqual(await seriousViolations(page), []);
  assert.deepEqual(errors, []);
});

test('the engine gone ends the turn with a sentence and no half answer', async (t) => {
  const { page, engine } = await enginePage(t);
  await page.fill('#msgBox', 'Still there?');
  await engine.stop();
  await page.press('#msgBox', 'Enter');
  await page.waitForSelector('#transcript .notice');
  const shown = await page.evaluate(() => ({
    label: document.querySelector('#transcript .notice .label').textContent,
    message: document.querySelector('#transcript .notice p').textContent,
    answers: document.querySelectorAll('#transcript .turn[data-role="assistant"]').length,
    questions: document.querySelectorAll('#transcript .turn[data-role="user"]').length,
  }));
  assert.deepEqual(shown, {
    label: 'Not sent',
    message: 'Kelvra’s engine on this machine stopped answering before the answer was finished.',
    answers: 0,
    questions: 1,
  });
  assert.deepEqual(await seriousViolations(page), []);
});
