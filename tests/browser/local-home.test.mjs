// The desktop's local home in Chromium, served as the stored client is, with a
// real `kelvra ui` on a port the system picked: another machine's address is
// refused before anything is sent, a running engine is found, remembered
// across reloads and opened, and a stopped one is said to be stopped.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { DESKTOP_CONNECT_SRC, startStaticServer } from '../support/static-server.mjs';
import { makeVault, startUi } from '../support/engine.mjs';
import { openPage } from '../support/pages.mjs';
import { frame, settledHeadline } from './client-pages.mjs';

const REMEMBERED = 'kelvra.localUi';

const fx = {};
before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.vault = makeVault({ 'Harbour log.md': '# Harbour log\n\nTide at six.\n' });
  fx.ui = await startUi({ vault: fx.vault.dir });
  fx.browser = await launchBrowser();
});
after(async () => {
  await fx.browser?.close();
  await fx.ui?.stop();
  await fx.web?.close();
  fx.vault?.cleanup();
});

const refusing = (host) => `refusing "${host}" as a local address — local mode is loopback only, and this host is not this machine`;
const HOSTILE = [
  { raw: '', error: '`kelvra ui` prints an address when it starts — paste that.' },
  { raw: '192.168.1.5:3000', error: refusing('192.168.1.5') },
  { raw: 'http://3232235781:3000', error: refusing('192.168.1.5') },
  { raw: 'HTTP://0xC0A80105', error: refusing('192.168.1.5') },
  { raw: 'http://127.0.0.1@evil.example', error: refusing('evil.example') },
  { raw: 'http://[fe80::1]:5000', error: refusing('[fe80::1]') },
  { raw: 'ftp://127.0.0.1:21', error: 'local mode speaks http(s) only, got ftp://' },
];

const remembered = (page) => page.evaluate((key) => localStorage.getItem(key), REMEMBERED);
const machineLine = (page) => page.evaluate(() => document.querySelector('[aria-labelledby="machineLabel"] h2')?.textContent ?? null);

async function reloadDoor(page) {
  await page.reload();
  await page.waitForSelector('[data-local-home]');
}

async function paste(page, text) {
  if (!(await page.isVisible('#localUrl'))) await page.click('#view summary');
  await page.fill('#localUrl', text);
  await page.click('#localForm button[type="submit"]');
}

test('the local home: refused, found, remembered, opened, and told when it stopped', async (t) => {
  const door = `${fx.web.url}index.html?shell=desktop`;
  const { page, errors } = await openPage(t, fx.browser, { url: door });
  const elsewhere = [];
  page.on('request', (req) => {
    if (!req.url().startsWith(fx.web.url)) elsewhere.push({ url: req.url(), token: req.headers()['x-kelvra-token'] ?? null });
  });

  assert.equal(await machineLine(page), null, 'nobody looked, so the front door claims nothing');
  await page.click('[data-local-home]');
  assert.equal((await frame(page)).title, 'Kelvra on this machine');
  assert.equal(await page.innerHTML('#subtitle'), 'Your notes, on your own disk. This window is the front of the house; the engine is the <code>kelvra</code> command it opens onto.');
  assert.equal(await settledHeadline(page), 'Kelvra runs on this machine, not in this window. Kelvra is a command-line engine and a vault on your own disk. Install it, run `kelvra ui`, and paste the address it prints — this window will remember it.');
  assert.equal(await page.textContent('#view .cmd'), 'npm install --global kelvra');

  for (const c of HOSTILE) {
    await paste(page, c.raw);
    assert.equal(await page.textContent('#localError'), c.error, c.raw);
    assert.equal(await page.isVisible('#localError'), true, c.raw);
  }
  assert.deepEqual(elsewhere, [], 'nothing was sent anywhere');

  await paste(page, `  HTTP://127.0.0.1:${new URL(fx.ui.origin).port}/notes?x=1 `);
  assert.equal(await settledHeadline(page), 'Kelvra is running on this machine.');
  assert.equal(await page.textContent('#view .cmd'), fx.ui.origin);
  assert.equal(await remembered(page), fx.ui.origin, 'the origin is kept, not what was pasted');
  assert.deepEqual(elsewhere, [{ url: `${fx.ui.origin}/api/ping`, token: null }]);

  await page.click('[data-local-forget]');
  assert.equal(await settledHeadline(page), 'Kelvra runs on this machine, not in this window. Kelvra is a command-line engine and a vault on your own disk. Install it, run `kelvra ui`, and paste the address it prints — this window will remember it.');
  assert.equal(await remembered(page), null);

  await paste(page, fx.ui.origin);
  assert.equal(await settledHeadline(page), 'Kelvra is running on this machine.');
  await reloadDoor(page);
  await page.waitForFunction(() => document.querySelector('[aria-labelledby="machineLabel"] h2')?.textContent === 'Kelvra is running on this machine.');
  assert.equal(elsewhere.length, 3, 'each boot asks again');

  await page.click('[data-local-home]');
  await page.click('#view a.send');
  await page.waitForURL(`${fx.ui.origin}/`);
  await page.waitForSelector('[data-note="Harbour log.md"]');
  await page.goto(door);
  await page.waitForSelector('[data-local-home]');

  await fx.ui.stop();
  fx.ui = null;
  await reloadDoor(page);
  await page.waitForFunction(() => document.querySelector('[aria-labelledby="machineLabel"] h2')?.textContent === 'Kelvra is not answering on this machine.');
  assert.equal(await remembered(page), null, 'an address that did not answer is not kept');
  await reloadDoor(page);
  assert.equal(await machineLine(page), null, 'the next boot starts with no address');

  await page.click('[data-local-home]');
  const dead = `http://127.0.0.1:${new URL(elsewhere[0].url).port}`;
  await paste(page, dead);
  const said = await settledHeadline(page);
  assert.ok(said.startsWith(`Kelvra is not answering on this machine. nothing answered on ${dead}: `), said);
  assert.ok(said.endsWith('Start it with `kelvra ui` in a terminal, then paste the address it prints.'), said);
  assert.equal(await page.inputValue('#localUrl'), dead, 'the address stays in the field to fix');
  assert.deepEqual(errors.filter((e) => !/ERR_CONNECTION_REFUSED/.test(e)), []);
});
