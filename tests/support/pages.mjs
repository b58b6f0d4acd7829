// Pages in Chromium for the browser tests: one browser per test file (beside
// the hosted-style static server or the real engine on a throwaway vault), and
// a fresh context per case that keeps what went wrong in the page.
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { makeVault, startEngine } from './engine.mjs';
import { startStaticServer } from './static-server.mjs';

export const DESKTOP = Object.freeze({ width: 1280, height: 800 });
export const PHONE = Object.freeze({ width: 390, height: 844 });

// Chromium logs every 4xx and 5xx answer as a console error, even one the client
// asked for and reads as a value (a 409 conflict, a 404 for a removed note).
const HTTP_ANSWER_LOG = /^Failed to load resource: the server responded with a status of \d+/;

// The static server and a browser for the whole file; their fields are filled
// in once `before` has run.
export function useBrowser() {
  const fixture = { browser: null, server: null };
  before(async () => {
    fixture.server = await startStaticServer();
    fixture.browser = await launchBrowser();
  });
  after(async () => {
    await fixture.browser?.close();
    await fixture.server?.close();
  });
  return fixture;
}

// A vault holding `files`, the engine serving it and a browser, for the whole
// file; their fields are filled in once `before` has run.
export function useEngineBrowser(files) {
  const fixture = { browser: null, engine: null, vault: null };
  before(async () => {
    fixture.vault = makeVault(files);
    fixture.engine = await startEngine({ vault: fixture.vault.dir });
    fixture.browser = await launchBrowser();
  });
  after(async () => {
    await fixture.browser?.close();
    await fixture.engine?.stop();
    fixture.vault?.cleanup();
  });
  return fixture;
}

// A fresh context (its own session storage) with one page, closed when the case
// ends. `errors` holds every uncaught exception and console error the page
// produced, apart from Chromium's log of HTTP answers; the page keeps the
// policy violations it met in `window.policyViolations`. With a `url`, the page
// is loaded and `waitFor` awaited.
export async function openPage(t, browser, { url, viewport = DESKTOP, waitFor = '#view:not(:has(.boot))', ...options } = {}) {
  const context = await browser.newContext({ viewport, ...options });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error' && !HTTP_ANSWER_LOG.test(msg.text())) errors.push(msg.text());
  });
  await page.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  if (url) {
    await page.goto(url);
    if (waitFor) await page.waitForSelector(waitFor, { state: 'attached' });
  }
  return { context, page, errors };
}

// From now on the page counts, by path and query, the answers whose body the
// client has read: the count moves in a task queued once the body is read, so
// every continuation the client chained on that answer has run by then. A case
// that asserts an answer changed nothing waits for this, not for a time.
export async function countReadAnswers(page) {
  await page.evaluate(() => {
    window.answersRead = {};
    const read = Response.prototype.text;
    Response.prototype.text = function text() {
      const url = new URL(this.url);
      const key = url.pathname + url.search;
      return read.call(this).then((body) => {
        setTimeout(() => { window.answersRead[key] = (window.answersRead[key] ?? 0) + 1; });
        return body;
      });
    };
  });
}

export function answerRead(page, key) {
  return page.waitForFunction((k) => (window.answersRead?.[k] ?? 0) > 0, key);
}

// Holds every request matching `url` until `release()` is called; `served`
// settles once the held request has been answered.
export async function holdRoute(page, url) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let answered;
  const served = new Promise((resolve) => { answered = resolve; });
  await page.route(url, async (route) => {
    await held;
    await route.continue();
    answered();
  });
  return { release, served };
}

// A page that boots into a stored managed session against `apiBase`, at `url`.
export async function openManagedPage(t, browser, { url, token, apiBase, model = null }) {
  const opened = await openPage(t, browser);
  const record = { v: 1, mode: 'managed', token, apiBase, model, pairedAt: 1 };
  await opened.page.addInitScript((value) => localStorage.setItem('kelvra.session.v1', value), JSON.stringify(record));
  await opened.page.goto(url);
  await opened.page.waitForSelector('#msgBox');
  return opened;
}

// Types a question into the composer and sends it with Enter.
export async function askInComposer(page, text) {
  await page.fill('#msgBox', text);
  await page.press('#msgBox', 'Enter');
}
