// A note's Markdown as HTML for the note view.
//
// Note text is not ours: it may quote a script element or a javascript: address.
// The order below is what makes the output safe to insert as markup:
//   1. the whole source is escaped before any rule runs, so no "<" survives that
//      this module did not write;
//   2. rules read escaped text and emit only the elements and classes below;
//   3. attribute values are guarded again: link targets by scheme, note paths by
//      escaping.
// Every rule is a forward scan that never revisits text it has passed, so a
// hostile note costs time in proportion to its size.

const UNRESOLVED_TITLE = 'No note by that name in this vault';

const ESCAPES = Object.freeze({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' });
const UNESCAPES = Object.freeze({ '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" });
const ALLOWED_PREFIXES = Object.freeze(['http://', 'https://', 'mailto:', '#', '/', './', '../']);

const CONTROL_CHARS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;
const SPECIAL_CHARS = /[&<>"']/g;
const ESCAPED_CHARS = /&(?:amp|lt|gt|quot|#39);/g;

export function escapeHtml(s) {
  if (s == null) return '';
  return String(s).replace(CONTROL_CHARS, '').replace(SPECIAL_CHARS, (c) => ESCAPES[c]);
}

export function safeUrl(escapedUrl) {
  const target = escapedUrl == null ? '' : String(escapedUrl).trim();
  if (target === '') return null;
  return isAllowedTarget(target, 0, target.length, seeker(target, ':'), seeker(target, '/')) ? target : null;
}

export function renderMarkdown(source, options) {
  const text = source == null ? '' : String(source).replace(/\r\n?/g, '\n');
  if (text.trim() === '') return '';
  const inline = inlineRenderer(options?.resolveWikilink);
  const lines = escapeHtml(text).split('\n');
  // A final line feed ends the last line; it does not open an empty one that
  // an unclosed fence would keep.
  if (lines[lines.length - 1] === '') lines.pop();
  return renderBlocks(lines, inline);
}

export default renderMarkdown;

// ---- blocks ---------------------------------------------------------------

function renderBlocks(lines, inline) {
  const html = new StringBuilder();
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) { i += 1; continue; }
    const fence = fenceOf(line);
    if (fence) {
      const body = [];
      i += 1;
      while (i < lines.length && fenceOf(lines[i])?.mark !== fence.mark) body.push(lines[i++]);
      i += 1;
      const lang = fence.lang ? ` data-lang="${fence.lang}"` : '';
      html.add(`<pre class="md-pre"${lang}><code>${body.join('\n')}</code></pre>`);
      continue;
    }
    if (isRule(line)) {
      html.add('<hr class="md-rule">');
      i += 1;
      continue;
    }
    const heading = headingOf(line);
    if (heading) {
      const level = Math.min(heading.hashes + 1, 6);
      html.add(`<h${level} class="md-h md-h${heading.hashes}">${inline(heading.text.trim())}</h${level}>`);
      i += 1;
      continue;
    }
    if (quoteTextOf(line) !== null) {
      const texts = [];
      for (let q = quoteTextOf(lines[i]); q !== null; q = i < lines.length ? quoteTextOf(lines[i]) : null) {
        texts.push(q);
        i += 1;
      }
      html.add(`<blockquote class="md-quote">${inline(texts.join(' ').trim())}</blockquote>`);
      continue;
    }
    const first = itemOf(line);
    if (first) {
      const tag = first.ordered ? 'ol' : 'ul';
      const items = new StringBuilder();
      for (let item = first; item && item.ordered === first.ordered; item = i < lines.length ? itemOf(lines[i]) : null) {
        items.add(renderItem(item.text, inline));
        i += 1;
      }
      html.add(`<${tag} class="md-list">${items.toString()}</${tag}>`);
      continue;
    }
    const texts = [line.trim()];
    for (i += 1; i < lines.length && !isBlank(lines[i]) && !startsBlock(lines[i]); i += 1) texts.push(lines[i].trim());
    html.add(`<p class="md-p">${inline(texts.join(' '))}</p>`);
  }
  return html.toString();
}

function renderItem(text, inline) {
  const box = text.slice(0, 3);
  if ((box === '[ ]' || box === '[x]' || box === '[X]') && isWs(text.charCodeAt(3))) {
    const cls = box === '[ ]' ? 'todo' : 'todo done';
    return `<li class="${cls}">${inline(text.slice(3).trim())}</li>`;
  }
  return `<li>${inline(text.trim())}</li>`;
}

function startsBlock(line) {
  return fenceOf(line) !== null || isRule(line) || headingOf(line) !== null
    || quoteTextOf(line) !== null || itemOf(line) !== null;
}

function isBlank(line) {
  return line.trim() === '';
}

// Index after at most three leading whitespace characters.
function indentEnd(line) {
  let i = 0;
  while (i < 3 && isWs(line.charCodeAt(i))) i += 1;
  return i;
}

function skipWs(line, i) {
  while (isWs(line.charCodeAt(i))) i += 1;
  return i;
}

function runEnd(line, i, ch) {
  while (line[i] === ch) i += 1;
  return i;
}

// A fence line: a run of 3+ backticks or tildes, then at most one word.
function fenceOf(line) {
  const start = indentEnd(line);
  const mark = line[start];
  if (mark !== '`' && mark !== '~') return null;
  const afterRun = runEnd(line, start, mark);
  if (afterRun - start < 3) return null;
  const langStart = skipWs(line, afterRun);
  let langEnd = langStart;
  while (langEnd < line.length && !isWs(line.charCodeAt(langEnd))) langEnd += 1;
  if (skipWs(line, langEnd) !== line.length) return null;
  return { mark, lang: line.slice(langStart, langEnd) };
}

// Three or more of one of "-", "*", "_", blanks between allowed, nothing else.
function isRule(line) {
  const start = indentEnd(line);
  const mark = line[start];
  if (mark !== '-' && mark !== '*' && mark !== '_') return false;
  let count = 0;
  for (let i = start; i < line.length; i += 1) {
    if (line[i] === mark) count += 1;
    else if (!isWs(line.charCodeAt(i))) return false;
  }
  return count >= 3;
}

function headingOf(line) {
  const start = indentEnd(line);
  const afterHashes = runEnd(line, start, '#');
  const hashes = afterHashes - start;
  if (hashes < 1 || hashes > 6 || !isWs(line.charCodeAt(afterHashes))) return null;
  return { hashes, text: line.slice(afterHashes) };
}

// The text after one or more quote markers (escaped "&gt;"), or null.
function quoteTextOf(line) {
  let i = indentEnd(line);
  if (!line.startsWith('&gt;', i)) return null;
  while (line.startsWith('&gt;', i)) {
    i += 4;
    if (isWs(line.charCodeAt(i))) i += 1;
  }
  return line.slice(i);
}

function itemOf(line) {
  const start = indentEnd(line);
  const c = line[start];
  const ordered = c !== '-' && c !== '*' && c !== '+';
  let afterMarker = start + 1;
  if (ordered) {
    const digitsEnd = digitRunEnd(line, start);
    if (digitsEnd === start || digitsEnd - start > 9 || (line[digitsEnd] !== '.' && line[digitsEnd] !== ')')) return null;
    afterMarker = digitsEnd + 1;
  }
  if (!isWs(line.charCodeAt(afterMarker))) return null;
  return { ordered, text: line.slice(skipWs(line, afterMarker)) };
}

function digitRunEnd(line, i) {
  while (isDigit(line.charCodeAt(i))) i += 1;
  return i;
}

// ---- inline ---------------------------------------------------------------

// Each rule hides what it emits behind a placeholder (NUL, index, NUL) so the
// rules after it never read it. Escaping removed every NUL from the source, so
// no note can forge one. A fragment stores its inner placeholders already
// expanded, so the final restore is one pass. A code span also keeps the text
// it replaced, which is what a wikilink asks the resolver for; code spans are
// held first, so their sources fill the front of that table.
function inlineRenderer(resolveWikilink) {
  return (text) => {
    const fragments = [];
    const sources = [];
    const hold = (html, source) => {
      const index = fragments.push(html) - 1;
      if (source !== undefined) sources[index] = source;
      return `\0${index}\0`;
    };
    const expand = (s) => restore(s, fragments);
    const plain = (s) => restore(s, sources);
    let out = codeSpans(text, hold);
    out = wikilinks(out, hold, expand, plain, resolveWikilink);
    out = links(out, hold, expand);
    out = strong(out, hold, expand);
    out = emphasis(out, '*', hold, expand);
    out = emphasis(out, '_', hold, expand);
    return expand(out);
  };
}

function restore(text, table) {
  let at = text.indexOf('\0');
  if (at < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (at >= 0) {
    // The index is read digit by digit: slicing it out first would cost a
    // string per fragment.
    let index = 0;
    let end = at + 1;
    for (let c = text.charCodeAt(end); c !== 0; c = text.charCodeAt(++end)) index = index * 10 + c - 48;
    out.add(text.slice(last, at));
    out.add(table[index]);
    last = end + 1;
    at = text.indexOf('\0', last);
  }
  out.add(text.slice(last));
  return out.toString();
}

// "`", one or more non-backticks, "`".
function codeSpans(text, hold) {
  let open = text.indexOf('`');
  if (open < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (open >= 0) {
    const close = text.indexOf('`', open + 1);
    if (close < 0) break;
    if (close === open + 1) { open = close; continue; }
    out.add(text.slice(last, open));
    out.add(hold(`<code class="md-code">${text.slice(open + 1, close)}</code>`, text.slice(open, close + 1)));
    last = close + 1;
    open = text.indexOf('`', last);
  }
  out.add(text.slice(last));
  return out.toString();
}

// "[[", one or more characters other than brackets, "]]".
function wikilinks(text, hold, expand, plain, resolveWikilink) {
  let open = text.indexOf('[[');
  if (open < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (open >= 0) {
    const close = nextBracket(text, open + 2);
    if (close > open + 2 && text.startsWith(']]', close)) {
      out.add(text.slice(last, open));
      out.add(hold(wikilink(text.slice(open + 2, close), resolveWikilink, expand, plain)));
      last = close + 2;
      open = text.indexOf('[[', last);
    } else {
      open = text.indexOf('[[', open + 1);
    }
  }
  out.add(text.slice(last));
  return out.toString();
}

// The name is cut at "#" only after unescaping: an escaped apostrophe ("&#39;")
// holds a "#" the author never typed.
function wikilink(body, resolveWikilink, expand, plain) {
  const bar = body.indexOf('|');
  const rawTarget = bar < 0 ? body : body.slice(0, bar);
  const alias = bar < 0 ? '' : body.slice(bar + 1).trim();
  const authored = plain(rawTarget).replace(ESCAPED_CHARS, (e) => UNESCAPES[e]);
  const hash = authored.indexOf('#');
  const target = (hash < 0 ? authored : authored.slice(0, hash)).trim();
  const label = expand(alias || rawTarget.trim().replace(/^#/, '').trim());
  if (target === '') return `<span class="md-wiki">${label}</span>`;
  const path = resolvePath(resolveWikilink, target);
  if (path === null) return `<span class="md-wiki" title="${UNRESOLVED_TITLE}">${label}</span>`;
  return `<button type="button" class="md-wiki live" data-note="${escapeHtml(path)}">${label}</button>`;
}

function resolvePath(resolveWikilink, target) {
  if (typeof resolveWikilink !== 'function') return null;
  try {
    const path = resolveWikilink(target);
    return typeof path === 'string' && path !== '' ? path : null;
  } catch {
    return null;
  }
}

// Optional "!", "[", text without brackets, "](", a target without ")" or
// whitespace, ")". A refused target leaves the construct exactly as typed.
function links(text, hold, expand) {
  const targetEnd = targetScanner(text);
  const colon = seeker(text, ':');
  const slash = seeker(text, '/');
  let open = text.indexOf('[');
  if (open < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (open >= 0) {
    const close = nextBracket(text, open + 1);
    if (close < 0) break;
    const start = close + 2;
    if (text[close] === ']' && text[close + 1] === '(') {
      const end = targetEnd(start);
      if (end > start && text[end] === ')' && isAllowedTarget(text, start, end, colon, slash)) {
        const from = open > last && text[open - 1] === '!' ? open - 1 : open;
        const target = text.slice(start, end);
        const label = close > open + 1 ? expand(text.slice(open + 1, close)) : target;
        out.add(text.slice(last, from));
        out.add(hold(`<a class="md-link" href="${target}" rel="noopener noreferrer" target="_blank">${label}</a>`));
        last = end + 1;
        open = text.indexOf('[', last);
        continue;
      }
    }
    open = text.indexOf('[', open + 1);
  }
  out.add(text.slice(last));
  return out.toString();
}

// Where a link target starting at `start` stops: at ")", whitespace, a held
// fragment (markup never lands in an attribute) or the end. Starts only move
// forward, and a start inside the last scanned stretch stops where it stopped,
// so a line of "[](" repeated is scanned once, not once per bracket.
function targetScanner(text) {
  let scannedFrom = -1;
  let stop = -1;
  return (start) => {
    if (start < scannedFrom || start > stop) {
      scannedFrom = start;
      stop = start;
      while (stop < text.length) {
        const c = text.charCodeAt(stop);
        if (c === 41 || c === 0 || isWs(c)) break;
        stop += 1;
      }
    }
    return stop;
  };
}

// The first `ch` at or after `from`, for calls whose `from` never decreases;
// remembers its last answer, so a run of overlapping targets costs one pass.
function seeker(text, ch) {
  let at = -1;
  return (from) => {
    if (at < from) {
      at = text.indexOf(ch, from);
      if (at < 0) at = Infinity;
    }
    return at;
  };
}

function isAllowedTarget(text, start, end, colon, slash) {
  const head = text.slice(start, Math.min(end, start + 8)).toLowerCase();
  if (ALLOWED_PREFIXES.some((p) => head.startsWith(p))) return true;
  const firstColon = colon(start);
  return firstColon >= end || slash(start) < firstColon;
}

// "**", as few characters as possible (at least one), "**".
function strong(text, hold, expand) {
  let open = text.indexOf('**');
  if (open < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (open >= 0) {
    const close = text.indexOf('**', open + 3);
    if (close < 0) break;
    out.add(text.slice(last, open));
    out.add(hold(`<strong>${expand(text.slice(open + 2, close))}</strong>`));
    last = close + 2;
    open = text.indexOf('**', last);
  }
  out.add(text.slice(last));
  return out.toString();
}

// `mark`, not after a word character or another mark; one or more characters
// other than `mark`; `mark` not followed by a word character. Keeps snake_case
// and 2*3*4 as typed.
function emphasis(text, mark, hold, expand) {
  let open = text.indexOf(mark);
  if (open < 0) return text;
  const out = new StringBuilder();
  let last = 0;
  while (open >= 0) {
    if (open > 0 && (isWord(text.charCodeAt(open - 1)) || text[open - 1] === mark)) {
      open = text.indexOf(mark, open + 1);
      continue;
    }
    const close = text.indexOf(mark, open + 1);
    if (close < 0) break;
    if (close > open + 1 && !isWord(text.charCodeAt(close + 1))) {
      out.add(text.slice(last, open));
      out.add(hold(`<em>${expand(text.slice(open + 1, close))}</em>`));
      last = close + 1;
      open = text.indexOf(mark, last);
    } else {
      open = close;
    }
  }
  out.add(text.slice(last));
  return out.toString();
}

// ---- characters -----------------------------------------------------------

function nextBracket(text, from) {
  for (let i = from; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 91 || c === 93) return i;
  }
  return -1;
}

const UNICODE_SPACE = /\s/;

function isWs(c) {
  if (c === 32 || (c >= 9 && c <= 13)) return true;
  return c >= 0x80 && UNICODE_SPACE.test(String.fromCharCode(c));
}

function isDigit(c) {
  return c >= 48 && c <= 57;
}

// ASCII letters and digits and "_".
function isWord(c) {
  return isDigit(c) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}

// ---- output ---------------------------------------------------------------

// Builds long output. Pieces gather in a small array that is joined every
// few hundred, so a note with a million fragments leaves a few thousand chunks
// for the garbage collector to carry, not millions of short strings and
// concatenation links.
const CHUNK = 512;

class StringBuilder {
  #pieces = [];
  #chunks = null;

  add(s) {
    this.#pieces.push(s);
    if (this.#pieces.length === CHUNK) {
      (this.#chunks ??= []).push(this.#pieces.join(''));
      this.#pieces = [];
    }
  }

  toString() {
    const tail = concat(this.#pieces);
    return this.#chunks === null ? tail : this.#chunks.join('') + tail;
  }
}

// Few pieces: plain concatenation beats a join.
function concat(pieces) {
  let s = '';
  for (const piece of pieces) s += piece;
  return s;
}
