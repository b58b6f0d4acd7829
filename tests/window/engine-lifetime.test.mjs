// No engine outlives the app, however the app ends.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeVault } from '../support/engine.mjs';
import { sleep } from '../support/webdriver.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, engineProcesses, fakeApp, groupMembers, isAlive, startApp } from './app.mjs';
import { click } from './pointer.mjs';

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

// The same with an engine that only waits, so the window stays on the stored
// client: its process group is left empty.
describe('however the app ends, the engine\'s process group ends with it', () => {
  const CLOSE_BUTTON = { x: 31, y: 27 };
  const cases = [
    {
      name: 'the close button is clicked',
      end: async (win) => {
        const rect = await win.windowRect();
        click({ x: rect.x + CLOSE_BUTTON.x, y: rect.y + CLOSE_BUTTON.y });
      },
      within: 10_000,
    },
    { name: 'the app gets SIGTERM', end: (win, appPid) => process.kill(appPid, 'SIGTERM'), within: 10_000 },
    { name: 'the app is killed with SIGKILL', end: (win, appPid) => process.kill(appPid, 'SIGKILL'), within: 5_000 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const app = fakeApp('echo $$ > "$(dirname "$0")/engine.pid"; exec sleep 120');
      const pidFile = join(app.dir, 'engine.pid');
      let win;
      let group = null;
      try {
        win = await startApp({ binary: app.binary });
        const appPid = win.appPid();
        await win.waitForScript("return document.readyState === 'complete' && !document.querySelector('#view .boot')");
        await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, 'utf8').trim() !== '', GONE_WITHIN_MS, 'the engine never started');
        group = Number(readFileSync(pidFile, 'utf8'));
        assert.deepEqual(groupMembers(group), [group], 'the engine does not lead its own process group');
        await c.end(win, appPid);
        await waitFor(() => !isAlive(appPid), c.within, 'the app did not exit');
        await waitFor(() => groupMembers(group).length === 0, GONE_WITHIN_MS, () =>
          `engine processes outlived the app: ${groupMembers(group).join(', ')}`);
      } finally {
        if (group) killGroup(group);
        await win?.close();
        app.remove();
      }
    });
  }
});

function killGroup(group) {
  try { process.kill(-group, 'SIGKILL'); } catch { /* already gone */ }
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
