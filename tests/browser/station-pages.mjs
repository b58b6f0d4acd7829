// What the station tests do with a page: axe on the page it settles on, and a
// page paired with the hub through the pairing form.
import { openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';

// No toast passing, the entrance played, and no transition running (a colour
// scheme or a size may just have changed).
export async function settledViolations(page) {
  await page.waitForFunction(() => document.getElementById('toast').dataset.on !== 'true'
    && document.getElementById('shell').dataset.cut !== 'true'
    && document.getAnimations().every((a) => a.playState !== 'running'));
  return seriousViolations(page);
}

// A fresh page paired through the form with what `kelvra hub pair` printed,
// once the link says the hub is there. `fx`: the relay fixture.
export async function pairedPage(t, fx) {
  const opened = await openPage(t, fx.browser, { url: fx.server.url, waitFor: '#view [data-pair]' });
  const { page } = opened;
  await page.click('#view [data-pair]');
  const printed = await fx.pair();
  await page.fill('#accountId', printed.accountId);
  await page.fill('#code', printed.code);
  await page.fill('#token', printed.token);
  await page.click('#pairForm summary');
  await page.fill('#relayBase', fx.relay.url);
  await page.fill('#apiBase', fx.relay.url);
  await page.click('#pairForm button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('railStatus').textContent === 'Reading your machine');
  return opened;
}
