// A deterministic stand-in for the assistant: it says what it is and quotes
// the notes whose words match the question. No model, no network, the same
// answer for the same vault, so the whole conversation path can run here.

export const RESPONDER_MODEL = 'kelvra-local-responder';
export const RESPONDER_INTRO = 'I am Kelvra\'s local responder, not a language model: I only quote the notes in your vault that share words with your question.';

const MAX_NOTES_QUOTED = 3;
const MAX_LINE_CHARS = 200;
const MIN_WORD_CHARS = 3;
// Words too common to say anything about which note is meant.
const STOP_WORDS = new Set(['the', 'and', 'for', 'are', 'but', 'not', 'you', 'all', 'any', 'can', 'was', 'what', 'when', 'where', 'which', 'who', 'why', 'how', 'with', 'this', 'that', 'have', 'from', 'about', 'does', 'did', 'into', 'your', 'there', 'their', 'they', 'them', 'then', 'than', 'its', 'our', 'out', 'some', 'tell', 'show', 'find', 'give', 'notes', 'note']);

// The text of the last question a person asked in a role/content list.
export function lastQuestion(messages) {
  const list = Array.isArray(messages) ? messages : [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = list[i];
    if (m && m.role === 'user' && typeof m.content === 'string' && m.content.trim() !== '') return m.content.trim();
  }
  return '';
}

export function questionWords(question) {
  const words = String(question).toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  return [...new Set(words.filter((w) => w.length >= MIN_WORD_CHARS && !STOP_WORDS.has(w)))];
}

// notes: [{ path, content }] → { text, fragments, quoted }. The fragments
// joined are exactly the text, so a stream and its reply never disagree.
export function respond({ question, notes }) {
  const words = questionWords(question);
  const hits = words.length === 0 ? [] : rankNotes(notes, words).slice(0, MAX_NOTES_QUOTED);
  const parts = [`${RESPONDER_INTRO}\n\n`];
  if (question === '') parts.push('You did not ask anything I could look for.');
  else if (hits.length === 0) parts.push(`No note in your vault mentions ${words.length ? words.map((w) => `"${w}"`).join(', ') : 'anything I could look for'}.`);
  else {
    parts.push(`${hits.length === 1 ? 'One note matches' : `${hits.length} notes match`} "${question}":\n`);
    for (const hit of hits) parts.push(`\n- ${hit.path}: "${hit.line}"`);
  }
  return { text: parts.join(''), fragments: parts, quoted: hits.map((h) => h.path) };
}

// Most matching words first, then the path, so the order never depends on
// the disk's listing order.
function rankNotes(notes, words) {
  const ranked = [];
  for (const note of notes) {
    const lower = String(note.content).toLowerCase();
    const pathLower = String(note.path).toLowerCase();
    const score = words.filter((w) => lower.includes(w) || pathLower.includes(w)).length;
    if (score > 0) ranked.push({ path: note.path, score, line: bestLine(note.content, words) });
  }
  return ranked.sort((a, b) => b.score - a.score || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

function bestLine(content, words) {
  let best = '';
  let bestScore = 0;
  for (const raw of String(content).split('\n')) {
    const line = raw.trim();
    const lower = line.toLowerCase();
    const score = words.filter((w) => lower.includes(w)).length;
    if (score > bestScore) {
      best = line;
      bestScore = score;
    }
  }
  const line = best || String(content).trim().split('\n')[0] || '';
  return line.length > MAX_LINE_CHARS ? `${line.slice(0, MAX_LINE_CHARS - 1)}…` : line;
}
