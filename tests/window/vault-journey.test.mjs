// One note, from the engine's page in the real window to the file on disk.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeVault } from '../support/engine.mjs';
import { sleep } from '../support/webdriver.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, startApp } from './app.mjs';

const NOTE = 'projects/garden.md';
const ORIGINAL = '# Garden\n\nPlant the beans in May.\n';
const TYPED = 'Water them on Sundays.';
const TYPED_AGAIN = 'Net against the birds.';
// WebDriver key codes: Control stays down until the release-all key.
const ENTER = '\uE007';
const CONTROL = '\uE009';
const RELEASE_KEYS = '\uE000';

let vault;
let win;
before(async () => {
  vault = makeVault({ [NOTE]: ORIGINAL, 'welcome.md': '# Welcome\n' });
  win = await startApp({ vault: vault.dir });
});
after(async () => {
  await win?.close();
  vault?.cleanup();
});

test('a note opened, edited and saved in the window is written to the vault', async () => {
  await win.waitForUrl((url) => ENGINE_PAGE.test(url), LANDING_TIMEOUT_MS);
  const row = `#homeNotes [data-note="${NOTE}"]`;
  await win.waitForScript(`return document.querySelector(${JSON.stringify(row)}) !== null`);
  await win.clickSelector(row);

  await win.waitForScript("return document.querySelector('#homeNotes [data-edit-note]') !== null");
  assert.match(await win.executeScript("return document.querySelector('#homeNotes article').textContent"), /Plant the beans in May\./);
  await win.clickSelector('#homeNotes [data-edit-note]');

  await win.waitForScript("return document.activeElement?.id === 'noteDraft'");
  await win.sendKeys(await win.findElement('#noteDraft'), TYPED);
  assert.equal(await win.executeScript("return document.getElementById('noteDraft').value"), ORIGINAL + TYPED);
  await win.clickSelector('#homeNotes [data-save-note]');

  await waitForFile(join(vault.dir, NOTE), ORIGINAL + TYPED);
});

test('Ctrl+S in the note editor saves too', async () => {
  // A save reloads the list in the background, which repaints the pane; typing
  // into a box that is about to be replaced would be lost, so let it settle.
  await untilSameNode('#homeNotes [data-edit-note]');
  await win.clickSelector('#homeNotes [data-edit-note]');
  await win.waitForScript("return document.activeElement?.id === 'noteDraft'");
  await win.sendKeys(await win.findElement('#noteDraft'), `${ENTER}${TYPED_AGAIN}${CONTROL}s${RELEASE_KEYS}`);
  await waitForFile(join(vault.dir, NOTE), `${ORIGINAL}${TYPED}\n${TYPED_AGAIN}`);
});

async function waitForFile(file, text) {
  const deadline = Date.now() + 10_000;
  while (readFileSync(file, 'utf8') !== text && Date.now() < deadline) await sleep(100);
  assert.equal(readFileSync(file, 'utf8'), text);
}

// Until the element matching `css` is the same node twice in a row, 300 ms apart.
async function untilSameNode(css) {
  const deadline = Date.now() + 10_000;
  let last = null;
  while (Date.now() < deadline) {
    const node = await win.findElement(css).catch(() => null);
    if (node && node === last) return;
    last = node;
    await sleep(300);
  }
  throw new Error(`${css} kept being replaced`);
}
