// Keeps one failure from becoming a larger one: a frame drawn under a guard, so a
// station that throws costs that station and not the window; one toast line with
// one timer; and the Copy path behind every command the product asks a person to
// type. Also home of `esc`, the one escaping every value passes on its way into
// markup. Nothing here touches a document or timers of its own: the caller hands
// them in.

import { notify } from '../vendor/util/observer.mjs';

export const CRASH_NOTICE = Object.freeze({
  label: 'This screen did not draw',
  message:
    'Something in this station went wrong. Nothing you have written is affected, and the rest of Kelvra still works — pick another station, or come back to this one.',
});

export const COPY_LABEL = 'Copy';
export const COPY_DONE = 'Copied. Paste it into your terminal.';
export const COPY_REFUSED = 'This browser would not let Kelvra use the clipboard. Select the line and copy it by hand.';
export const TOAST_MS = Object.freeze({ good: 3200, bad: 6500 });

const ENTITIES = Object.freeze({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' });

export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (ch) => ENTITIES[ch]);
}

// Never a stack: the reader learns the fault is ours, nothing of theirs is lost,
// and the rest of the window still works.
export function crashNotice() {
  return CRASH_NOTICE;
}

// The fallback runs in whatever state the failure left behind, so it is called
// through `notify`: a recovery path that can take the window down is worse than none.
export function runGuarded(draw, { onCrash } = {}) {
  try {
    draw();
    return { ok: true, error: null };
  } catch (thrown) {
    const error = thrown instanceof Error ? thrown : new Error(String(thrown));
    if (typeof onCrash === 'function') notify(() => onCrash(crashNotice(error), thrown));
    return { ok: false, error };
  }
}

// One toast at a time: a new one replaces the text and restarts the one timer, so
// the last toast shown decides when the line hides. `toast.dismiss()` hides it at
// once, for a screen whose news makes the standing toast untrue.
export function createToaster({ element, setTimer = globalThis.setTimeout, clearTimer = globalThis.clearTimeout }) {
  let hideTimer = null;
  const hide = () => {
    hideTimer = null;
    element.setAttribute('data-on', 'false');
  };
  function toast(msg, bad) {
    if (!element) return;
    element.textContent = msg;
    element.classList.toggle('bad', bad === true);
    element.setAttribute('data-on', 'true');
    if (hideTimer !== null) clearTimer(hideTimer);
    hideTimer = setTimer(hide, bad === true ? TOAST_MS.bad : TOAST_MS.good);
  }
  toast.dismiss = () => {
    if (!element || hideTimer === null) return;
    clearTimer(hideTimer);
    hide();
  };
  return toast;
}

// Real markup, always visible and in the tab order: a phone has no hover. The
// attribute carries literal text only, never a secret.
export function copyButton(text, label = COPY_LABEL) {
  return `<button type="button" class="copybtn tap" data-copy-cmd="${esc(text)}">${esc(label)}</button>`;
}

export function cmdBlock(cmd) {
  return `<div class="cmdrow"><pre class="cmd"><code>${esc(cmd)}</code></pre>${copyButton(cmd)}</div>`;
}

// The one clipboard path, so the failure sentence cannot drift between callers.
export async function copyToClipboard(text, ok, { clipboard, toast }) {
  try {
    await clipboard.writeText(String(text ?? ''));
  } catch {
    toast(COPY_REFUSED, true);
    return;
  }
  toast(ok, false);
}
