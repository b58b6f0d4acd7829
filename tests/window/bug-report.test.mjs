// A bug report from the engine's page in the real window: the engine the app
// started forwards it to the hosted stand-in, without the session token in the
// page address it carries.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeVault } from '../support/engine.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, startApp } from './app.mjs';

const SENT = 'Sent. Thank you — we read every one of these.';

let api;
let vault;
let win;
before(async () => {
  api = await startHostedApi();
  vault = makeVault({ 'welcome.md': '# Welcome\n' });
  win = await startApp({ vault: vault.dir, env: { KELVRA_HOSTED_URL: api.base } });
});
after(async () => {
  await win?.close();
  await api?.close();
  vault?.cleanup();
});

test('a report sent from the window lands at the hosted service as a desktop report', async () => {
  const address = await win.waitForUrl((url) => ENGINE_PAGE.test(url), LANDING_TIMEOUT_MS);
  const [, , token] = ENGINE_PAGE.exec(address);
  await win.waitForScript("return document.querySelector('#homeNotes [data-note]') !== null");

  await win.clickSelector('#bugTrigger');
  await win.waitForScript("return document.getElementById('bugDialog').open && document.activeElement?.id === 'bugSummary'");
  await win.sendKeys(await win.findElement('#bugSummary'), 'The window went blank after a save.');
  await win.clickSelector('#bugSubmit');
  await win.waitForScript(`return document.getElementById('bugSaid').textContent === ${JSON.stringify(SENT)}`);

  const [id] = readdirSync(join(api.stateDir, 'bugs'));
  const report = JSON.parse(readFileSync(join(api.stateDir, 'bugs', id, 'report.json'), 'utf8'));
  assert.deepEqual([report.platform, report.rating, report.summary], ['desktop', 3, 'The window went blank after a save.']);
  assert.equal(report.meta.url, address.replace(/&t=[^&#]*$/, ''));
  assert.equal(report.meta.url.includes(token), false);
  await win.waitForScript("return !document.getElementById('bugDialog').open");
});
