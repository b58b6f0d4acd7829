// A paired browser behind a relay of the test's own that misbehaves, in
// Chromium against the engine's hub: one that puts its own key in place of the
// browser's (and reads everything it forwards), and one that alters a sealed
// frame of an answer on its way to the page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { HOSTED_CONNECT_SRC } from '../../engine/lib/web-assets.mjs';
import { respond } from '../../engine/lib/hub/local-responder.mjs';
import { launchBrowser } from '../support/browser.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { startHostileRelay } from '../support/hostile-relay.mjs';
import { pairCommand, startHubBehind } from '../support/hub.mjs';
import { openPage } from '../support/pages.mjs';
import { READY_TEXT, subtitleIs } from '../support/relay-page.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { seriousViolations } from './client-pages.mjs';

const SECRET_LINE = 'The safe combination is 31-4-15.';
const FILES = { 'Safe.md': `# Safe\n\n${SECRET_LINE}\n` };
const SECRET = /combination is|31-4-15|Safe\.md/;
const QUESTION = 'What is the safe combination?';

const fx = {};

before(async () => {
  fx.server = await startStaticServer({ connectSrc: [...HOSTED_CONNECT_SRC, 'ws://127.0.0.1:*', 'http://127.0.0.1:*'] });
  // The cap line's meter comes from a real API; the hostile relays only carry frames.
  fx.api = await startHostedApi({ allowOrigins: [new URL(fx.server.url).origin] });
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  await fx.api?.close();
  await fx.server?.close();
});

// A hostile relay with the hub behind it, for one case.
async function hostileWorld(t, mode) {
  const relay = await startHostileRelay({ mode });
  const behind = await startHubBehind(relay.url, FILES);
  t.after(async () => {
    await behind.stop();
    await relay.close();
  });
  return { relay, behind };
}

// This browser paired through the form with what `kelvra hub pair` printed, over `relay`.
async function pairedPage(t, { relay, behind }) {
  const opened = await openPage(t, fx.browser, { url: fx.server.url, waitFor: '#view [data-pair]' });
  const { page } = opened;
  const printed = await pairCommand(behind.env);
  await page.click('#view [data-pair]');
  await page.fill('#accountId', printed.accountId);
  await page.fill('#code', printed.code);
  await page.fill('#token', printed.token);
  await page.click('#pairForm summary');
  await page.fill('#relayBase', relay.url);
  await page.fill('#apiBase', fx.api.base);
  await page.click('#pairForm button[type="submit"]');
  await subtitleIs(page, READY_TEXT);
  return opened;
}

async function ask(page, text) {
  await page.fill('#msgBox', text);
  await page.press('#msgBox', 'Enter');
}

test('a relay that swaps in its own key: the hub refuses this browser, and no note content crosses', async (t) => {
  const world = await hostileWorld(t, 'swap');
  const { page, errors } = await pairedPage(t, world);
  await page.waitForSelector('#homeNotes .notice');
  assert.match(await page.textContent('#homeNotes .notice'), /Not paired/);
  assert.equal(await page.locator('#homeNotes [data-note]').count(), 0);

  await ask(page, QUESTION);
  await page.waitForSelector('#transcript .notice');
  assert.equal(await page.textContent('#transcript .notice .label'), 'Not sent');
  assert.equal(await page.locator('#transcript .turn[data-role="assistant"]').count(), 0);

  const fromHub = world.relay.seen.filter((s) => s.from.startsWith('hub-'));
  assert.ok(fromHub.length >= 2, 'the relay read the hub\'s replies to the list and the question');
  assert.equal(JSON.parse(fromHub[0].plaintext).error.code, 'pairing-rejected');
  for (const { plaintext } of fromHub) {
    assert.equal(JSON.parse(plaintext).ok, false);
    assert.doesNotMatch(plaintext, SECRET);
  }
  assert.doesNotMatch(await page.content(), SECRET);
  assert.deepEqual(await seriousViolations(page), []);
  assert.deepEqual(errors, []);
});

test('a relay that alters a sealed fragment: the page drops it, nothing garbled shows, and the reply still closes the turn', async (t) => {
  const world = await hostileWorld(t, 'pass');
  // Every sealed frame is counted from the first. The page reads its machine
  // first (the list, governance, the approvals); the question goes once each of
  // those is answered, so the answer's frames are the next ones to the page, and
  // the relay alters the second of them.
  const { fragments, text } = respond({ question: QUESTION, notes: [{ path: 'Safe.md', content: FILES['Safe.md'] }] });
  const traffic = { fromPage: 0, toPage: 0, tamperAt: null };
  let settled;
  const readsAnswered = new Promise((resolve) => { settled = resolve; });
  world.relay.tamper = ({ from, to }) => {
    if (from.startsWith('web-')) traffic.fromPage += 1;
    if (!to.startsWith('web-')) return false;
    traffic.toPage += 1;
    if (traffic.fromPage >= 3 && traffic.toPage === traffic.fromPage) settled();
    return traffic.toPage === traffic.tamperAt;
  };
  const { page, errors } = await pairedPage(t, world);
  await page.waitForSelector('#homeNotes [data-note="Safe.md"]');
  await page.evaluate(() => {
    window.streamed = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node.parentElement?.matches('[data-pending] .streamed')) window.streamed.push(node.textContent);
      }
    }).observe(document.getElementById('transcript'), { childList: true, subtree: true });
  });

  await readsAnswered;
  traffic.tamperAt = traffic.toPage + 2;
  await ask(page, QUESTION);
  await page.waitForSelector('#transcript .turn[data-role="assistant"]:not([data-pending])');

  assert.ok(traffic.toPage > traffic.tamperAt, 'the relay altered a frame in the middle of the answer');
  const allowed = [fragments[0], fragments[0] + fragments.slice(2).join('')];
  const streamed = await page.evaluate(() => window.streamed);
  assert.ok(streamed.length > 0);
  for (const s of streamed) assert.ok(allowed.includes(s), `only whole fragments that opened are shown: ${JSON.stringify(s)}`);
  const answer = await page.textContent('#transcript .turn[data-role="assistant"]');
  assert.equal(answer, `Your hub · kelvra-local-responder${text}`);
  assert.deepEqual(errors, []);
});
