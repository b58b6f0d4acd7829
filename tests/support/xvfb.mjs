// A private X server for callers that are not already under xvfb-run.
// Xvfb picks the free display number itself (-displayfd) and writes it once it
// accepts connections, so there is no guessing and no race with another server.
import { spawn } from 'node:child_process';

export const XVFB_PATH = '/usr/bin/Xvfb';
export const SCREEN = '1400x1000x24';
const READY_TIMEOUT_MS = 10_000;
const STOP_GRACE_MS = 2_000;

export async function startXvfb({ screen = SCREEN } = {}) {
  // Its own process group: a Ctrl-C meant for the caller must not take the
  // display away before the caller has closed the window on it.
  const child = spawn(XVFB_PATH, ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const killNow = () => child.kill('SIGKILL');
  process.once('exit', killNow);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    process.off('exit', killNow);
    if (child.exitCode !== null || child.signalCode !== null) return;
    const timer = setTimeout(killNow, STOP_GRACE_MS);
    child.kill('SIGTERM');
    await exited;
    clearTimeout(timer);
  };
  try {
    const number = await readDisplayNumber(child);
    return { display: `:${number}`, pid: child.pid, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

function readDisplayNumber(child) {
  return new Promise((resolve, reject) => {
    let written = '';
    let errors = '';
    const fail = (why) => {
      clearTimeout(timer);
      const detail = errors.trim().split('\n').pop();
      reject(new Error(`${why}${detail ? `: ${detail}` : ''}`));
    };
    const timer = setTimeout(() => fail(`Xvfb did not start within ${READY_TIMEOUT_MS} ms`), READY_TIMEOUT_MS);
    child.stderr.on('data', (chunk) => { errors += chunk; });
    const onError = (err) => fail(`Xvfb could not be started (${err.message}); install xvfb`);
    const onExit = (code, signal) => fail(`Xvfb exited (${signal || `code ${code}`})`);
    child.once('error', onError);
    child.once('exit', onExit);
    child.stdio[3].on('data', (chunk) => {
      written += chunk;
      if (!written.includes('\n')) return;
      clearTimeout(timer);
      child.off('exit', onExit);
      child.off('error', onError);
      child.stdio[3].destroy();
      child.stderr.destroy();
      resolve(Number(written.trim()));
    });
  });
}
