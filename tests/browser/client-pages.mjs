// What the client's browser tests do with a page once it is open: the engine's
// meta elements and edited modules routed in, axe run in the page, the frame
// read in one round trip, and screenshots written only when KELVRA_SCREENSHOTS
// names a folder.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SCREENSHOTS = process.env.KELVRA_SCREENSHOTS ? resolve(process.env.KELVRA_SCREENSHOTS) : null;

// Serves the page document with the engine's meta elements, as the local engine does.
export async function routeEngineMeta(page, serverUrl, token = 'tok_en-1') {
  await page.route(`${serverUrl}`, async (route) => {
    const res = await route.fetch();
    const html = (await res.text()).replace(
      '<meta name="robots"',
      `<meta name="kelvra-local" content="1"><meta name="kelvra-token" content="${token}"><meta name="robots"`,
    );
    await route.fulfill({ response: res, body: html });
  });
}

// Serves one module with an edit applied, the only honest way to break a frozen ES module.
export async function routeModule(page, serverUrl, path, edit) {
  await page.route(new URL(path, serverUrl).href, async (route) => {
    const res = await route.fetch();
    await route.fulfill({ response: res, body: edit(await res.text()) });
  });
}

// axe-core evaluated through the debugging protocol, on the page it settles on:
// no toast passing, the entrance played, and no transition running (a colour
// scheme, a size or the station list may just have changed, and a half-faded
// label fails contrast); a looping animation, such as a caret, never ends. The
// page's policy admits no injected script tag, and the test must not loosen the
// policy it checks.
export async function seriousViolations(page) {
  await page.waitForFunction(() => document.getElementById('toast')?.dataset.on !== 'true'
    && document.getElementById('shell')?.dataset.cut !== 'true'
    && document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
  const loaded = await page.evaluate(() => typeof globalThis.axe === 'object');
  if (!loaded) await page.evaluate(AXE_SOURCE);
  const result = await page.evaluate(async () => {
    const { violations } = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

export async function saveScreenshot(page, name) {
  if (!SCREENSHOTS) return;
  mkdirSync(SCREENSHOTS, { recursive: true });
  // A screen that placed the caret may have scrolled; the picture starts at the top.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

// Read the parts of the frame most cases look at, in one round trip.
export function frame(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shell = $('shell');
    return {
      title: $('title').textContent,
      eyebrow: $('eyebrow').textContent,
      view: $('view').innerText.trim(),
      pre: shell.dataset.pre,
      chrome: shell.dataset.chrome,
      cut: shell.dataset.cut,
      stations: [...document.querySelectorAll('#stations button')].map((b) => b.getAttribute('aria-label')),
      current: document.querySelector('#stations [aria-current="page"]')?.dataset.go ?? null,
      where: $('chromeWhere').textContent,
      footLabel: $('railfootLabel').textContent,
      status: $('railStatus').textContent,
      live: $('railStatus').querySelector('.dot')?.dataset.live,
      condition: $('railCondition').hidden ? '' : $('railCondition').textContent,
      holdsLabel: $('securityLabel').textContent,
      holds: $('security').textContent,
      toast: $('toast').textContent,
      toastBad: $('toast').classList.contains('bad'),
      toastOn: $('toast').dataset.on ?? 'false',
      band: getComputedStyle(document.documentElement).getPropertyValue('--band').trim(),
    };
  });
}

// The local home's verdict once its probe is in: running or absent, never checking.
export const settledHeadline = (page) => page.waitForFunction(() => {
  const label = document.querySelector('#view .section .label')?.textContent;
  return label && label !== 'Looking' && `${document.getElementById('localHeading').textContent}${label === 'On this machine' ? '' : ` ${document.querySelector('#view .note').textContent}`}`;
}).then((handle) => handle.jsonValue());
