// Calls an observer somebody else supplied, so the observer can never become the
// failure it was watching. A try/catch alone catches only a synchronous throw: an
// async observer rejects instead, and an unhandled rejection is fatal in some
// hosts. Fire and forget: a slow observer must not stall the loop it observes.

export function notify(call, onError) {
  // The sink is an observer too; with no sink of its own the recursion stops here.
  const report = (err) => {
    if (typeof onError === 'function') notify(() => onError(err));
  };
  try {
    const out = call();
    // Through `then`, not `catch`: a thenable that is not a real promise may lack `catch`.
    if (out !== null && (typeof out === 'object' || typeof out === 'function') && typeof out.then === 'function') {
      out.then(undefined, report);
    }
  } catch (err) {
    report(err);
  }
}
