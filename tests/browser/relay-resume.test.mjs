// The relay restarted under a paired page, in Chromium against the stand-in and
// the engine's hub: with its store kept (redis), the page's reconnect resumes
// from its cursor and the frames it missed arrive once and in order; brought
// back on memory alone, the relay answers the resume with a gap and the
// question in flight fails with the continuity sentence.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { respond } from '../../engine/lib/hub/local-responder.mjs';
import { HUB_READY } from '../support/hub.mjs';
import { READY_TEXT, subtitleIs, useRelayHub } from '../support/relay-page.mjs';
import { seriousViolations } from './client-pages.mjs';

const FILES = {
  'Apples.md': '# Apples\n\nApples grow in the orchard by the river.\n',
  'Pears.md': '# Pears\n\nPears ripen in October.\n',
};
const NOTES = Object.entries(FILES).map(([path, content]) => ({ path, content }));
const DROPPED_TEXT = 'The connection dropped. Reconnecting when you send.';
const LINK_DROPPED = 'The connection to your hub dropped.';
const CONTINUITY = 'Your hub reconnected and the conversation lost continuity. Ask again.';
// Slow enough that the relay goes down between two fragments of one answer.
const PACE_MS = 400;

const fx = useRelayHub(FILES, { redis: true, hubVars: { KELVRA_HUB_FRAGMENT_PACE_MS: String(PACE_MS) } });

// What a page reads from its machine on arriving: the list, governance, the approvals.
const MACHINE_READS = 3;

// Paired, READY, the notes listed, the machine's reads answered, and every frame
// each of the page's sockets receives recorded, socket by socket.
async function pairedPage(t) {
  const opened = await fx.openPairing(t);
  const sockets = [];
  let readsAnswered;
  const machineRead = new Promise((resolve) => { readsAnswered = resolve; });
  opened.page.on('websocket', (ws) => {
    const socket = { url: new URL(ws.url()), frames: [] };
    sockets.push(socket);
    ws.on('framereceived', ({ payload }) => {
      socket.frames.push(JSON.parse(payload));
      if (dataFrames(socket).length >= MACHINE_READS) readsAnswered();
    });
  });
  await fx.typePairing(opened.page, await fx.pair());
  await subtitleIs(opened.page, READY_TEXT);
  await opened.page.waitForSelector('#homeNotes [data-note="Apples.md"]');
  await machineRead;
  return { ...opened, sockets };
}

const dataFrames = (socket, from = 0) => socket.frames.slice(from).filter((f) => f.type === 'data');
// One data frame per fragment, and the reply.
const framesOfAnswer = (question) => respond({ question, notes: NOTES }).fragments.length + 1;

async function ask(page, text) {
  await page.fill('#msgBox', text);
  await page.press('#msgBox', 'Enter');
}

const notSent = (page) => page.$eval('#transcript .notice p', (p) => p.textContent);
const answers = (page) => page.$$eval('#transcript .turn[data-role="assistant"]:not([data-pending])', (rows) => rows.length);

// The relay restarted; resolves once the hub is back on it.
async function restartRelay(options) {
  const mark = fx.hub.output().stdout.length;
  await fx.restartRelay(options);
  await fx.hub.waitForOutput(HUB_READY, { from: mark });
}

test('the relay restarted with its store: the reconnect resumes from the cursor, and what the page missed arrives once and in order', async (t) => {
  const { page, errors, sockets } = await pairedPage(t);
  const [first] = sockets;
  const Q1 = 'Where do the apples grow?';
  const Q2 = 'When do pears ripen?';

  const before = first.frames.length;
  await ask(page, Q1);
  await page.waitForSelector('#transcript [data-pending][data-streaming="true"]');
  const answered = fx.hub.output().stderr.length;
  await restartRelay();
  // The turn in flight ended when the socket went, with no half answer.
  await subtitleIs(page, DROPPED_TEXT);
  assert.equal(await notSent(page), LINK_DROPPED);
  assert.equal(await answers(page), 0);
  // The hub finished its answer into the restarted relay while the page was away.
  await fx.hub.waitForOutput(/hub: answered chat from web-/, { from: answered, stream: 'stderr' });

  // Sending is what reconnects a dropped link.
  assert.equal(await page.isDisabled('#msgBox'), false);
  await ask(page, Q2);
  await page.waitForFunction(() => document.querySelectorAll('#transcript .turn[data-role="assistant"]:not([data-pending])').length === 1);
  assert.match(await page.textContent('#transcript .turn[data-role="assistant"]'), /Pears\.md: "Pears ripen in October\."/);
  await subtitleIs(page, READY_TEXT);

  assert.equal(sockets.length, 2);
  const [, second] = sockets;
  const heard = dataFrames(first).map((f) => f.id);
  assert.equal(second.url.searchParams.get('lastEventId'), String(Math.max(...heard)), 'the reconnect carries the cursor');
  const resumed = dataFrames(second).map((f) => f.id);
  const all = [...heard, ...resumed];
  assert.deepEqual(all, [...all].sort((a, b) => a - b), 'in order');
  assert.equal(new Set(all).size, all.length, 'once');
  const missed = framesOfAnswer(Q1) - dataFrames(first, before).length;
  assert.ok(missed > 0);
  assert.equal(resumed.length, missed + framesOfAnswer(Q2), 'the rest of the first answer, then the second');
  assert.deepEqual(await seriousViolations(page), []);
  assert.deepEqual(errors, []);
});

test('the relay back without its store: the resume hears a gap, the question in flight fails with the continuity sentence, the next is answered', async (t) => {
  const { page, errors, sockets } = await pairedPage(t);
  await restartRelay({ redis: false });
  await subtitleIs(page, DROPPED_TEXT);

  await ask(page, 'Where do the apples grow?');
  await page.waitForSelector('#transcript .notice');
  assert.equal(await notSent(page), CONTINUITY);
  assert.equal(await answers(page), 0);
  const [first, second] = sockets;
  assert.equal(second.url.searchParams.get('lastEventId'), String(Math.max(...dataFrames(first).map((f) => f.id))));
  assert.ok(second.frames.some((f) => f.type === 'gap'), 'the relay said it lost frames');

  await ask(page, 'Where do the apples grow?');
  await page.waitForFunction(() => document.querySelectorAll('#transcript .turn[data-role="assistant"]:not([data-pending])').length === 1);
  assert.equal(await page.locator('#transcript .notice').count(), 0);
  assert.deepEqual(errors, []);
});
