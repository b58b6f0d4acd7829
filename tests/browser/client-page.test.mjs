// The page document in a real browser: scripting off, a failed module graph,
// the system's colour scheme, narrow and short windows, accessibility, and the
// screenshots a newcomer looks at (written only when KELVRA_SCREENSHOTS is set).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  HOSTED_CONNECT_SRC, HOSTED_FONT_CACHE_CONTROL, HOSTED_HEADERS, contentPolicy,
} from '../../engine/lib/web-assets.mjs';
import { DESKTOP, PHONE, openPage, useBrowser } from '../support/pages.mjs';
import { frame, saveScreenshot, seriousViolations } from './client-pages.mjs';

const fx = useBrowser();

test('with scripting off the page says so and never shows the boot line', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: fx.server.url, javaScriptEnabled: false, waitFor: null });
  const seen = await page.evaluate(() => ({
    text: document.body.innerText,
    bootShown: document.querySelector('#view .boot').checkVisibility(),
  }));
  assert.match(seen.text, /JAVASCRIPT IS OFF/i);
  assert.match(seen.text, /This page is the browser client, and it needs JavaScript to do anything at all\./);
  assert.match(seen.text, /Kelvra itself does not\. It installs on your own computer in one line — the five-minute walkthrough shows every screen — and kelvra\.app says what it is and what it costs\./);
  assert.doesNotMatch(seen.text, /Getting Kelvra ready/);
  assert.equal(seen.bootShown, false);
});

const BROKEN_ENTRY = [
  { name: 'the fallback appears after 8 seconds', reducedMotion: 'no-preference', hiddenFirst: true },
  { name: 'under reduced motion the fallback is there at once', reducedMotion: 'reduce', hiddenFirst: false },
];

for (const c of BROKEN_ENTRY) {
  test(`a broken entry module keeps the boot line: ${c.name}`, async (t) => {
    const { page } = await openPage(t, fx.browser, { reducedMotion: c.reducedMotion });
    await page.route(`${fx.server.url}app.mjs`, (route) => route.fulfill({
      status: 200, contentType: 'text/javascript', body: 'export const broken = ;',
    }));
    const fallbackVisible = () => page.evaluate(() => document.querySelector('.bootfail').checkVisibility({ visibilityProperty: true, opacityProperty: true }));
    await page.goto(fx.server.url);
    await page.waitForLoadState('load');
    assert.match(await page.innerText('#view'), /Getting Kelvra ready…/);
    if (c.hiddenFirst) {
      assert.equal(await fallbackVisible(), false);
      // Timed on the page's own timeline, the clock its reveal runs on, read in
      // the same frame as the visibility: a loaded machine cannot skew the two.
      const seenAt = (ms) => page.waitForFunction((at) => {
        const now = document.timeline.currentTime;
        if (now < at) return false;
        return { now, shown: document.querySelector('.bootfail').checkVisibility({ visibilityProperty: true, opacityProperty: true }) };
      }, ms, { timeout: 12_000 }).then((handle) => handle.jsonValue());
      const early = await seenAt(6500);
      assert.equal(early.shown, false, `still hidden at ${Math.round(early.now)} ms, well before 8 s`);
      const shownAt = await page.waitForFunction(() => document.querySelector('.bootfail').checkVisibility({ visibilityProperty: true, opacityProperty: true })
        && document.timeline.currentTime, null, { timeout: 12_000 }).then((handle) => handle.jsonValue());
      assert.ok(shownAt >= 8000, `shown at ${Math.round(shownAt)} ms on the page's clock`);
    }
    assert.equal(await fallbackVisible(), true);
    const links = await page.$$eval('.bootfail a', (as) => as.map((a) => a.textContent));
    assert.deepEqual(links, ['the five-minute walkthrough', 'kelvra.app', 'Docs', 'Support']);
  });
}

const SCHEMES = [
  { scheme: 'light', ground: 'rgb(245, 250, 255)', plate: 'rgb(255, 255, 255)', ink: 'rgb(10, 26, 51)', working: '#0B5FCC' },
  { scheme: 'dark', ground: 'rgb(11, 13, 16)', plate: 'rgb(20, 23, 27)', ink: 'rgb(255, 255, 255)', working: '#3EA0FF' },
];

for (const c of SCHEMES) {
  test(`the page follows a ${c.scheme} system, with no switch`, async (t) => {
    const { page } = await openPage(t, fx.browser, { url: fx.server.url, colorScheme: c.scheme });
    const seen = await page.evaluate(() => ({
      ground: getComputedStyle(document.body).backgroundColor,
      plate: getComputedStyle(document.querySelector('.plate')).backgroundColor,
      ink: getComputedStyle(document.getElementById('title')).color,
      working: getComputedStyle(document.documentElement).getPropertyValue('--working').trim(),
      switches: document.querySelectorAll('[data-theme], [aria-label*="dark" i], [aria-label*="theme" i]').length,
    }));
    assert.deepEqual(seen, { ground: c.ground, plate: c.plate, ink: c.ink, working: c.working, switches: 0 });
  });
}

// The main screens, each reached the way a reader reaches it.
const SCREENS = [
  { name: 'home-browser', path: '' },
  { name: 'front-door', path: '?shell=desktop' },
  { name: 'activity', path: '', station: 'activity' },
];

async function openScreen(t, screen, options) {
  const { page, errors } = await openPage(t, fx.browser, options);
  await page.goto(fx.server.url + screen.path);
  await page.waitForSelector('#view:not(:has(.boot))', { state: 'attached' });
  if (screen.station) await page.click(`#stations [data-go="${screen.station}"]`);
  // Screens are judged and pictured at rest, after the entrance.
  await page.waitForFunction(() => document.getElementById('shell').dataset.cut !== 'true');
  return { page, errors };
}

for (const screen of SCREENS) {
  test(`${screen.name}: no serious accessibility violation, light and dark`, async (t) => {
    for (const { scheme } of SCHEMES) {
      const { page, errors } = await openScreen(t, screen, { colorScheme: scheme, viewport: DESKTOP });
      assert.deepEqual(await seriousViolations(page), [], scheme);
      assert.deepEqual(errors, []);
      await saveScreenshot(page, `${screen.name}-${scheme}-${DESKTOP.width}x${DESKTOP.height}`);
    }
  });

  test(`${screen.name}: at 390 px every control is thumb-sized and nothing leaves the right edge`, async (t) => {
    for (const { scheme } of SCHEMES) {
      const { page } = await openScreen(t, screen, { colorScheme: scheme, viewport: PHONE });
      const seen = await page.evaluate(() => {
        const shown = (el) => el.checkVisibility();
        const width = document.documentElement.clientWidth;
        return {
          scroll: document.documentElement.scrollWidth - width,
          small: [...document.querySelectorAll('button, a, .station')].filter(shown)
            .filter((el) => el.getBoundingClientRect().height < 44)
            .map((el) => el.outerHTML.slice(0, 80)),
          overflow: [...document.body.querySelectorAll('*')].filter(shown)
            .filter((el) => el.getBoundingClientRect().right > width + 0.5)
            .map((el) => el.outerHTML.slice(0, 80)),
        };
      });
      assert.deepEqual(seen, { scroll: 0, small: [], overflow: [] }, scheme);
      assert.deepEqual(await seriousViolations(page), [], `${scheme} at 390 px`);
      await saveScreenshot(page, `${screen.name}-${scheme}-${PHONE.width}x${PHONE.height}`);
    }
  });
}

const HEADINGS = [
  { name: 'a 1280 x 800 laptop', viewport: DESKTOP, max: 44 },
  { name: 'a tall 1440 x 1100 window', viewport: { width: 1440, height: 1100 }, max: 60 },
  { name: 'a 390 x 844 phone', viewport: PHONE, max: 60 },
];

for (const c of HEADINGS) {
  test(`the h1 stays within its bounds on ${c.name}`, async (t) => {
    const { page } = await openPage(t, fx.browser, { url: fx.server.url, viewport: c.viewport });
    const seen = await page.evaluate(() => {
      const h1 = document.getElementById('title');
      const box = h1.getBoundingClientRect();
      const plate = document.querySelector('.plate').getBoundingClientRect();
      return {
        size: parseFloat(getComputedStyle(h1).fontSize),
        inside: box.left >= plate.left && box.right <= plate.right && box.top >= 0,
        family: getComputedStyle(h1).fontFamily,
      };
    });
    assert.ok(seen.size <= c.max, `${seen.size}px`);
    assert.equal(seen.inside, true);
    assert.match(seen.family, /^Fraunces/);
  });
}

test('the headings use the shipped Fraunces and nothing is fetched from another origin', async (t) => {
  const { page } = await openPage(t, fx.browser);
  const requests = [];
  page.on('request', (req) => requests.push(req.url()));
  await page.goto(fx.server.url);
  await page.waitForSelector('#stations button');
  await page.evaluate(() => document.fonts.ready);
  assert.equal(await page.evaluate(() => document.fonts.check('400 40px Fraunces')), true);
  assert.ok(requests.some((url) => url.endsWith('/fonts/fraunces-latin.woff2')), 'the font file was asked for');
  assert.deepEqual(requests.filter((url) => !url.startsWith(fx.server.url)), []);
  assert.equal((await frame(page)).title, 'Home');
});

for (const { scheme, ground } of SCHEMES) {
  test(`the not-found page stands alone (${scheme})`, async (t) => {
    const { page } = await openPage(t, fx.browser, { colorScheme: scheme, waitFor: null });
    const requests = [];
    page.on('request', (req) => requests.push(new URL(req.url()).pathname));
    await page.goto(`${fx.server.url}404.html`);
    await page.waitForLoadState('load');
    const seen = await page.evaluate(() => ({
      title: document.title,
      label: document.querySelector('.label').textContent,
      heading: document.querySelector('h1').textContent,
      links: [...document.querySelectorAll('nav a')].map((a) => [a.textContent, a.getAttribute('href')]),
      scripts: document.scripts.length,
      ground: getComputedStyle(document.body).backgroundColor,
    }));
    assert.equal(seen.title, 'Not here — Kelvra');
    assert.equal(seen.label, '404');
    assert.equal(seen.heading, 'That address is not part of the app.');
    assert.deepEqual(seen.links.map(([text]) => text), ['Open Kelvra', 'About Kelvra', 'Support']);
    assert.equal(seen.links[0][1], '/');
    assert.equal(seen.scripts, 0);
    assert.equal(seen.ground, ground);
    assert.deepEqual(requests.filter((p) => p !== '/favicon.svg'), ['/404.html'], 'no font, no module, nothing else');
    assert.deepEqual(await seriousViolations(page), []);
    await saveScreenshot(page, `not-found-${scheme}-${DESKTOP.width}x${DESKTOP.height}`);
  });
}

test('the hosting rules carry the policy and headers the hosted stand-in serves', async () => {
  const rules = readFileSync(new URL('../../web/_headers', import.meta.url), 'utf8');
  const blocks = Object.fromEntries(rules.trim().split(/\n\s*\n/).map((block) => {
    const [pattern, ...lines] = block.split('\n');
    return [pattern, Object.fromEntries(lines.map((l) => l.trim().split(/:\s(.*)/s).slice(0, 2)))];
  }));
  assert.deepEqual(Object.keys(blocks), ['/*', '/fonts/*']);
  assert.equal(blocks['/*']['Content-Security-Policy'], contentPolicy({ connectSrc: HOSTED_CONNECT_SRC }));
  const lowered = Object.fromEntries(Object.entries(blocks['/*']).map(([k, v]) => [k.toLowerCase(), v]));
  delete lowered['content-security-policy'];
  assert.deepEqual(lowered, HOSTED_HEADERS);
  assert.deepEqual(blocks['/fonts/*'], { 'Cache-Control': HOSTED_FONT_CACHE_CONTROL });
  const robots = readFileSync(new URL('../../web/robots.txt', import.meta.url), 'utf8');
  assert.equal(robots, 'User-agent: *\nDisallow: /\n');
});
