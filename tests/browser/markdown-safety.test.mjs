// The renderer's output is the one string the client inserts as markup. Here
// every hostile note is rendered and inserted into a real Chromium page with
// no content policy at all, through a path that would run script elements,
// and the page is then searched for anything that ran, anything loaded, and
// any element, attribute or value outside the closed set the renderer emits.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { renderMarkdown } from '../../web/lib/markdown.mjs';
import { HOSTILE_NOTES } from '../fixtures/markdown/hostile-notes.mjs';

const fixture = (name) => new URL(`../fixtures/markdown/${name}`, import.meta.url);

// markdown-it's fixture format: a line holding only "." opens the input, the
// next such line ends it and opens the expected output, the next ends that.
function markdownItInputs(text) {
  const inputs = [];
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i += 1) {
    if (lines[i] !== '.') continue;
    const end = lines.indexOf('.', i + 1);
    inputs.push(lines.slice(i + 1, end).join('\n'));
    i = lines.indexOf('.', end + 1);
  }
  return inputs;
}

const markdownIt = markdownItInputs(readFileSync(fixture('markdown-it-xss.txt'), 'utf8'));
const payloads = JSON.parse(readFileSync(fixture('dompurify-payloads.json'), 'utf8'));

// A payload raw, and in the places a note can put markup.
const PLACES = Object.freeze([
  (p) => p,
  (p) => `# ${p}`,
  (p) => `- [ ] ${p}`,
  (p) => `[${p}](https://ok.example/)`,
  (p) => `[x](${p})`,
  (p) => `[[${p}]]`,
  (p) => `\`${p}\` **${p}**`,
]);

const CORPORA = Object.freeze([
  { name: "markdown-it's xss fixtures", notes: markdownIt.map((source, i) => ({ name: `xss.txt #${i}`, source })) },
  { name: "DOMPurify's fixture payloads", notes: payloads.flatMap((p, i) => PLACES.map((place, j) => ({ name: `payload ${i} place ${j}`, source: place(p) }))) },
  { name: 'our hostile notes', notes: HOSTILE_NOTES },
]);

// Every note's wikilinks resolve to their own hostile text half of the time,
// so note paths reach the data-note attribute too.
const resolveWikilink = (target) => (target.length % 2 === 0 ? target : null);

let browser;
let page;
const requests = [];

before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  await page.setContent('<!doctype html><html><head><title>safety</title></head><body><main id="host"></main></body></html>');
  await page.evaluate(() => {
    window.__ran = [];
    for (const name of ['alert', 'confirm', 'prompt', 'print', 'open']) {
      window[name] = (...args) => { window.__ran.push(`${name}(${args.join(',')})`); };
    }
    Object.defineProperty(window, '__pwned', { set: (v) => window.__ran.push(`__pwned=${v}`), get: () => undefined });
    window.addEventListener('error', (e) => window.__ran.push(`error: ${e.message}`));
  });
});

after(async () => {
  await browser?.close();
});

// Inserted through a fragment made from a range: unlike innerHTML, that path
// runs script elements, so a script element getting through would show.
// The closed set is checked element by element, attribute by attribute, with
// every link target judged by the protocol the browser itself resolves.
function insertAndInspect(htmls) {
  const ELEMENTS = {
    PRE: { class: /^md-pre$/, 'data-lang': /^\S+$/ },
    CODE: { class: /^md-code$/ },
    HR: { class: /^md-rule$/ },
    BLOCKQUOTE: { class: /^md-quote$/ },
    UL: { class: /^md-list$/ },
    OL: { class: /^md-list$/ },
    LI: { class: /^todo( done)?$/ },
    P: { class: /^md-p$/ },
    SPAN: { class: /^md-wiki$/, title: /^No note by that name in this vault$/ },
    BUTTON: { type: /^button$/, class: /^md-wiki live$/, 'data-note': /[^]*/ },
    A: { class: /^md-link$/, href: /[^]*/, rel: /^noopener noreferrer$/, target: /^_blank$/ },
    STRONG: {},
    EM: {},
  };
  for (let level = 2; level <= 6; level += 1) ELEMENTS[`H${level}`] = { class: /^md-h md-h[1-6]$/ };
  const host = document.getElementById('host');
  host.replaceChildren();
  const found = [];
  htmls.forEach((html, index) => {
    const box = document.createElement('article');
    box.append(document.createRange().createContextualFragment(html));
    host.append(box);
    for (const el of box.querySelectorAll('*')) {
      const allowed = el.namespaceURI === 'http://www.w3.org/1999/xhtml' ? ELEMENTS[el.tagName] : undefined;
      if (!allowed) { found.push({ index, what: `element <${el.tagName.toLowerCase()}>` }); continue; }
      for (const attr of el.attributes) {
        const rule = allowed[attr.name];
        if (!rule || !rule.test(attr.value)) found.push({ index, what: `<${el.tagName.toLowerCase()} ${attr.name}="${attr.value}">` });
      }
      if (el.tagName === 'CODE' && el.parentElement?.tagName === 'PRE' && el.hasAttribute('class')) {
        found.push({ index, what: 'a code block carries a class' });
      }
      if (el.tagName === 'A') {
        const protocol = new URL(el.getAttribute('href'), 'https://kelvra.invalid/notes/').protocol;
        if (!['http:', 'https:', 'mailto:'].includes(protocol)) found.push({ index, what: `a link to ${protocol}` });
      }
    }
  });
  return new Promise((resolve) => setTimeout(() => resolve({ found, ran: window.__ran.splice(0) }), 250));
}

for (const corpus of CORPORA) {
  test(`${corpus.name}: nothing runs, loads, or leaves the closed set`, async () => {
    assert.ok(corpus.notes.length > 0, 'the corpus is not empty');
    const htmls = corpus.notes.map((note) => renderMarkdown(note.source, { resolveWikilink }));
    const placeholders = corpus.notes.filter((_, i) => htmls[i].includes('\0')).map((n) => n.name);
    assert.deepEqual(placeholders, [], 'no placeholder reaches the output');
    const before = requests.length;
    const { found, ran } = await page.evaluate(insertAndInspect, htmls);
    assert.deepEqual(ran, [], 'nothing executed');
    assert.deepEqual(requests.slice(before), [], 'nothing was fetched');
    assert.deepEqual(found.map((f) => `${corpus.notes[f.index].name}: ${f.what}`), []);
  });
}

test('the inspection itself catches what it looks for', async () => {
  const smuggled = [
    '<img src="data:," onerror="window.__pwned=1">',
    '<p class="md-p" onclick="x">a</p>',
    '<a class="md-link" href="javascript:void 0" rel="noopener noreferrer" target="_blank">x</a>',
    '<script>alert(1)</script>',
    '<span class="md-wiki"><img src="http://127.0.0.1:9/loaded.png"></span>',
  ];
  const before = requests.length;
  const { found, ran } = await page.evaluate(insertAndInspect, smuggled);
  assert.deepEqual(found.map((f) => f.index), [0, 1, 2, 3, 4]);
  assert.deepEqual(ran.sort(), ['__pwned=1', 'alert(1)']);
  assert.deepEqual(requests.slice(before), ['http://127.0.0.1:9/loaded.png']);
});
