// Typed text across Settings' wholesale repaints, in Chromium on a managed session
// against the hosted stand-in: a key typed into the Settings pairing form while
// the station repaints every 50 ms and its meter read lands keeps every character
// and the caret; the draft lives in memory only, and is gone after leaving the
// station and after signing out.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { holdRoute, openPage } from '../support/pages.mjs';

const RULES = JSON.parse(readFileSync(new URL('../../shared/web-assets.json', import.meta.url), 'utf8'));
const DESKTOP_CONNECT_SRC = RULES.contentPolicy.connectSources.desktop.split(' ');
const SESSION_KEY = 'kelvra.session.v1';
const PASSWORD = 'kk_Typed-Secret-7781';
const STORM_MS = 50;

const fx = {};

before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.api = await startHostedApi({ allowOrigins: [new URL(fx.web.url).origin] });
  fx.token = (await fx.api.makeAccount({ capCents: 500 })).token;
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  await fx.api?.close();
  await fx.web?.close();
});

// The typed key nowhere but in its field: not in the markup (attributes
// included), the address, or either storage.
async function assertNowhere(page, secret) {
  const seen = await page.evaluate(() => ({
    html: document.documentElement.outerHTML,
    address: location.href,
    local: Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'),
    session: Object.keys(sessionStorage).map((k) => `${k}=${sessionStorage.getItem(k)}`).join('\n'),
  }));
  for (const [where, text] of Object.entries(seen)) assert.ok(!text.includes(secret), `the typed key reached the ${where}`);
}

// The station repaints as a read landing repaints it, every 50 ms, counted.
function startStorm(page) {
  return page.evaluate((ms) => {
    window.repaints = 0;
    new MutationObserver(() => { window.repaints += 1; }).observe(document.getElementById('view'), { childList: true });
    window.storm = setInterval(() => document.querySelector('#stations [data-go="settings"]').click(), ms);
  }, STORM_MS);
}

const stopStorm = (page) => page.evaluate(() => clearInterval(window.storm));

// One character, then at least one repaint before the next.
async function typeThroughRepaints(page, text) {
  for (const ch of text) {
    const seen = await page.evaluate(() => window.repaints);
    await page.keyboard.type(ch);
    await page.waitForFunction((n) => window.repaints > n, seen);
  }
}

const field = (page) => page.evaluate(() => {
  const el = document.getElementById('token');
  return { value: el.value, focused: document.activeElement === el, start: el.selectionStart, end: el.selectionEnd };
});

async function openDevicesPane(page) {
  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-pair]');
  await page.waitForSelector('#view #token');
}

test('a key typed while Settings repaints keeps every character and the caret, and is forgotten on leaving and on sign-out', async (t) => {
  const { page, errors } = await openPage(t, fx.browser);
  const record = { v: 1, mode: 'managed', token: fx.token, apiBase: fx.api.base, model: 'auto', pairedAt: 1 };
  await page.addInitScript(([key, value]) => localStorage.setItem(key, value), [SESSION_KEY, JSON.stringify(record)]);
  // The meter is held from the start, so Settings opens with none in hand, asks
  // for it, and the answer lands while the key is being typed.
  const meter = await holdRoute(page, `${fx.api.base}/api/subscription**`);
  await page.goto(fx.web.url);
  await page.waitForSelector('#msgBox');

  await openDevicesPane(page);
  await page.click('#token');
  await startStorm(page);
  await typeThroughRepaints(page, PASSWORD.slice(0, 9));
  meter.release();
  await meter.served;
  await typeThroughRepaints(page, PASSWORD.slice(9));
  assert.deepEqual(await field(page), { value: PASSWORD, focused: true, start: PASSWORD.length, end: PASSWORD.length });

  // A caret moved into the middle stays there through the next repaints.
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowLeft');
  await typeThroughRepaints(page, 'Q');
  const edited = `${PASSWORD.slice(0, -4)}Q${PASSWORD.slice(-4)}`;
  const at = edited.length - 4;
  assert.deepEqual(await field(page), { value: edited, focused: true, start: at, end: at });
  await stopStorm(page);
  await assertNowhere(page, PASSWORD.slice(0, 9));

  // A refused submission keeps the typing, for the reader to correct the field it names.
  await page.click('#pairForm button[type="submit"]');
  await page.waitForSelector('#pairError:not([hidden])');
  await page.click('#stations [data-go="settings"]');
  assert.equal((await field(page)).value, edited);
  await assertNowhere(page, PASSWORD.slice(0, 9));

  // Leaving the station forgets it: back on Settings the field is empty.
  await page.click('#stations [data-go="home"]');
  await page.waitForSelector('#msgBox');
  await openDevicesPane(page);
  assert.equal((await field(page)).value, '');
  await assertNowhere(page, PASSWORD.slice(0, 9));

  // Signing out forgets it too, even though the station did not change.
  await page.click('#token');
  await page.keyboard.type(PASSWORD);
  await page.click('#view [data-pane=""]');
  await page.waitForSelector('#view [data-forget]');
  page.on('dialog', (dialog) => dialog.accept());
  await page.click('#view [data-forget]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Signed out. This device no longer holds anything.');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
  await page.click('#view [data-pair]');
  await page.waitForSelector('#view #token');
  assert.equal((await field(page)).value, '');
  await assertNowhere(page, PASSWORD.slice(0, 9));
  assert.deepEqual(errors, []);
});
