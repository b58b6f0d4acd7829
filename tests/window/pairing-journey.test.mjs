// Pairing the real window with a hub: the stored client's pairing form, the
// relay stand-in behind TLS (the window's policy admits wss: and https:, not
// plain ws:), and the engine's hub on a second temporary vault. What the person
// types is what `kelvra hub pair` printed; the window ends up reading the hub's
// notes over the relay.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVault } from '../support/engine.mjs';
import { removeDir } from '../support/hosted.mjs';
import { hubEnv, makeHubStateDir, pairCommand, startHubProcess, startRelayWithAccount } from '../support/hub.mjs';
import { startTlsProxy } from '../support/tls-proxy.mjs';
import { LANDING_TIMEOUT_MS, START_URL, fakeApp, startApp, typeInto, waitForText } from './app.mjs';

const APPLES = 'Apples are red and crisp.';
const FILES = {
  'Apples.md': `# Apples\n\n${APPLES}\n`,
  'work/Plan.md': '# Plan\n\nSee [[Apples]] for the orchard plan.\n',
};
const PAIRED = 'Paired. Reaching your hub…';
const READY = 'Connected to your hub.';
// The origin WebKit sends for pages of the stored client.
const WINDOW_ORIGIN = 'kelvra://app';
const FALLBACK = `${START_URL}&fallback=the%20Kelvra%20engine%20stopped%20before%20it%20was%20ready`;

const js = (value) => JSON.stringify(value);

describe('pairing the desktop window with a hub over the relay', () => {
  // An engine that exits at once keeps the window on the stored client.
  const app = fakeApp('exit 3');
  const fx = { relay: null, proxy: null, hub: null, vault: null, hubState: null, win: null };

  before(async () => {
    fx.relay = await startRelayWithAccount({ allowOrigins: [WINDOW_ORIGIN] });
    fx.proxy = await startTlsProxy({ targetPort: Number(new URL(fx.relay.url).port) });
    fx.vault = makeVault(FILES);
    fx.hubState = makeHubStateDir();
    fx.env = hubEnv({ stateDir: fx.hubState, accountId: fx.relay.accountId, token: fx.relay.token });
    fx.hub = await startHubProcess({ vault: fx.vault.dir, stateDir: fx.hubState, relayUrl: fx.relay.url, env: fx.env });
    fx.win = await startApp({ binary: app.binary, acceptInsecureCerts: true });
    await fx.win.waitForUrl((url) => url === FALLBACK, LANDING_TIMEOUT_MS);
    await fx.win.waitForScript("return document.readyState === 'complete'");
  });

  // Every step may have failed half way: each part is stopped on its own.
  after(async () => {
    await fx.win?.close();
    app.remove();
    await fx.hub?.stop();
    await fx.proxy?.stop();
    await fx.relay?.stop();
    fx.vault?.cleanup();
    for (const dir of [fx.hubState, fx.relay?.stateDir]) if (dir) removeDir(dir);
  });

  test('the printed lines pair the window, Home lists the hub\'s notes and one opens', async () => {
    const { win, proxy } = fx;
    // The front door's account door, its self-hosted way, and from there the way to one's own machine.
    await win.clickSelector('[data-door="bought"]');
    await win.clickSelector('#accountForm [data-managed]');
    await win.clickSelector('#managedForm [data-pair]');
    await win.waitForScript("return Boolean(document.getElementById('pairForm'))");
    const printed = await pairCommand(fx.env);

    await typeInto(win, '#accountId', printed.accountId);
    await typeInto(win, '#code', printed.code);
    await typeInto(win, '#token', printed.token);
    await win.clickSelector('#pairForm summary');
    await typeInto(win, '#relayBase', proxy.wssUrl);
    await typeInto(win, '#apiBase', proxy.httpsUrl);
    await win.clickSelector('#pairForm button[type="submit"]');

    await waitForText(win, 'toast', PAIRED);
    await waitForText(win, 'subtitle', READY);
    await win.waitForScript("return Boolean(document.querySelector('#homeNotes [data-note=\"Apples.md\"]'))", 30_000);
    await win.clickSelector('#homeNotes [data-note="Apples.md"]');
    const shown = await win.waitForScript(
      `return [...document.querySelectorAll('#homeNotes article.md p')].map((p) => p.textContent).find((t) => t === ${js(APPLES)})`,
      30_000,
    );
    assert.equal(shown, APPLES);
    assert.equal(await win.executeScript("return document.getElementById('pairError')"), null, 'the form is gone');
  });
});
