// Home with a 10,000-note vault in Chromium: the time from a keystroke in the
// vault's search box to the next painted frame, measured in the page (the
// keydown's time stamp to a task queued from the first animation frame after
// the repaint, which runs once that frame's style, layout and paint are done).
//
// Ours: the pane's own repaint, which draws the first 160 matching rows with
// the keystroke and appends the rest in slices after the frame, each block of
// 40 rows under content-visibility: auto.
// Reference: the plain wholesale repaint of every matching row at once, with
// content-visibility switched off, on the same page, data and keystrokes.
// Run: node bench/home-search.mjs
import { launchBrowser } from '../tests/support/browser.mjs';
import { makeVault, startEngine } from '../tests/support/engine.mjs';
import { median, percentile } from './figures.mjs';

const NOTES = 10_000;
const FOLDERS = 100;
const WORDS = Object.freeze(['plan', 'meeting', 'journal', 'recipe', 'idea', 'reading', 'trip', 'draft']);
// Typed one character at a time, then erased: queries matching every note
// ("note"), a tenth of them ("folder-4"), a few, and none.
const QUERIES = Object.freeze(['note', 'folder-4', 'meeting 12', 'zzz']);
const ROUNDS = 2;
const PAUSE_MS = 250;

function generatedFiles() {
  const files = {};
  for (let i = 0; i < NOTES; i += 1) {
    files[`folder-${i % FOLDERS}/note ${i} ${WORDS[i % WORDS.length]}.md`] = `# Note ${i}\n\nA line.\n`;
  }
  return files;
}

// Installed once: every keystroke's time stamp, and `markFrame`, which records
// the time to the frame after whichever repaint answered it.
function installProbe() {
  window.searchFrames = [];
  let typedAt = null;
  window.markFrame = () => {
    if (typedAt === null) return;
    const start = typedAt;
    typedAt = null;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.searchFrames.push(performance.now() - start);
      channel.port2.postMessage(null);
    });
  };
  document.addEventListener('keydown', (event) => {
    if (event.target.id === 'vaultQuery') typedAt = event.timeStamp;
  }, true);
  // Runs in the same input task as the pane's repaint (the pane listens on the
  // document too), so the first animation frame it waits for follows that repaint.
  document.addEventListener('input', (event) => {
    if (event.target.id === 'vaultQuery') window.markFrame();
  });
}

// The reference repaint: takes the input event before the pane's own listener
// and redraws every matching row at once, with nothing skipped by the browser.
async function installReference() {
  const { groupNotes } = await import('/lib/vault-view.mjs');
  const token = document.querySelector('meta[name="kelvra-token"]').content;
  const { notes } = await (await fetch('/api/notes', { headers: { 'X-Kelvra-Token': token } })).json();
  const list = notes.map((n) => ({ path: n.path, mtimeMs: n.mtimeMs, size: n.bytes }));
  const style = document.createElement('style');
  style.nonce = document.querySelector('style').nonce;
  style.textContent = '.ledger > .notes { content-visibility: visible !important; }';
  document.head.append(style);
  const esc = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  document.addEventListener('input', (event) => {
    if (event.target.id !== 'vaultQuery') return;
    event.stopImmediatePropagation();
    const groups = groupNotes(list, { query: event.target.value, now: Date.now() });
    const html = groups.map((g) => `<h3 class="label">${esc(g.label)}</h3><ul class="notes">${g.notes.map((n) => `<li><button type="button" data-note="${esc(n.path)}"><span class="rowtitle">${esc(n.title)}</span><span class="stamp">${esc(n.stamp)}</span></button></li>`).join('')}</ul>`).join('');
    document.querySelector('[data-vault-index]').outerHTML = `<div class="ledger" data-vault-index>${html}</div>`;
    window.markFrame();
  }, true);
}

async function typeQueries(page) {
  await page.evaluate(() => { window.searchFrames = []; });
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const query of QUERIES) {
      for (const ch of query) {
        await page.keyboard.type(ch);
        await page.waitForTimeout(PAUSE_MS);
      }
      for (let i = 0; i < query.length; i += 1) {
        await page.keyboard.press('Backspace');
        await page.waitForTimeout(PAUSE_MS);
      }
    }
  }
  return page.evaluate(() => window.searchFrames);
}

// How long after a keystroke matching every note the last of them is in the list.
async function fillTime(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const box = document.getElementById('vaultQuery');
    const start = performance.now();
    box.value = 'n';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    const check = () => {
      if (document.querySelectorAll('[data-vault-index] [data-note]').length >= 10_000) {
        requestAnimationFrame(() => resolve(performance.now() - start));
      } else {
        setTimeout(check, 5);
      }
    };
    check();
  }));
}

const vault = makeVault(generatedFiles());
const engine = await startEngine({ vault: vault.dir });
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(installProbe);
  await page.goto(engine.url);
  await page.waitForFunction((n) => document.querySelectorAll('[data-vault-index] [data-note]').length >= n, NOTES, { timeout: 60_000 });
  await page.click('#vaultQuery');

  const ours = await typeQueries(page);
  const filled = [];
  for (let i = 0; i < 5; i += 1) {
    await page.fill('#vaultQuery', '');
    await page.waitForTimeout(PAUSE_MS * 2);
    filled.push(await fillTime(page));
  }
  await page.fill('#vaultQuery', '');
  await page.waitForTimeout(PAUSE_MS * 2);

  await page.evaluate(installReference);
  const reference = await typeQueries(page);

  const ourMedian = median(ours);
  const refMedian = median(reference);
  console.log(`Home search over ${NOTES} notes, keystroke to painted frame (${ours.length} keystrokes each):`);
  console.log(`  ours       median ${ourMedian.toFixed(1)} ms   p90 ${percentile(ours, 0.9).toFixed(1)} ms   max ${Math.max(...ours).toFixed(1)} ms`);
  console.log(`  reference  median ${refMedian.toFixed(1)} ms   p90 ${percentile(reference, 0.9).toFixed(1)} ms   max ${Math.max(...reference).toFixed(1)} ms   (every row drawn at once, no content-visibility)`);
  console.log(`  ratio      ${(refMedian / ourMedian).toFixed(1)}x faster (median), ${(percentile(reference, 0.9) / percentile(ours, 0.9)).toFixed(1)}x (p90)`);
  console.log(`  all ${NOTES} rows in the list after a match-all keystroke: median ${median(filled).toFixed(0)} ms`);
  console.log(`  target: keystroke to frame <= 100 ms: ${percentile(ours, 0.9) <= 100 ? 'met' : 'missed'} at p90`);
} finally {
  await browser.close();
  await engine.stop();
  vault.cleanup();
}
