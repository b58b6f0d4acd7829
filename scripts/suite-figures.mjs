// Reads the closing figures each test runner prints, so one line can add them up.

// The closing figures of CTest: "N% tests passed, F tests failed out of T", with
// skipped tests listed as "(Skipped)" and counted among the passed ones.
export function readCtestCounts(text) {
  const m = /(\d+)% tests passed, (\d+) tests? failed out of (\d+)/.exec(text);
  if (!m) return null;
  const failed = Number(m[2]);
  const total = Number(m[3]);
  const skipped = (text.match(/\(Skipped\)/g) ?? []).length;
  return { passed: total - failed - skipped, failed, skipped };
}

// The closing figures of node's TAP reporter; a cancelled test (a timeout, a file
// that crashed) is a failure.
export function readTapCounts(text) {
  const figure = (name) => {
    const m = new RegExp(`^# ${name} (\\d+)$`, 'm').exec(text);
    return m ? Number(m[1]) : null;
  };
  const pass = figure('pass');
  const fail = figure('fail');
  if (pass === null || fail === null) return null;
  return { passed: pass, failed: fail + (figure('cancelled') ?? 0), skipped: (figure('skipped') ?? 0) + (figure('todo') ?? 0) };
}
