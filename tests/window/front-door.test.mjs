// The front door in the real desktop window: an engine that cannot start
// leaves the window on the stored client with the reason, and from its front
// door the person reaches a `kelvra ui` they started themselves by pasting the
// address it printed, and opens it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVault, startUi } from '../support/engine.mjs';
import { LANDING_TIMEOUT_MS, START_URL, fakeApp, startApp, typeInto, waitForText } from './app.mjs';

const REASON = 'the Kelvra engine stopped before it was ready';
const FALLBACK = `${START_URL}&fallback=${encodeURIComponent(REASON)}`;
const RUNNING = 'Kelvra is running on this machine.';

// Submits the address and reads the verdict. The probe gives up after 700 ms,
// as it must; on a loaded machine the window's very first request can take
// longer, and a person would press the button again, so it is pressed up to
// three times; a fault that is not the clock fails all three.
async function lookFor(win) {
  for (let attempt = 1; ; attempt += 1) {
    await win.clickSelector('#localForm button[type="submit"]');
    const verdict = await win.waitForScript(
      "const label = document.querySelector('#view .section .label')?.textContent; return label !== 'Looking' && [document.getElementById('localHeading').textContent, document.querySelector('#view .note').textContent]",
      30_000,
    );
    if (verdict[0] === RUNNING) return RUNNING;
    if (attempt === 3) return verdict.join(' ');
    if (!(await win.executeScript("return document.getElementById('localUrl')?.checkVisibility() === true"))) await win.clickSelector('#view summary');
  }
}

describe('the desktop front door after a failed start', () => {
  // An engine that exits at once keeps the window on the stored client.
  const app = fakeApp('exit 3');
  const fx = { ui: null, vault: null, win: null };

  before(async () => {
    fx.vault = makeVault({ 'Harbour log.md': '# Harbour log\n\nTide at six.\n' });
    fx.ui = await startUi({ vault: fx.vault.dir });
    fx.win = await startApp({ binary: app.binary });
    await fx.win.waitForUrl((url) => url === FALLBACK, LANDING_TIMEOUT_MS);
    await fx.win.waitForScript("return document.readyState === 'complete'");
  });

  after(async () => {
    await fx.win?.close();
    app.remove();
    await fx.ui?.stop();
    fx.vault?.cleanup();
  });

  test('the front door says why, and leads to the engine the person started', async () => {
    const { win, ui } = fx;
    await waitForText(win, 'title', 'Two ways to start.');
    await waitForText(win, 'toast', `Kelvra's local engine could not start — running in connect mode. ${REASON}`);
    const doors = await win.executeScript("return [...document.querySelectorAll('[data-door]')].map((b) => b.dataset.door)");
    assert.deepEqual(doors, ['bought', 'ownkey']);

    await win.clickSelector('[data-local-home]');
    await waitForText(win, 'title', 'Kelvra on this machine');
    await win.clickSelector('#view summary');
    await typeInto(win, '#localUrl', `127.0.0.1:${new URL(ui.origin).port}`);
    assert.equal(await lookFor(win), RUNNING);
    assert.equal(await win.executeScript("return localStorage.getItem('kelvra.localUi')"), ui.origin);

    await win.clickSelector('#view a.send');
    await win.waitForUrl((url) => url === `${ui.origin}/`);
    await win.waitForScript("return Boolean(document.querySelector('[data-note=\"Harbour log.md\"]'))", 30_000);
  });
});
