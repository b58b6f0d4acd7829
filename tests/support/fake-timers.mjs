// A clock that moves only when a test moves it, with the setTimeout/clearTimeout pair
// the hub modules take, so a 45-second deadline is crossed without waiting for it.
export function fakeTimers(start = 1_000_000) {
  let time = start;
  let nextHandle = 1;
  const timers = new Map();
  return {
    now: () => time,
    setTimer(fn, ms) {
      const handle = nextHandle++;
      timers.set(handle, { fn, at: time + ms });
      return handle;
    },
    clearTimer(handle) {
      timers.delete(handle);
    },
    // Fires every timer due by the new time, earliest first.
    advance(ms) {
      const until = time + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        time = due[1].at;
        due[1].fn();
      }
      time = until;
    },
    pending: () => timers.size,
  };
}
