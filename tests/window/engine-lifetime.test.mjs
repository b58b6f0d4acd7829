// No engine outlives the app, however the app ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVault } from '../support/engine.mjs';
import { sleep } from '../support/webdriver.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, engineProcesses, isAlive, startApp } from './app.mjs';

const GONE_WITHIN_MS = 5_000;

const cases = [
  {
    name: 'the session is deleted after the window landed',
    ready: landed,
    end: (win) => win.deleteSession(),
  },
  {
    name: 'the app is killed with SIGKILL after the window landed',
    ready: landed,
    end: (win, appPid) => process.kill(appPid, 'SIGKILL'),
  },
  {
    // The launcher may not have stored the child yet: nothing but the
    // process's own arrangements can take the engine down here.
    name: 'the app is killed with SIGKILL the moment its engine appears',
    ready: engineAppeared,
    end: (win, appPid) => process.kill(appPid, 'SIGKILL'),
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const vault = makeVault({ 'welcome.md': '# Welcome\n' });
    let win;
    try {
      win = await startApp({ vault: vault.dir });
      const appPid = win.appPid();
      assert.ok(appPid, 'the driver started no app process');
      await c.ready(win, vault.dir);
      assert.notEqual(engineProcesses(vault.dir).length, 0, 'no engine process found while the app runs');
      await c.end(win, appPid);
      await waitFor(() => !isAlive(appPid), GONE_WITHIN_MS, 'the app did not exit');
      await waitFor(() => engineProcesses(vault.dir).length === 0, GONE_WITHIN_MS, () =>
        `an engine process outlived the app: ${engineProcesses(vault.dir).map((p) => `${p.pid} ${p.cmdline}`).join('; ')}`);
    } finally {
      killLeftovers(vault.dir);
      await win?.close();
      vault.cleanup();
    }
  });
}

function landed(win) {
  return win.waitForUrl((url) => ENGINE_PAGE.test(url), LANDING_TIMEOUT_MS);
}

function engineAppeared(win, vault) {
  return waitFor(() => engineProcesses(vault).length > 0, LANDING_TIMEOUT_MS, 'the engine never started', 5);
}

async function waitFor(check, timeoutMs, failure, pollMs = 50) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) {
      throw new Error(typeof failure === 'function' ? failure() : failure);
    }
    await sleep(pollMs);
  }
}

// A failed case must not leave its engine running for the next one.
function killLeftovers(vault) {
  for (const { pid } of engineProcesses(vault)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
}
