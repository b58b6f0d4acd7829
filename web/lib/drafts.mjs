// What the reader typed, kept outside the document so a wholesale repaint does not
// throw it away. The store is a Map the entry module holds in memory and nowhere
// else: never storage, never an attribute, never an address. Works on any root with
// `querySelectorAll` and any element with a `value`, so the rules run without a browser.

export const DRAFTABLE = 'input, textarea, select';

// A checkbox's state comes from the model, and a file input cannot be set by a script.
export const NEVER_DRAFTED = Object.freeze(['checkbox', 'radio', 'file', 'submit', 'button', 'reset', 'hidden', 'range']);

const TAGS = Object.freeze(['INPUT', 'TEXTAREA', 'SELECT']);

function attribute(el, name) {
  return typeof el.getAttribute === 'function' ? el.getAttribute(name) : null;
}

// No key, no draft: guessing by position is how a password lands in an e-mail box.
export function draftKey(el) {
  if (!el) return null;
  const named = String(attribute(el, 'data-draft') ?? '').trim();
  if (named) return named;
  const id = String(el.id ?? '').trim();
  return id || null;
}

export function isDraftable(el) {
  if (!el || typeof el.value !== 'string') return false;
  if (el.tagName && !TAGS.includes(String(el.tagName).toUpperCase())) return false;
  if (NEVER_DRAFTED.includes(String(el.type ?? '').toLowerCase())) return false;
  return draftKey(el) !== null;
}

// An emptied field is remembered as empty, so the next repaint cannot hand the old text back.
export function rememberDraft(store, el) {
  if (!store || !isDraftable(el)) return null;
  const key = draftKey(el);
  store.set(key, el.value);
  return key;
}

// The focused control's key and where its caret sits, so a repaint can put the
// caret back where it was rather than at the end; null for a control with no draft.
// Reading the selection of an e-mail input throws in some browsers.
export function focusOf(el) {
  if (!isDraftable(el)) return null;
  try {
    return { key: draftKey(el), start: el.selectionStart, end: el.selectionEnd };
  } catch {
    return { key: draftKey(el), start: null, end: null };
  }
}

function controlsUnder(root) {
  try {
    return [...root.querySelectorAll(DRAFTABLE)];
  } catch {
    return null;
  }
}

// Drafts whose fields are not on screen stay in the store: a sub-form that comes
// back (the reset form and then the login form again) finds its text waiting.
export function restoreDrafts(root, store, { focusKey = null, caretToEnd = true, caret = null } = {}) {
  if (!root || !store || typeof root.querySelectorAll !== 'function') return [];
  const controls = controlsUnder(root);
  if (!controls) return [];
  const restored = [];
  for (const el of controls) {
    if (!isDraftable(el)) continue;
    const key = draftKey(el);
    if (!store.has(key)) continue;
    const value = store.get(key);
    // Fresh markup that filled a value in is never blanked by a stale empty draft.
    if (value === '' && el.value !== '') continue;
    if (el.value === value) continue;
    el.value = value;
    restored.push(key);
  }
  if (focusKey !== null) settleCaret(controls.find((el) => draftKey(el) === focusKey), { caretToEnd, caret });
  return restored;
}

// Focusing and selecting are attempted; a control that refuses either (an e-mail
// input has no selection) keeps what it has.
function settleCaret(el, { caretToEnd, caret }) {
  if (!el) return;
  try {
    el.focus({ preventScroll: true });
  } catch {
    return;
  }
  if (typeof el.setSelectionRange !== 'function') return;
  const length = el.value.length;
  const wanted = Number.isInteger(caret?.start) && Number.isInteger(caret?.end)
    ? [Math.min(caret.start, length), Math.min(caret.end, length)]
    : caretToEnd ? [length, length] : null;
  if (!wanted) return;
  try {
    el.setSelectionRange(wanted[0], wanted[1]);
  } catch {
    // A control without a selection keeps its caret where focusing put it.
  }
}

export function clearDrafts(store, keys = null) {
  if (!store) return 0;
  if (keys === null || keys === undefined) {
    const size = store.size;
    store.clear();
    return size;
  }
  let removed = 0;
  for (const key of [].concat(keys)) if (store.delete(key)) removed += 1;
  return removed;
}
