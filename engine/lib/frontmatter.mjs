// A note's YAML front matter, read into a plain object.
//
// Only the subset notes really use is understood: mappings (nested by
// indentation), block lists ("- item", also at the key's own indentation),
// flow lists ("[a, b]"), plain, single- and double-quoted scalars, numbers,
// booleans, null and comments. Anything else (block scalars, anchors, tags,
// flow maps, multi-line plain scalars, duplicate keys, tab indentation) makes
// the block unreadable and the answer null: a guess at YAML we do not
// implement would show the reader facts their file does not state.

const OPENING = /^---[ \t]*$/;
const CLOSING = /^(---|\.\.\.)[ \t]*$/;
const INTEGER = /^[-+]?\d+$/;
const FLOAT = /^[-+]?(\d+\.\d*|\.\d+|\d+)([eE][-+]?\d+)?$/;
const NULLS = Object.freeze(['~', 'null', 'Null', 'NULL']);
const TRUES = Object.freeze(['true', 'True', 'TRUE']);
const FALSES = Object.freeze(['false', 'False', 'FALSE']);
const UNSUPPORTED_START = /^[|>&*!%@`{]/;
// Real notes nest a few levels; a block nested deeper than this is treated
// as unreadable rather than followed down until the stack runs out.
export const MAX_DEPTH = 32;
const ESCAPES = Object.freeze({ '0': '\0', 'n': '\n', 't': '\t', 'r': '\r', '"': '"', '\\': '\\', '/': '/', ' ': ' ' });

// → an object, or null when the content has no front matter block or the
// block is not in the subset above.
export function parseFrontmatter(content) {
  const lines = String(content).replace(/^\uFEFF/, '').split(/\r?\n/);
  if (!OPENING.test(lines[0])) return null;
  const end = lines.findIndex((line, i) => i > 0 && CLOSING.test(line));
  if (end < 0) return null;
  try {
    const reader = lineReader(lines.slice(1, end));
    if (reader.done()) return {};
    const first = reader.peek();
    const value = isItem(first.text) ? fail() : readMapping(reader, first.indent, 1);
    return reader.done() ? value : fail();
  } catch (error) {
    if (error instanceof Unreadable) return null;
    throw error;
  }
}

class Unreadable extends Error {}

function fail() {
  throw new Unreadable();
}

function lineReader(rawLines) {
  const lines = rawLines
    .filter((line) => line.trim() !== '' && !line.trimStart().startsWith('#'))
    .map((line) => {
      const text = line.trimStart();
      const indent = line.length - text.length;
      if (line.slice(0, indent).includes('\t')) fail();
      return { indent, text: text.trimEnd() };
    });
  let at = 0;
  return {
    done: () => at >= lines.length,
    peek: () => lines[at],
    next: () => lines[at++],
    // A list item that holds a mapping or a list continues at the column of
    // its content, as if that content started a line of its own.
    replace: (line) => { lines[at] = line; },
  };
}

function isItem(text) {
  return text === '-' || text.startsWith('- ');
}

function readMapping(reader, indent, depth) {
  if (depth > MAX_DEPTH) fail();
  const map = {};
  while (!reader.done() && reader.peek().indent >= indent) {
    const line = reader.peek();
    if (line.indent > indent || isItem(line.text)) fail();
    reader.next();
    const { key, rest } = splitKey(line.text);
    if (Object.hasOwn(map, key)) fail();
    const value = rest === '' ? readNested(reader, indent, true, depth) : readScalar(rest);
    Object.defineProperty(map, key, { value, enumerable: true, writable: true, configurable: true });
  }
  return map;
}

function readSequence(reader, indent, depth) {
  if (depth > MAX_DEPTH) fail();
  const list = [];
  while (!reader.done() && reader.peek().indent === indent && isItem(reader.peek().text)) {
    const line = reader.peek();
    const rest = line.text.slice(1).trimStart();
    if (rest === '') {
      reader.next();
      list.push(readNested(reader, indent, false, depth));
    } else if (isItem(rest) || (!/^['"]/.test(rest) && /:(\s|$)/.test(rest))) {
      const inner = { indent: indent + line.text.length - rest.length, text: rest };
      reader.replace(inner);
      list.push(isItem(rest) ? readSequence(reader, inner.indent, depth + 1) : readMapping(reader, inner.indent, depth + 1));
    } else {
      reader.next();
      list.push(readScalar(rest));
    }
  }
  if (!reader.done() && reader.peek().indent > indent) fail();
  return list;
}

// The value of a key or item written on the lines below it: a deeper block,
// a list at the key's own indentation (mappings only), or nothing at all.
function readNested(reader, indent, listMayAlign, depth) {
  if (reader.done()) return null;
  const next = reader.peek();
  if (next.indent > indent) {
    return isItem(next.text) ? readSequence(reader, next.indent, depth + 1) : readMapping(reader, next.indent, depth + 1);
  }
  if (listMayAlign && next.indent === indent && isItem(next.text)) return readSequence(reader, indent, depth + 1);
  return null;
}

function splitKey(text) {
  if (text.startsWith('"') || text.startsWith("'")) {
    const { value, after } = readQuoted(text);
    const colon = after.match(/^\s*:(\s+|$)/) ?? fail();
    return { key: value, rest: after.slice(colon[0].length).trim() };
  }
  const colon = text.search(/:(\s|$)/);
  if (colon <= 0) fail();
  const key = text.slice(0, colon).trim();
  if (UNSUPPORTED_START.test(key) || key.startsWith('[') || key.startsWith('#')) fail();
  return { key, rest: text.slice(colon + 1).trim() };
}

function readScalar(text) {
  if (text.startsWith('"') || text.startsWith("'")) {
    const { value, after } = readQuoted(text);
    return isNothingOrComment(after) ? value : fail();
  }
  if (text.startsWith('[')) return readFlowList(text);
  if (UNSUPPORTED_START.test(text)) return text === '{}' ? {} : fail();
  const word = stripComment(text);
  // "a: b" as a plain value is a nested mapping on one line, which YAML refuses.
  return /:\s/.test(word) ? fail() : typedPlain(word);
}

function readFlowList(text) {
  const close = findFlowEnd(text);
  if (!isNothingOrComment(text.slice(close + 1))) fail();
  const inner = text.slice(1, close).trim();
  if (inner === '') return [];
  const items = [];
  let rest = inner;
  while (rest !== '') {
    let item;
    if (rest.startsWith('"') || rest.startsWith("'")) {
      const quoted = readQuoted(rest);
      item = quoted.value;
      rest = quoted.after.trim();
    } else {
      const comma = rest.indexOf(',');
      const word = (comma < 0 ? rest : rest.slice(0, comma)).trim();
      if (word === '' || /[[\]{}#]/.test(word)) fail();
      item = typedPlain(word);
      rest = comma < 0 ? '' : rest.slice(comma);
    }
    items.push(item);
    if (rest.startsWith(',')) rest = rest.slice(1).trim();
    else if (rest !== '') fail();
  }
  return items;
}

// The index of the "]" that closes a flow list, skipping quoted text; nested
// flow collections are outside the subset.
function findFlowEnd(text) {
  let quote = null;
  for (let i = 1; i < text.length; i += 1) {
    const ch = text[i];
    if (quote) {
      if (ch === '\\' && quote === '"') i += 1;
      else if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '[' || ch === '{') fail();
    else if (ch === ']') return i;
  }
  return fail();
}

function readQuoted(text) {
  const quote = text[0];
  let value = '';
  for (let i = 1; i < text.length; i += 1) {
    const ch = text[i];
    if (quote === "'" && ch === "'") {
      if (text[i + 1] === "'") { value += "'"; i += 1; continue; }
      return { value, after: text.slice(i + 1) };
    }
    if (quote === '"' && ch === '"') return { value, after: text.slice(i + 1) };
    if (quote === '"' && ch === '\\') {
      const { char, used } = readEscape(text, i + 1);
      value += char;
      i += used;
      continue;
    }
    value += ch;
  }
  return fail();
}

function readEscape(text, at) {
  const code = text[at];
  if (Object.hasOwn(ESCAPES, code)) return { char: ESCAPES[code], used: 1 };
  const width = { x: 2, u: 4, U: 8 }[code];
  const hex = width && text.slice(at + 1, at + 1 + width);
  if (!hex || !/^[0-9a-fA-F]+$/.test(hex) || hex.length !== width) fail();
  const point = parseInt(hex, 16);
  if (point > 0x10ffff) fail();
  return { char: String.fromCodePoint(point), used: 1 + width };
}

function isNothingOrComment(text) {
  const rest = text.trim();
  return rest === '' || rest.startsWith('#');
}

// A plain scalar ends where a comment starts (" #"); a "#" inside a word,
// as in "C#", belongs to the value.
function stripComment(text) {
  const hash = text.search(/\s#/);
  return (hash < 0 ? text : text.slice(0, hash)).trim();
}

function typedPlain(word) {
  if (word === '' || NULLS.includes(word)) return null;
  if (TRUES.includes(word)) return true;
  if (FALSES.includes(word)) return false;
  if (INTEGER.test(word)) {
    const number = Number(word);
    return Number.isSafeInteger(number) ? number : word;
  }
  if (FLOAT.test(word)) return Number(word);
  return word;
}
