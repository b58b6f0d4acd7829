// A deterministic corpus of notes shaped like a working vault: headings, prose
// with emphasis, links and wikilinks, task lists, quotes and code blocks.
// Shared by the render benchmark and anything else that wants realistic notes.

const WORDS = Object.freeze(('the a plan meeting notes project review draft budget design team week goal '
  + 'client server release test bug fix idea reading list garden travel recipe call follow up '
  + 'decision question answer summary outline chapter source quote invoice schedule deadline '
  + 'migration backup vault index search render parser cache latency memory thread queue').split(' '));
const LANGS = Object.freeze(['js', 'sh', 'python', 'json', '']);

// Mulberry32: small, fast and the same on every run.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeWriter(rand) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const between = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const title = () => { const t = words(between(1, 3)); return t[0].toUpperCase() + t.slice(1); };

  function phrase() {
    const r = rand();
    if (r < 0.08) return `**${words(between(1, 3))}**`;
    if (r < 0.14) return `*${words(between(1, 2))}*`;
    if (r < 0.18) return `_${words(1)}_`;
    if (r < 0.24) return `\`${pick(WORDS)}_${pick(WORDS)}()\``;
    if (r < 0.30) return `[[${title()}]]`;
    if (r < 0.33) return `[[${title()}|${words(2)}]]`;
    if (r < 0.38) return `[${words(between(1, 3))}](https://example.com/${pick(WORDS)}/${pick(WORDS)}_${between(1, 99)})`;
    return words(between(3, 9));
  }

  function sentence() {
    const parts = Array.from({ length: between(2, 5) }, phrase).join(' ');
    return `${parts[0].toUpperCase()}${parts.slice(1)}${pick(['.', '.', '.', '?', ':'])}`;
  }

  function paragraph() {
    const lines = Array.from({ length: between(1, 4) }, () => Array.from({ length: between(1, 3) }, sentence).join(' '));
    return lines.join('\n');
  }

  function block() {
    const r = rand();
    if (r < 0.12) return `${'#'.repeat(between(1, 3))} ${title()}`;
    if (r < 0.27) return Array.from({ length: between(2, 6) }, () => `- ${sentence()}`).join('\n');
    if (r < 0.35) return Array.from({ length: between(2, 5) }, () => `- [${rand() < 0.4 ? 'x' : ' '}] ${sentence()}`).join('\n');
    if (r < 0.41) return Array.from({ length: between(2, 5) }, (_, i) => `${i + 1}. ${sentence()}`).join('\n');
    if (r < 0.47) return Array.from({ length: between(1, 3) }, () => `> ${sentence()}`).join('\n');
    if (r < 0.53) {
      const body = Array.from({ length: between(2, 8) }, () => `  ${pick(WORDS)}(${pick(WORDS)}, "${words(2)}") <${pick(WORDS)}> && x;`);
      return ['```' + pick(LANGS), ...body, '```'].join('\n');
    }
    if (r < 0.55) return '---';
    return paragraph();
  }

  return { block, title, between };
}

// `count` notes of roughly 0.5 to 8 KB each.
export function realisticNotes(count = 300, seed = 7) {
  const writer = makeWriter(random(seed));
  const notes = [];
  for (let i = 0; i < count; i += 1) {
    const blocks = [`# ${writer.title()}`];
    const target = writer.between(500, 8000);
    let size = blocks[0].length;
    while (size < target) {
      const b = writer.block();
      blocks.push(b);
      size += b.length + 2;
    }
    notes.push(blocks.join('\n\n') + '\n');
  }
  return notes;
}

// One note of at least `bytes` characters, made of the same blocks.
export function largeNote(bytes, seed = 11) {
  const writer = makeWriter(random(seed));
  const blocks = [];
  let size = 0;
  while (size < bytes) {
    const b = writer.block();
    blocks.push(b);
    size += b.length + 2;
  }
  return blocks.join('\n\n') + '\n';
}
