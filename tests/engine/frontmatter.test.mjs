import assert from 'node:assert/strict';
import { test } from 'node:test';
import { MAX_DEPTH, parseFrontmatter } from '../../engine/lib/frontmatter.mjs';

const block = (...lines) => `---\n${lines.join('\n')}\n---\n# Body\n`;

const cases = [
  { name: 'no block', input: '# Title\n', want: null },
  { name: 'no closing line', input: '---\ntitle: x\n# Body\n', want: null },
  { name: 'block not on the first line', input: '\n---\ntitle: x\n---\n', want: null },
  { name: 'empty block', input: '---\n---\nbody', want: {} },
  { name: 'CRLF and a byte order mark', input: '\uFEFF---\r\ntitle: x\r\n---\r\nbody', want: { title: 'x' } },
  { name: 'closing with dots', input: '---\ntitle: x\n...\nbody', want: { title: 'x' } },
  { name: 'scalars', input: block('s: plain words', 'i: 42', 'f: -1.5e3', 't: true', 'F: False', 'n: null', 'tilde: ~', 'e:', 'date: 2024-01-05', 'yes: yes'),
    want: { s: 'plain words', i: 42, f: -1500, t: true, F: false, n: null, tilde: null, e: null, date: '2024-01-05', yes: 'yes' } },
  { name: 'quoted strings', input: block('d: "a \\"b\\" \\u00e9\\n"', "s: 'it''s # not a comment'", 'n: "42"'),
    want: { d: 'a "b" é\n', s: "it's # not a comment", n: '42' } },
  { name: 'comments', input: block('# leading comment', 'a: 1 # trailing', 'lang: C#', '  # indented comment'), want: { a: 1, lang: 'C#' } },
  { name: 'url values keep their colon', input: block('link: https://example.com/a:b'), want: { link: 'https://example.com/a:b' } },
  { name: 'flow list', input: block('tags: [a, "b, c", 3, true]', 'none: []'), want: { tags: ['a', 'b, c', 3, true], none: [] } },
  { name: 'block list indented and aligned', input: block('a:', '  - one', '  - two', 'b:', '- x', '- y', 'c: z'),
    want: { a: ['one', 'two'], b: ['x', 'y'], c: 'z' } },
  { name: 'nested maps', input: block('author:', '  name: Ada', '  links:', '    site: https://x.example', 'after: 1'),
    want: { author: { name: 'Ada', links: { site: 'https://x.example' } }, after: 1 } },
  { name: 'list of maps', input: block('people:', '  - name: A', '    role: lead', '  - name: B'),
    want: { people: [{ name: 'A', role: 'lead' }, { name: 'B' }] } },
  { name: 'a __proto__ key is plain data', input: block('__proto__: 1'), want: JSON.parse('{"__proto__":1}') },
  { name: 'block scalar', input: block('d: |', '  text'), want: null },
  { name: 'anchor', input: block('a: &x 1'), want: null },
  { name: 'flow map', input: block('a: {b: 1}'), want: null },
  { name: 'duplicate key', input: block('a: 1', 'a: 2'), want: null },
  { name: 'tab indentation', input: block('a:', '\tb: 1'), want: null },
  { name: 'unterminated quote', input: block('a: "open'), want: null },
  { name: 'unclosed flow list', input: block('a: [1, 2'), want: null },
  { name: 'nested flow list', input: block('a: [[1]]'), want: null },
  { name: 'a colon and a space in a plain value', input: block('title: a: b'), want: null },
  { name: 'continuation line', input: block('a: one', '  two'), want: null },
  { name: 'top-level list', input: block('- a'), want: null },
  { name: 'not a key', input: block('just words'), want: null },
];

for (const c of cases) {
  test(`front matter: ${c.name}`, () => {
    assert.deepEqual(parseFrontmatter(c.input), c.want);
  });
}

// Front matter built to break a reader: each must come back as data (null or
// an object), never as an exception, and in time linear in its size.
const hostile = [
  { name: 'lists nested on one line', input: block('a:', `  ${'- '.repeat(8_000)}x`) },
  { name: 'a list of lists down the page', input: block('a:', ...Array.from({ length: 400 }, (_, i) => `${' '.repeat(i)}-`)) },
  { name: 'mappings nested by indentation', input: block(...Array.from({ length: 400 }, (_, i) => `${' '.repeat(i)}k${i}:`)) },
  { name: 'mappings inside list items on one line', input: block('a:', `  ${'- k: '.repeat(3_000)}x`) },
  { name: 'an item and a mapping alternating', input: block(...Array.from({ length: 300 }, (_, i) => `${' '.repeat(2 * i)}${i % 2 ? '- ' : ''}k:`)) },
  { name: 'flow brackets deep', input: block(`a: ${'['.repeat(10_000)}`) },
  { name: 'quotes and escapes unterminated', input: block(`a: "${'\\'.repeat(10_001)}`) },
  { name: 'a very long key', input: block(`${'k'.repeat(100_000)}: v`) },
  { name: 'many colons', input: block(`a: ${': '.repeat(20_000)}`) },
  { name: 'only dashes', input: block('-'.repeat(20_000)) },
  { name: 'NUL and control bytes', input: block('a: \0\u0001\u001b', 'b:\0') },
  { name: 'replacement marks from bytes that were not text', input: block('t\uFFFDtle: caf\uFFFD') },
];
for (const c of hostile) {
  test(`front matter never throws: ${c.name}`, () => {
    const value = parseFrontmatter(c.input);
    assert.ok(value === null || (typeof value === 'object' && !Array.isArray(value)), c.name);
  });
}

test('front matter up to the depth limit is read, one level past it is not', () => {
  const nested = (depth) => block(...Array.from({ length: depth }, (_, i) => `${'  '.repeat(i)}k:`));
  let want = null;
  for (let i = 0; i < MAX_DEPTH; i += 1) want = { k: want };
  assert.deepEqual(parseFrontmatter(nested(MAX_DEPTH)), want);
  assert.equal(parseFrontmatter(nested(MAX_DEPTH + 1)), null);
});
