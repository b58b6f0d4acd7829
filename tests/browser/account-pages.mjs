// What the account tests share: the hosted client on a loopback origin, the
// stand-in behind a TLS front that Chromium reaches under the client's own
// default API address (so a plain browser crosses origins exactly as it does in
// production), and the steps every flow repeats on the account pane.
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.mjs';
import { lettersIn, linkToken, startHostedApi } from '../support/hosted.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { startTlsProxy } from '../support/tls-proxy.mjs';
import { openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';
import { ACCOUNT_COPY } from '../../web/vendor/account-view.mjs';
import { ACCOUNT_WORDS } from '../../web/lib/words.mjs';

export const API_HOST = 'api.kelvra.app';
export const SESSION_KEY = 'kelvra.session.v1';

// → { web, api, tls, browser, close() }. `limits` shrink the stand-in's rate limits.
export async function startAccountWorld({ limits } = {}) {
  const web = await startStaticServer();
  const origin = new URL(web.url).origin;
  const api = await startHostedApi({ allowOrigins: [origin], limits });
  const tls = await startTlsProxy({ targetPort: Number(new URL(api.base).port) });
  const browser = await launchBrowser({ args: [`--host-resolver-rules=MAP ${API_HOST}:443 127.0.0.1:${tls.port}`] });
  return {
    web,
    api,
    tls,
    browser,
    origin,
    async close() {
      await browser.close();
      await tls.stop();
      await api.close();
      await web.close();
    },
  };
}

// A fresh context that trusts the TLS front's certificate.
export function accountPage(t, world, url) {
  return openPage(t, world.browser, { url, ignoreHTTPSErrors: true });
}

export const uniqueEmail = (tag) => `${tag}-${Math.random().toString(36).slice(2, 8)}@example.com`;

// The link in the newest letter of that kind to that address, as the letter has it.
export function letterLink(world, email, kind) {
  const token = linkToken(world.api.lettersTo(email), kind);
  return { token, url: `${world.origin}/?${kind}=${token}` };
}

export const letterCount = (world, email) => world.api.lettersTo(email).length;

export { lettersIn };

// Settings → Account, through the rail and the pane's own button.
export async function openAccountPane(page) {
  await page.click('#stations [data-go="settings"]');
  await page.click('[data-pane="account"]');
  await page.waitForSelector('#view .setgroup');
}

// What the account pane shows: its headings, the sentence under the account
// control and whether it is marked bad, and the address bar.
export function paneState(page) {
  return page.evaluate(() => ({
    headings: [...document.querySelectorAll('#view h2, #view h3')].map((h) => h.textContent),
    text: document.getElementById('view').innerText,
    msg: document.querySelector('[data-msg="auth"]')?.textContent ?? null,
    bad: document.querySelector('[data-msg="auth"]')?.dataset.bad ?? null,
    keysMsg: document.querySelector('[data-msg="keys"]')?.textContent ?? null,
    href: location.href,
  }));
}

// Waits for the account sentence to settle on something other than "Working.".
export async function settledMsg(page, id = 'auth') {
  await page.waitForFunction((which) => {
    const line = document.querySelector(`[data-msg="${which}"]`);
    return line && line.textContent !== '' && line.textContent !== 'Working.' && line.textContent !== 'Checking that key.';
  }, id);
  return paneState(page);
}

export async function fillAuth(page, { email, password, mode = 'login' }) {
  if (mode === 'create') await page.click('[data-auth-mode="create"]');
  await page.fill('#authEmail', email);
  await page.fill('#authPassword', password);
  await page.click('#authForm button[type="submit"]');
}

export async function assertNoSeriousViolations(page, where) {
  assert.deepEqual(await seriousViolations(page), [], where);
}

// Everything a page keeps where a secret must never be: its storage, its
// markup (attributes included) and the values of its fields.
export function pageLeftovers(page) {
  return page.evaluate(() => JSON.stringify({
    local: { ...localStorage },
    session: { ...sessionStorage },
    html: document.documentElement.outerHTML,
    values: [...document.querySelectorAll('input')].map((i) => i.value),
    href: location.href,
  }));
}

export const WORDS = Object.freeze({ ...ACCOUNT_COPY, back: ACCOUNT_WORDS.back });
