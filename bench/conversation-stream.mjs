// The conversation on the engine's page in Chromium with a 200-turn
// transcript of long answers holding code blocks: the time from a streamed
// fragment arriving to the next painted frame, and from a keystroke in the
// composer to the next painted frame (median / p90), measured in the page (to
// a task queued from the first animation frame after the change).
//
// Ours: a fragment rewrites only the pending row's text.
// Reference: the wholesale repaint, every rendered answer redrawn per
// fragment, on the same page, transcript and fragments.
// Run: node bench/conversation-stream.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../tests/support/browser.mjs';
import { makeVault, startEngine } from '../tests/support/engine.mjs';
import { median, percentile } from './figures.mjs';

const TURNS = 200;
const FRAGMENTS = 60;
const KEYS = 40;
const PAUSE_MS = 60;

const ANSWER = `Here is how that works, step by step.\n\n\`\`\`js\n${'const value = compute(input, { retries: 3 });\nif (!value.ok) throw new Error(value.error);\n'.repeat(8)}\`\`\`\n\n${'Each line above does one thing, and the comments say why. '.repeat(10)}`;

// The engine's conversation route, answered in the page: a long reply at once
// while the transcript is filled, then a stream the bench feeds by hand.
function installFeed(answer) {
  const realFetch = window.fetch.bind(window);
  window.benchFrames = [];
  window.feed = null;
  const line = (obj) => new TextEncoder().encode(`${JSON.stringify(obj)}\n`);
  window.fetch = (url, init) => {
    if (!String(url).endsWith('/api/chat')) return realFetch(url, init);
    if (!window.streaming) return Promise.resolve(new Response(new Blob([line({ text: answer, model: 'bench' })])));
    const body = new ReadableStream({ start(controller) { window.feed = controller; } });
    return Promise.resolve(new Response(body));
  };
  window.markFrame = (start) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => window.benchFrames.push(performance.now() - start);
    channel.port2.postMessage(null);
  });
  window.pushFragment = (text) => {
    const start = performance.now();
    window.feed.enqueue(line({ delta: text }));
    // The page reads the fragment in a microtask after the chunk lands; the
    // frame after that read is the one that shows it.
    setTimeout(() => window.markFrame(start), 0);
  };
  document.addEventListener('keydown', (event) => {
    if (event.target.id === 'msgBox' && event.key !== 'Enter') window.markFrame(event.timeStamp);
  }, true);
}

// The reference: after the page's own paint, redraw every row of the transcript.
function installWholesale() {
  const list = document.getElementById('transcript');
  const observer = new MutationObserver(() => {
    observer.disconnect();
    list.innerHTML = list.innerHTML;
    observer.observe(list, { characterData: true, childList: true, subtree: true });
  });
  observer.observe(list, { characterData: true, childList: true, subtree: true });
}

async function fillTranscript(page) {
  for (let i = 0; i < TURNS / 2; i += 1) {
    await page.fill('#msgBox', `Question ${i}: how does the retry loop work?`);
    await page.press('#msgBox', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('#transcript .turn[data-role="assistant"]').length === n && !document.querySelector('[data-pending]'), i + 1);
  }
}

async function measure(page, wholesale) {
  if (wholesale) await page.evaluate(installWholesale);
  await page.evaluate(() => { window.streaming = true; window.benchFrames = []; });
  await page.fill('#msgBox', 'One more question');
  await page.press('#msgBox', 'Enter');
  await page.waitForFunction(() => window.feed);
  for (let i = 0; i < FRAGMENTS; i += 1) {
    await page.evaluate((n) => window.pushFragment(`fragment ${n} of a long answer `), i);
    await page.waitForTimeout(PAUSE_MS);
  }
  const fragments = await page.evaluate(() => window.benchFrames.splice(0));
  await page.evaluate(() => { window.feed.enqueue(new TextEncoder().encode(`${JSON.stringify({ text: 'done', model: 'bench' })}\n`)); window.feed.close(); });
  await page.waitForFunction(() => !document.querySelector('[data-pending]'));
  await page.focus('#msgBox');
  for (let i = 0; i < KEYS; i += 1) {
    await page.keyboard.type('a');
    await page.waitForTimeout(PAUSE_MS);
  }
  const keys = await page.evaluate(() => window.benchFrames.splice(0));
  return { fragments, keys };
}

async function run(browser, engine, wholesale) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${engine.url}?shell=desktop&local=1&t=${engine.token}`);
  await page.waitForSelector('#msgBox');
  await page.evaluate(installFeed, ANSWER);
  await fillTranscript(page);
  const figures = await measure(page, wholesale);
  await context.close();
  return figures;
}

const vault = makeVault({ 'Note.md': '# Note\n' });
// The questions go to the spawn ledger of a state folder of the bench's own.
const stateDir = mkdtempSync(join(tmpdir(), 'kelvra-bench-state-'));
const engine = await startEngine({ vault: vault.dir, env: { KELVRA_STATE_DIR: stateDir } });
const browser = await launchBrowser();
try {
  const ours = await run(browser, engine, false);
  const reference = await run(browser, engine, true);
  const show = (label, values) => console.log(`${label}: median ${median(values).toFixed(1)} ms, p90 ${percentile(values, 0.9).toFixed(1)} ms (${values.length} samples)`);
  show('fragment → frame, ours', ours.fragments);
  show('fragment → frame, wholesale repaint', reference.fragments);
  show('keystroke → frame, ours', ours.keys);
  show('keystroke → frame, wholesale repaint', reference.keys);
} finally {
  await browser.close();
  await engine.stop();
  vault.cleanup();
  rmSync(stateDir, { recursive: true, force: true });
}
