// No note may make the renderer slow. Each hostile pattern below is rendered
// once as a 1 MB note, which must take less than 4 s of processor time. The
// bound is far from both sides: every rule is a forward scan, so 1 MB takes a
// fraction of a second, while a rule that rescans from each candidate position
// costs on the order of 10^11 steps at this size (minutes).
// A ratio of timings at two sizes was tried and rejected: garbage collection
// alone moves such a ratio by a factor of two, so it either flakes or is
// loose enough to let a quadratic rule through.
import test from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';

const KB = 1024;

const patterns = [
  { name: 'a run of "*"', unit: '*' },
  { name: '"*" openers without closers', unit: ' *a' },
  { name: '"**" openers', unit: '**a ' },
  { name: '"[[" without closing', unit: '[[' },
  { name: '"[[" with text and no closing', unit: '[[a|b' },
  { name: 'one "[[" and a long name', head: '[[', unit: 'a|b ' },
  { name: 'one "**" and no closing', head: '**', unit: 'a * ' },
  { name: 'a run of "`"', unit: '`' },
  { name: 'one "`" and no closing', head: '`', unit: 'a ' },
  { name: '"[" "](" runs', unit: '[](' },
  { name: 'link text without a target', unit: '[a](' },
  { name: 'refused targets that overlap', unit: '[](x:', tail: ')' },
  { name: 'a long line of "_"', unit: '_' },
  { name: '"_" openers after words', unit: 'a_ _a' },
  { name: 'a run of ">" markers', unit: '>' },
  { name: 'a run of "#"', unit: '#' },
  { name: 'digits that never end an item', unit: '1' },
  { name: 'whitespace before one word', unit: ' ', tail: 'x' },
  { name: 'fences opened and closed', unit: '```\n' },
  { name: 'one list item a line', unit: '- [x] *a* `b` [[c]]\n' },
  { name: 'quote lines', unit: '> > a\n' },
  { name: 'a paragraph of many short lines', unit: 'a _b_ **c**\n' },
  { name: 'code spans back to back', unit: 'a`' },
];

function note({ head = '', unit, tail = '' }, size) {
  return head + unit.repeat(Math.ceil(size / unit.length)) + tail;
}

const BOUND_MS = 4000;
// A rule that went quadratic would run for minutes inside one synchronous
// call, so each note renders in a worker that is stopped at this deadline.
// The bound is on processor time, which other work on the machine does not
// stretch the way it stretches the wall clock.
const DEADLINE_MS = 30_000;
const RENDERER = new URL('../../web/lib/markdown.mjs', import.meta.url).href;

const WORKER = `
  const { parentPort, workerData } = require('node:worker_threads');
  import(workerData.renderer).then(({ renderMarkdown }) => {
    const start = process.cpuUsage();
    const html = renderMarkdown(workerData.source, { resolveWikilink: () => null });
    const used = process.cpuUsage(start);
    parentPort.postMessage({ ms: (used.user + used.system) / 1000, length: html.length });
  });
`;

function renderInWorker(source) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER, { eval: true, workerData: { source, renderer: RENDERER } });
    const timer = setTimeout(() => {
      worker.terminate();
      resolve({ ms: Infinity, length: 0 });
    }, DEADLINE_MS);
    worker.once('message', (result) => {
      clearTimeout(timer);
      worker.terminate().then(() => resolve(result));
    });
    worker.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

for (const pattern of patterns) {
  test(`linear time: ${pattern.name}`, async (t) => {
    const { ms, length } = await renderInWorker(note(pattern, 1024 * KB));
    t.diagnostic(`1 MB: ${ms.toFixed(0)} ms of processor time`);
    assert.ok(ms < BOUND_MS, `1 MB took ${ms.toFixed(0)} ms of processor time`);
    assert.ok(length > 0);
  });
}
