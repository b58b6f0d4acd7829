// The conversation over the relay, in Chromium against the stand-in and the
// engine's hub, whose stream is paced so its middle can be seen: fragments fill
// the pending turn as they arrive, the reply closes it under "Your hub", the cap
// line reads the account's meter, and a hub stopped half way ends the turn with
// a sentence and no half answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { RESPONDER_INTRO, respond } from '../../engine/lib/hub/local-responder.mjs';
import { subtitleIs, useRelayHub } from '../support/relay-page.mjs';
import { seriousViolations } from './client-pages.mjs';

const FILES = {
  'Apples.md': '# Apples\n\nApples grow in the orchard by the river.\n',
  'Pears.md': '# Pears\n\nPears ripen in October.\n',
};
// Slow enough that each fragment is painted on its own.
const PACE_MS = 400;
// The hub's 45-second deadline, with room to spare.
const HUB_DEADLINE_WAIT_MS = 60_000;
const WAITING = 'You are on the relay; your hub is not. Open Kelvra on the machine that holds your vault.';
const ENDED = ['Your hub is on the relay but did not answer in time.', 'The connection to your hub dropped.'];

const fx = useRelayHub(FILES, { hubVars: { KELVRA_HUB_FRAGMENT_PACE_MS: String(PACE_MS) } });

const QUESTION = 'Where do the apples grow?';
const ANSWER = respond({ question: QUESTION, notes: Object.entries(FILES).map(([path, content]) => ({ path, content })) }).text;

// Every text the pending turn shows, in order, recorded in the page as it is painted.
async function recordStream(page) {
  await page.evaluate(() => {
    window.streamed = [];
    new MutationObserver(() => {
      const row = document.querySelector('#transcript [data-pending] .streamed');
      if (row && row.textContent !== '' && window.streamed.at(-1) !== row.textContent) window.streamed.push(row.textContent);
    }).observe(document.getElementById('transcript'), { childList: true, characterData: true, subtree: true });
  });
}

async function ask(page, text) {
  await page.fill('#msgBox', text);
  await page.press('#msgBox', 'Enter');
}

const assistantTurns = (page) => page.$$eval('#transcript .turn[data-role="assistant"]:not([data-pending])', (rows) => rows.map((row) => ({
  label: row.querySelector('.label').textContent,
  text: row.textContent.slice(row.querySelector('.label').textContent.length),
})));

test('a question streams into its turn, the reply closes it under "Your hub"; the hub stopped mid-answer leaves no half answer', async (t) => {
  const { page, errors } = await fx.pairThroughForm(t);
  await page.waitForSelector('#msgBox:not([disabled])');
  await page.waitForFunction(() => /^\d+\.\d\d USD left of your cap$/.test(document.getElementById('capLine').textContent));
  await recordStream(page);

  await ask(page, QUESTION);
  await page.waitForSelector('#transcript [data-pending][data-streaming="true"]');
  assert.equal(await page.textContent('#sendBtn'), 'Thinking');
  await page.waitForSelector('#transcript .turn[data-role="assistant"]:not([data-pending])');

  const streamed = await page.evaluate(() => window.streamed);
  assert.ok(streamed.some((s) => s.length < ANSWER.length), `the turn showed part of the answer first: ${JSON.stringify(streamed)}`);
  for (const s of streamed) assert.ok(ANSWER.startsWith(s), `every painted state is a prefix of the answer: ${JSON.stringify(s)}`);
  assert.deepEqual(await assistantTurns(page), [{ label: 'Your hub · kelvra-local-responder', text: ANSWER }]);
  assert.match(ANSWER, /Apples\.md: "Apples grow in the orchard by the river\."/);
  assert.equal(await page.locator('#transcript [data-pending]').count(), 0);
  assert.equal(await page.textContent('#sendBtn'), 'Send');
  assert.deepEqual(await seriousViolations(page), []);

  await ask(page, 'And the pears?');
  // The intro is the first fragment; the hub goes before the rest.
  await page.waitForFunction((intro) => document.querySelector('#transcript [data-pending] .streamed')?.textContent.startsWith(intro), RESPONDER_INTRO);
  await fx.stopHub();
  t.after(() => fx.startHub());
  await subtitleIs(page, WAITING);
  // The turn waits for its deadline with what it was given so far.
  assert.equal(await page.locator('#transcript [data-pending][data-streaming="true"]').count(), 1);
  assert.deepEqual(await seriousViolations(page), []);
  await page.waitForSelector('#transcript .notice', { timeout: HUB_DEADLINE_WAIT_MS });
  const said = await page.$eval('#transcript .notice', (n) => ({ label: n.querySelector('.label').textContent, message: n.querySelector('p').textContent }));
  assert.equal(said.label, 'Not sent');
  assert.ok(ENDED.includes(said.message), said.message);
  assert.equal((await assistantTurns(page)).length, 1, 'no half answer is kept');
  assert.equal(await page.locator('#transcript [data-pending]').count(), 0);
  assert.deepEqual(await page.$$eval('#transcript .turn[data-role="user"]', (rows) => rows.map((r) => r.textContent)), [`You${QUESTION}`, 'YouAnd the pears?']);
  assert.deepEqual(await seriousViolations(page), []);
  assert.deepEqual(errors, []);
});
