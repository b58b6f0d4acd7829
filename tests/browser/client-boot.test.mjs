// Boot's branches in a real browser: which first screen each host gets.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, useBrowser } from '../support/pages.mjs';
import { frame, routeEngineMeta } from './client-pages.mjs';

const fx = useBrowser();

const BROWSER_HOLDS = 'Nothing yet. Connecting stores one thing in this browser: a key that only this device holds, and the key that proves the account is yours. No notes, no history.';
const WINDOW_HOLDS = 'Nothing yet. This window holds no notes and no key. Setting Kelvra up stores one key on this device, and nothing else.';
const LOCAL_HOLDS = 'Your notes are files on this disk. This window reads and writes them through the Kelvra engine running on this machine.';
const STATION_NAMES = [
  'Home, station 1 of 5',
  'Team, station 2 of 5',
  'Automations, station 3 of 5',
  'Activity, station 4 of 5',
  'Settings, station 5 of 5',
];

test('a plain browser lands on Home, browsing, with the whole rail', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: fx.server.url });
  const f = await frame(page);
  assert.equal(f.title, 'Home');
  assert.equal(f.eyebrow, 'Your notes, and Kelvra');
  assert.equal(f.pre, 'false');
  assert.equal(f.chrome, 'false', 'a browser tab owns no window band');
  assert.equal(f.band, '0px');
  assert.deepEqual(f.stations, STATION_NAMES);
  assert.equal(f.current, 'home');
  assert.equal(f.where, 'Home · 1 of 5');
  assert.equal(f.footLabel, 'Not set up yet');
  assert.equal(f.status, 'Not set up yet');
  assert.equal(f.condition, 'Your machine is not answering.');
  assert.equal(f.holdsLabel, 'What this browser holds');
  assert.equal(f.holds, BROWSER_HOLDS);
  assert.equal(f.cut, 'false', 'browsing is not a session: no entrance');
  assert.deepEqual(errors, []);
});

test('?shell=desktop lands on the front door and is remembered for the tab only', async (t) => {
  const { page, context, errors } = await openPage(t, fx.browser, { url: `${fx.server.url}?shell=desktop` });
  const door = await frame(page);
  assert.equal(door.title, 'Two ways to start.');
  assert.equal(door.pre, 'true');
  assert.equal(door.chrome, 'true');
  assert.equal(door.band, '44px');
  assert.deepEqual(door.stations, [], 'pre-auth has no rail');
  assert.equal(door.where, '');
  assert.equal(door.holdsLabel, 'What this device holds');
  assert.equal(door.holds, WINDOW_HOLDS);
  assert.match(door.view, /I already bought Kelvra/);
  assert.match(door.view, /Use my own AI key/);
  const worked = await page.$eval('#furrow .worked', (p) => p.getAttribute('stroke-dasharray'));
  assert.equal(worked, '0 100000', 'nothing to report a position on');

  await page.goto(`${fx.server.url}settings`);
  await page.waitForSelector('#view:not(:has(.boot))', { state: 'attached' });
  assert.equal((await frame(page)).title, 'Two ways to start.', 'the surface outlives a dropped query');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('kelvra.shell')), 'desktop');

  const fresh = await context.browser().newContext();
  t.after(() => fresh.close());
  const other = await fresh.newPage();
  await other.goto(fx.server.url);
  await other.waitForSelector('#view:not(:has(.boot))', { state: 'attached' });
  assert.equal((await frame(other)).title, 'Home', 'a new browser session starts as a browser again');
  assert.deepEqual(errors, []);
});

test('fallback shows the bad toast with the reason exactly as it arrived', async (t) => {
  const reason = 'Zugriff verweigert — ünïcødé ✓ <b>&amp;</b> 100%';
  const url = `${fx.server.url}index.html?shell=desktop&fallback=${encodeURIComponent(reason)}`;
  const { page, errors } = await openPage(t, fx.browser, { url });
  const f = await frame(page);
  assert.equal(f.toast, `Kelvra's local engine could not start — running in connect mode. ${reason}`);
  assert.equal(f.toastBad, true);
  assert.equal(f.toastOn, 'true');
  assert.equal(await page.$$eval('#toast *', (els) => els.length), 0, 'the reason is text, never markup');
  assert.equal(f.title, 'Two ways to start.');
  assert.deepEqual(errors, []);
});

test('a page carrying the engine meta elements starts the local session on Home', async (t) => {
  const { page, errors } = await openPage(t, fx.browser);
  await routeEngineMeta(page, fx.server.url);
  await page.addInitScript(() => {
    window.cutLog = [];
    new MutationObserver((changes) => changes.forEach((c) => window.cutLog.push(c.target.dataset.cut)))
      .observe(document, { subtree: true, attributeFilter: ['data-cut'] });
  });
  await page.goto(fx.server.url);
  await page.waitForSelector('#view:not(:has(.boot))', { state: 'attached' });
  const f = await frame(page);
  assert.equal(f.title, 'Home');
  assert.equal(f.pre, 'false');
  assert.equal(f.footLabel, 'Signed in on this device');
  assert.equal(f.status, 'Reading your notes on this disk');
  assert.equal(f.live, 'true');
  assert.equal(f.condition, '');
  assert.equal(f.holds, LOCAL_HOLDS);
  assert.equal(await page.evaluate(() => document.documentElement.outerHTML.includes('tok_en-1')), true,
    'the token sits only in the meta element the engine wrote');
  assert.equal(await page.$$eval('[data-token], [value="tok_en-1"]', (els) => els.length), 0);
  const token = await page.evaluate((t) => ({
    inDocument: document.documentElement.outerHTML.split(t).length - 1,
    inMeta: document.querySelector('meta[name="kelvra-token"]')?.getAttribute('content'),
    inStorage: [localStorage, sessionStorage].some((store) => Object.keys(store).some((k) => k.includes(t) || String(store.getItem(k)).includes(t))),
  }), 'tok_en-1');
  assert.deepEqual(token, { inDocument: 1, inMeta: 'tok_en-1', inStorage: false }, 'once, in the meta element, and nowhere in storage');
  await page.waitForFunction(() => document.getElementById('shell').dataset.cut === 'false', null, { timeout: 3000 });
  await page.click('#stations [data-go="team"]');
  await page.click('#stations [data-go="home"]');
  assert.deepEqual(await page.evaluate(() => window.cutLog), ['true', 'false'], 'the entrance plays once, on the first frame');
  assert.deepEqual(errors, []);
});

test('a password-reset link lands on Settings, browsing, and leaves the address bare', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: `${fx.server.url}settings?shell=desktop&reset=%20one-use%20&verify=x#frag` });
  const f = await frame(page);
  assert.equal(f.title, 'Settings');
  assert.equal(f.pre, 'false', 'a recovery link shows the rail even inside an app shell');
  assert.equal(f.current, 'settings');
  assert.equal(await page.evaluate(() => location.href), `${fx.server.url}settings`);
  assert.deepEqual(errors, []);
});

test('a browser that refuses storage still boots, for this tab', async (t) => {
  const { page, errors } = await openPage(t, fx.browser);
  // What a locked-down profile does: touching either storage throws.
  await page.addInitScript(() => {
    for (const name of ['sessionStorage', 'localStorage']) {
      Object.defineProperty(window, name, { get() { throw new DOMException('storage is off', 'SecurityError'); } });
    }
  });
  await page.goto(`${fx.server.url}?shell=desktop`);
  await page.waitForSelector('.doors');
  assert.equal((await frame(page)).title, 'Two ways to start.');
  await page.goto(fx.server.url);
  await page.waitForSelector('#stations button');
  assert.equal((await frame(page)).title, 'Home', 'nothing was remembered, so the next load is a browser');
  assert.deepEqual(errors, []);
});
