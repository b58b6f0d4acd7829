import test from 'node:test';
import assert from 'node:assert/strict';
import renderMarkdownDefault, { renderMarkdown, escapeHtml, safeUrl } from '../../web/lib/markdown.mjs';

const p = (html) => `<p class="md-p">${html}</p>`;
const link = (href, text) => `<a class="md-link" href="${href}" rel="noopener noreferrer" target="_blank">${text}</a>`;
const unresolved = (label) => `<span class="md-wiki" title="No note by that name in this vault">${label}</span>`;
const live = (path, label) => `<button type="button" class="md-wiki live" data-note="${path}">${label}</button>`;

test('the default export is renderMarkdown', () => {
  assert.equal(renderMarkdownDefault, renderMarkdown);
});

const escapeCases = [
  { name: 'the five characters', input: `<a href="x">Tom & Jerry's</a>`, want: '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;' },
  { name: 'control characters go, tab and line breaks stay', input: 'a\u0000b\u0008c\u000Bd\u000Ce\u000Ef\u001Fg\th\ni\rj', want: 'abcdefg\th\ni\rj' },
  { name: 'null is empty', input: null, want: '' },
  { name: 'numbers are text', input: 42, want: '42' },
];
for (const c of escapeCases) test(`escapeHtml: ${c.name}`, () => assert.equal(escapeHtml(c.input), c.want));

const urlCases = [
  { name: 'https', input: 'https://example.com/a?b=1&amp;c=2', want: 'https://example.com/a?b=1&amp;c=2' },
  { name: 'http in capitals', input: 'HTTP://EXAMPLE.COM', want: 'HTTP://EXAMPLE.COM' },
  { name: 'mailto', input: 'mailto:me@example.com', want: 'mailto:me@example.com' },
  { name: 'fragment', input: '#top', want: '#top' },
  { name: 'root-relative', input: '/notes/a.md', want: '/notes/a.md' },
  { name: 'dot-relative', input: './a.md', want: './a.md' },
  { name: 'parent-relative', input: '../a.md', want: '../a.md' },
  { name: 'bare file name', input: 'Plan.md', want: 'Plan.md' },
  { name: 'slash before the colon', input: 'a/b:c', want: 'a/b:c' },
  { name: 'trimmed', input: '  https://a.b  ', want: 'https://a.b' },
  { name: 'empty', input: '   ', want: null },
  { name: 'null', input: null, want: null },
  { name: 'javascript', input: 'javascript:alert(1)', want: null },
  { name: 'javascript in mixed case', input: 'JaVaScRiPt:alert(1)', want: null },
  { name: 'data', input: 'data:text/html,hi', want: null },
  { name: 'vbscript', input: 'VBScript:msgbox', want: null },
  { name: 'an invented scheme', input: 'kelvra-new:thing', want: null },
  { name: 'a scheme before any slash', input: 'x:/y', want: null },
  { name: 'half an http prefix', input: 'http:/x', want: null },
];
for (const c of urlCases) test(`safeUrl: ${c.name}`, () => assert.equal(safeUrl(c.input), c.want));

const renderCases = [
  // Preparation and blank input.
  { name: 'null source', src: null, want: '' },
  { name: 'only whitespace', src: ' \n\t\r\n  ', want: '' },
  { name: 'a number', src: 7, want: p('7') },
  { name: 'CRLF and lone CR are line breaks', src: '# A\r\nb\rc', want: '<h2 class="md-h md-h1">A</h2>' + p('b c') },
  { name: 'a script element is visible text', src: '<script>alert(1)</script>', want: p('&lt;script&gt;alert(1)&lt;/script&gt;') },
  { name: 'typed NUL placeholders are removed', src: 'a\u00000\u0000b `c` \u00001\u0000', want: p('a0b <code class="md-code">c</code> 1') },

  // Fenced code.
  { name: 'fence with a language', src: '```js\nconst a = "<b>";\n\n**x**\n```', want: '<pre class="md-pre" data-lang="js"><code>const a = &quot;&lt;b&gt;&quot;;\n\n**x**</code></pre>' },
  { name: 'four backticks closed by three', src: '````\na\n```\nafter', want: '<pre class="md-pre"><code>a</code></pre>' + p('after') },
  { name: 'unclosed fence takes the rest', src: 'before\n~~~\na\n\n# b', want: p('before') + '<pre class="md-pre"><code>a\n\n# b</code></pre>' },
  { name: 'a tilde line does not close backticks', src: '```\n~~~\n```', want: '<pre class="md-pre"><code>~~~</code></pre>' },
  { name: 'a closing line may carry a word', src: '```\na\n``` js\nb', want: '<pre class="md-pre"><code>a</code></pre>' + p('b') },
  { name: 'two words after a run is no fence', src: '```js x\ny', want: p('```js x y') },
  { name: 'two backticks is no fence', src: '``\na', want: p('`` a') },
  { name: 'indented by three is a fence', src: '   ```\na\n```', want: '<pre class="md-pre"><code>a</code></pre>' },
  { name: 'indented by four is not', src: '    ```\na', want: p('``` a') },

  // Rules.
  { name: 'paragraph then rule', src: 'para\n---', want: p('para') + '<hr class="md-rule">' },
  { name: 'spaced asterisks are a rule, not a list', src: '* * *', want: '<hr class="md-rule">' },
  { name: 'spaced hyphens are a rule', src: ' - - - ', want: '<hr class="md-rule">' },
  { name: 'underscores are a rule', src: '___', want: '<hr class="md-rule">' },
  { name: 'mixed characters are not a rule', src: '-*-', want: p('-*-') },

  // Headings.
  { name: 'one hash keeps a trailing hash', src: '# Title #', want: '<h2 class="md-h md-h1">Title #</h2>' },
  { name: 'six hashes', src: '###### word', want: '<h6 class="md-h md-h6">word</h6>' },
  { name: 'five hashes is also the sixth level', src: '##### five', want: '<h6 class="md-h md-h5">five</h6>' },
  { name: 'seven hashes is text', src: '####### x', want: p('####### x') },
  { name: 'a hash before a letter is a tag', src: '#tag here', want: p('#tag here') },
  { name: 'heading text is inline', src: '## a *b*', want: '<h3 class="md-h md-h2">a <em>b</em></h3>' },

  // Quotes.
  { name: 'nested markers flatten into one quote', src: '> a\n> > b', want: '<blockquote class="md-quote">a b</blockquote>' },
  { name: 'a quote ends at the first other line', src: '>a\nb', want: '<blockquote class="md-quote">a</blockquote>' + p('b') },
  { name: 'a quote holds no blocks', src: '> # not a heading', want: '<blockquote class="md-quote"># not a heading</blockquote>' },

  // Lists.
  { name: 'ordered then bullet', src: '1. one\n- two', want: '<ol class="md-list"><li>one</li></ol><ul class="md-list"><li>two</li></ul>' },
  { name: 'ordered lists count from one', src: '7) a\n3. b', want: '<ol class="md-list"><li>a</li><li>b</li></ol>' },
  { name: 'tasks', src: '- [ ] open\n* [x] done\n+ [X] Done\n- [x]no space\n- plain', want: '<ul class="md-list"><li class="todo">open</li><li class="todo done">done</li><li class="todo done">Done</li><li>[x]no space</li><li>plain</li></ul>' },
  { name: 'ten digits is not an item', src: '1234567890. x', want: p('1234567890. x') },
  { name: 'a marker needs whitespace after it', src: '-a\n1.b', want: p('-a 1.b') },
  { name: 'a blank line ends a list', src: '- a\n\n- b', want: '<ul class="md-list"><li>a</li></ul><ul class="md-list"><li>b</li></ul>' },
  { name: 'lists do not nest', src: '- a\n    - b', want: '<ul class="md-list"><li>a</li></ul>' + p('- b') },

  // Paragraphs.
  { name: 'lines join with single spaces', src: '  a  \n  b\n\nc', want: p('a b') + p('c') },
  { name: 'a paragraph stops at a block', src: 'a\n# h\nb\n> q\nc\n- i\nd\n```\ne', want: p('a') + '<h2 class="md-h md-h1">h</h2>' + p('b') + '<blockquote class="md-quote">q</blockquote>' + p('c') + '<ul class="md-list"><li>i</li></ul>' + p('d') + '<pre class="md-pre"><code>e</code></pre>' },

  // Inline rules.
  { name: 'code span keeps ** and _', src: '`**a** _b_`', want: p('<code class="md-code">**a** _b_</code>') },
  { name: 'strong around a code span, no stray digit', src: '**bold `x` y**', want: p('<strong>bold <code class="md-code">x</code> y</strong>') },
  { name: 'empty backticks are text', src: '`` a', want: p('`` a') },
  { name: 'strong is as short as possible', src: '**a** b **c**', want: p('<strong>a</strong> b <strong>c</strong>') },
  { name: 'emphasis with either mark', src: '*a* and _b_', want: p('<em>a</em> and <em>b</em>') },
  { name: 'snake_case is not emphasis', src: 'snake_case_word', want: p('snake_case_word') },
  { name: 'arithmetic is not emphasis', src: '2*3*4', want: p('2*3*4') },
  { name: 'emphasis keeps the character before it outside', src: '(*a*)', want: p('(<em>a</em>)') },
  { name: 'an address with underscores stays whole', src: '[a](https://x.y/a_b_c) _e_', want: p(link('https://x.y/a_b_c', 'a') + ' <em>e</em>') },
  { name: 'link with empty text shows the target', src: '[](https://a.b)', want: p(link('https://a.b', 'https://a.b')) },
  { name: 'an image becomes a link', src: '![alt](https://a.b/c.png)', want: p(link('https://a.b/c.png', 'alt')) },
  { name: 'a refused image stays as typed', src: '![x](data:image/png;base64,AA)', want: p('![x](data:image/png;base64,AA)') },
  { name: 'javascript in any case stays as typed', src: '[x](JaVaScRiPt:alert(1))', want: p('[x](JaVaScRiPt:alert(1))') },
  { name: 'a code span in link text', src: '[see `x`](./a.md)', want: p(link('./a.md', 'see <code class="md-code">x</code>')) },
  { name: 'a code span in a link target is not a link', src: '[x](`a`)', want: p('[x](<code class="md-code">a</code>)') },
  { name: 'a quote in a target cannot leave the attribute', src: '[x](/a"onmouseover="b)', want: p(link('/a&quot;onmouseover=&quot;b', 'x')) },
  { name: 'a target ends at whitespace', src: '[x](a b)', want: p('[x](a b)') },
  { name: 'a refused target does not hide a later link', src: '[a](javascript:[b](https://c.d))', want: p('[a](javascript:' + link('https://c.d', 'b') + ')') },

  // Wikilinks.
  { name: 'unresolved without a resolver', src: '[[Plan]]', want: p(unresolved('Plan')) },
  { name: 'alias and section', src: '[[Plan#Goals|the goals]]', want: p(unresolved('the goals')) },
  { name: 'alias rejoined at later bars', src: '[[Plan|a|b]]', want: p(unresolved('a|b')) },
  { name: 'same-note heading', src: '[[#Goals]]', want: p('<span class="md-wiki">Goals</span>') },
  { name: 'a wikilink is never a bracketed link', src: '[[a]](https://x.y)', want: p(unresolved('a') + '(https://x.y)') },
  { name: 'a stray bracket is no wikilink', src: '[[a[b]]', want: p('[[a[b]]') },
  { name: 'markup in a wikilink target is text', src: '[[<img src=x onerror=alert(1)>]]', want: p(unresolved('&lt;img src=x onerror=alert(1)&gt;')) },
];
for (const c of renderCases) test(`renderMarkdown: ${c.name}`, () => assert.equal(renderMarkdown(c.src), c.want));

const vault = new Map([
  ['Tom & Jerry\'s', 'Cartoons/Tom & Jerry\'s.md'],
  ['Plan', 'Work/Plan.md'],
  ['<b>', 'odd/"><img src=x onerror=alert(1)>.md'],
]);

const wikiCases = [
  { name: 'a name with & and an apostrophe resolves', src: '[[Tom & Jerry\'s]]', want: p(live('Cartoons/Tom &amp; Jerry&#39;s.md', 'Tom &amp; Jerry&#39;s')), asked: ['Tom & Jerry\'s'] },
  { name: 'the section is not part of the name asked', src: '[[ Plan #Goals | goals ]]', want: p(live('Work/Plan.md', 'goals')), asked: ['Plan'] },
  { name: 'a hostile path stays inside its attribute', src: '[[<b>]]', want: p(live('odd/&quot;&gt;&lt;img src=x onerror=alert(1)&gt;.md', '&lt;b&gt;')), asked: ['<b>'] },
  { name: 'a missing note', src: '[[Nope]]', want: p(unresolved('Nope')), asked: ['Nope'] },
  { name: 'a same-note link asks nothing', src: '[[#Goals]] [[|x]]', want: p('<span class="md-wiki">Goals</span> <span class="md-wiki">x</span>'), asked: [] },
  { name: 'a code span in a name is asked as typed', src: '[[`x` & y]]', want: p(unresolved('<code class="md-code">x</code> &amp; y')), asked: ['`x` & y'] },
  { name: 'a code span in a wikilink label', src: '[[Plan|the `plan`]]', want: p(live('Work/Plan.md', 'the <code class="md-code">plan</code>')), asked: ['Plan'] },
];
for (const c of wikiCases) {
  test(`wikilinks: ${c.name}`, () => {
    const asked = [];
    const resolveWikilink = (target) => { asked.push(target); return vault.get(target) ?? null; };
    assert.equal(renderMarkdown(c.src, { resolveWikilink }), c.want);
    assert.deepEqual(asked, c.asked);
  });
}

const resolverCases = [
  { name: 'a resolver that throws counts as null', resolveWikilink: () => { throw new Error('boom'); } },
  { name: 'a resolver returning a non-path counts as null', resolveWikilink: () => ({ path: 'x' }) },
  { name: 'a resolver returning an empty path counts as null', resolveWikilink: () => '' },
];
for (const c of resolverCases) {
  test(`wikilinks: ${c.name}`, () => {
    assert.equal(renderMarkdown('[[Plan]]', { resolveWikilink: c.resolveWikilink }), p(unresolved('Plan')));
  });
}
