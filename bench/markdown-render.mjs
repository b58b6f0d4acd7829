// Render throughput of the note renderer against markdown-it on the same
// realistic corpus, the time to render one realistic 5 MB note, and one 5 MB
// note made to be expensive (back-to-back emphasis: a fragment every 4 bytes).
// Run: node bench/markdown-render.mjs
import MarkdownIt from 'markdown-it';
import { renderMarkdown } from '../web/lib/markdown.mjs';
import { realisticNotes, largeNote } from './markdown-corpus.mjs';

const ROUNDS = 15;
const notes = realisticNotes();
const bytes = notes.reduce((n, s) => n + s.length, 0);
const markdownIt = new MarkdownIt();
const resolveWikilink = (target) => (target.length % 3 === 0 ? `${target}.md` : null);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeMs(work) {
  const start = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function corpusMs(render) {
  for (let i = 0; i < 3; i += 1) for (const n of notes) render(n);
  const runs = [];
  for (let i = 0; i < ROUNDS; i += 1) runs.push(timeMs(() => { for (const n of notes) render(n); }));
  return median(runs);
}

const ours = corpusMs((n) => renderMarkdown(n, { resolveWikilink }));
const theirs = corpusMs((n) => markdownIt.render(n));
const mbps = (ms) => (bytes / 1024 / 1024 / (ms / 1000)).toFixed(1);
console.log(`corpus: ${notes.length} notes, ${(bytes / 1024).toFixed(0)} KB`);
console.log(`ours:        ${ours.toFixed(2)} ms per corpus (${mbps(ours)} MB/s)`);
console.log(`markdown-it: ${theirs.toFixed(2)} ms per corpus (${mbps(theirs)} MB/s)`);
console.log(`ratio ours/markdown-it: ${(ours / theirs).toFixed(2)} (below 1 is faster)`);

const big = largeNote(5 * 1024 * 1024);
const bigOurs = median(Array.from({ length: 5 }, () => timeMs(() => renderMarkdown(big, { resolveWikilink }))));
const bigTheirs = median(Array.from({ length: 5 }, () => timeMs(() => markdownIt.render(big))));
console.log(`5 MB note: ours ${bigOurs.toFixed(0)} ms, markdown-it ${bigTheirs.toFixed(0)} ms, ratio ${(bigOurs / bigTheirs).toFixed(2)} (aim: ours under 1000 ms)`);

const hostile = '_a_ '.repeat(5 * 1024 * 1024 / 4);
const hostileOurs = timeMs(() => renderMarkdown(hostile, { resolveWikilink }));
const hostileTheirs = timeMs(() => markdownIt.render(hostile));
console.log(`5 MB hostile note, one run: ours ${hostileOurs.toFixed(0)} ms, markdown-it ${hostileTheirs.toFixed(0)} ms, ratio ${(hostileOurs / hostileTheirs).toFixed(2)}`);
