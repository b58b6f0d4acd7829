// Where the real window goes: the stored client first, then the engine's page
// when the engine announces itself, or back to the stored client with the reason.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVault } from '../support/engine.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, START_URL, TOKEN_FORM, fakeApp, startApp } from './app.mjs';

describe('the window at start', () => {
  // An engine that never announces: the launcher waits, so the start address stays.
  const app = fakeApp('exec sleep 600');
  let win;
  before(async () => { win = await startApp({ binary: app.binary }); });
  after(async () => { await win?.close(); app.remove(); });

  test('the start address is the stored client as the desktop surface', async () => {
    assert.equal(await win.currentUrl(), START_URL);
    const title = await win.waitForScript("return document.readyState === 'complete' && document.title");
    assert.match(title, /^Kelvra/);
  });

  test('it opens at 1180 by 800, centred, with the page filling it', async () => {
    const rect = await win.windowRect();
    const [width, height, screenWidth] = await win.executeScript('return [innerWidth, innerHeight, screen.width]');
    assert.deepEqual([rect.width, rect.height, width, height], [1180, 800, 1180, 800]);
    assert.ok(Math.abs(rect.x - (screenWidth - rect.width) / 2) <= 1, `x ${rect.x} on a screen ${screenWidth} wide`);
  });

  test('it cannot be made smaller than 720 by 540', async () => {
    const before = await win.windowRect();
    await win.setWindowRect({ width: 400, height: 300 });
    const rect = await win.windowRect();
    await win.setWindowRect({ width: before.width, height: before.height });
    assert.deepEqual([rect.width, rect.height], [720, 540]);
  });
});

describe('a failing engine sends the window back to the stored client with the reason', () => {
  const cases = [
    {
      name: 'an engine that exits before announcing',
      sidecar: 'exit 3',
      reason: 'the Kelvra engine stopped before it was ready',
      url: `${START_URL}&fallback=the%20Kelvra%20engine%20stopped%20before%20it%20was%20ready`,
    },
    {
      // Port 9 (discard) is closed on loopback here, so every probe is refused.
      name: 'an engine that announces a port nobody answers on',
      sidecar: 'echo KELVRA_APP_PORT=9; echo KELVRA_APP_TOKEN=abc; exec sleep 600',
      reason: 'the Kelvra engine did not answer on 127.0.0.1:9',
      url: `${START_URL}&fallback=the%20Kelvra%20engine%20did%20not%20answer%20on%20127.0.0.1%3A9`,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const app = fakeApp(c.sidecar);
      let win;
      try {
        win = await startApp({ binary: app.binary });
        await win.waitForUrl((url) => url === c.url, LANDING_TIMEOUT_MS);
        const fallback = await win.executeScript("return new URLSearchParams(location.search).get('fallback')");
        assert.equal(fallback, c.reason);
        // The stored client tells the person why, in the shell's own words.
        await win.waitForScript(`return document.getElementById('toast')?.textContent.includes(${JSON.stringify(c.reason)})`);
      } finally {
        await win?.close();
        app.remove();
      }
    });
  }
});

describe('an announcing engine takes the window to its own page', () => {
  const vault = makeVault({ 'welcome.md': '# Welcome\n' });
  let win;
  before(async () => { win = await startApp({ vault: vault.dir }); });
  after(async () => { await win?.close(); vault.cleanup(); });

  test('the window lands on the loopback page with the engine token', async () => {
    const url = await win.waitForUrl((u) => ENGINE_PAGE.test(u), LANDING_TIMEOUT_MS);
    const [, port, token] = ENGINE_PAGE.exec(url);
    assert.ok(Number(port) > 0 && Number(port) <= 65535, `port ${port}`);
    assert.match(token, TOKEN_FORM);
    // The page is really the engine's: its ping names the service.
    const ping = await win.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; fetch("/api/ping").then((r) => r.json()).then(done, (e) => done(String(e)))',
    );
    assert.equal(ping.service, 'kelvra-ui');
  });

  test('the loopback page sees no shell bridge', async () => {
    await win.waitForScript("return document.readyState === 'complete'");
    const seen = await win.executeScript('return [typeof window.__KELVRA_BRIDGE__, typeof window.KelvraBridge]');
    assert.deepEqual(seen, ['undefined', 'undefined']);
  });
});
