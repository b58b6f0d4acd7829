// Decisions for assistive technology: what a station is called aloud, and where
// focus goes after a paint. Plain words, never "1 item(s)": these strings are spoken.

// The name replaces the button's own text for a screen reader, which is why the
// waiting count belongs in it.
export function stationLabel({ label, index, total, waiting = 0 } = {}) {
  let name = label === null || label === undefined ? '' : String(label).trim();
  if (Number.isFinite(index) && Number.isFinite(total) && total > 0) name += `, station ${index + 1} of ${total}`;
  const count = Number(waiting);
  if (Number.isFinite(count) && count > 0) name += `, ${count} waiting for you`;
  return name;
}

// Painting replaces the whole view, a teleport for a keyboard or a screen reader,
// so a view change moves focus exactly once: to the control the screen is for
// ("entry"), else to the heading that names the new place ("heading"). The first
// paint, a partial repaint, and a screen that placed the caret itself keep focus.
export function focusVerdict({ previousView = null, view, focusInView = false, hasAutofocus = false } = {}) {
  if (previousView === null || view === previousView || focusInView) return 'keep';
  return hasAutofocus ? 'entry' : 'heading';
}
