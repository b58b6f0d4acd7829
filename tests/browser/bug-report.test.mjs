// The bug report in Chromium: from the engine's page through the engine to the
// hosted stand-in, from the hosted web client straight to the API (answers
// routed in), and from a page whose entry module failed to boot.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { openPage } from '../support/pages.mjs';
import { routeModule, seriousViolations } from './client-pages.mjs';

const MiB2 = 2 * 1024 * 1024;
const HOSTED_BUGS = 'https://api.kelvra.app/api/bugs';
const SENT = 'Sent. Thank you — we read every one of these.';
const LOTS = 'That is a lot of reports in a short window. Try again in a few minutes.';

const fx = {};
before(async () => {
  fx.api = await startHostedApi({ limits: { bugs: { limit: 1, windowMs: 60 * 60_000 } } });
  fx.vault = makeVault({ 'Welcome.md': '# Welcome\n' });
  fx.engine = await startEngine({ vault: fx.vault.dir, args: ['--hosted', fx.api.base] });
  fx.web = await startStaticServer();
  fx.browser = await launchBrowser();
});
after(async () => {
  await fx.browser?.close();
  await fx.web?.close();
  await fx.engine?.stop();
  await fx.api?.close();
  fx.vault?.cleanup();
});

const said = (page) => page.evaluate(() => {
  const line = document.getElementById('bugSaid');
  return { text: line.textContent, className: line.className, hidden: line.hidden };
});
const saidText = (page, text) => page.waitForFunction((t) => document.getElementById('bugSaid').textContent === t, text);
const dialogOpen = (page) => page.evaluate(() => document.getElementById('bugDialog').open);
const png = (size) => ({ name: 'shot.png', mimeType: 'image/png', buffer: Buffer.alloc(size, 7) });

// Every request the page makes for a bug report, with its parsed form.
function recordReports(page) {
  const sent = [];
  page.on('request', (req) => {
    if (new URL(req.url()).pathname === '/api/bugs') sent.push(req);
  });
  return sent;
}
async function formOf(req) {
  const form = await new Response(req.postDataBuffer(), { headers: { 'content-type': req.headers()['content-type'] } }).formData();
  return form;
}

async function openDialog(page) {
  await page.click('#bugTrigger');
  await page.waitForFunction(() => document.getElementById('bugDialog').open && document.activeElement.id === 'bugSummary');
}

test('from the engine page a report goes to the engine with its token, and the engine hands it to the hosted service', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: `${fx.engine.url}?shell=desktop&local=1&t=${fx.engine.token}`, waitFor: '#homeNotes [data-note]' });
  const sent = recordReports(page);
  await openDialog(page);
  assert.equal(await page.textContent('#bugRatingOut'), '3 of 5');
  assert.deepEqual(await said(page), { text: '', className: 'said', hidden: true });
  assert.deepEqual(await seriousViolations(page), []);

  // Refused before anything leaves: a description of spaces, a screenshot one byte over.
  await page.fill('#bugSummary', '   ');
  await page.click('#bugSubmit');
  assert.deepEqual(await said(page), { text: 'Say what happened first — even one line helps.', className: 'said bad', hidden: false });
  await page.fill('#bugSummary', 'The list froze after I renamed a note.');
  await page.setInputFiles('#bugShot', png(MiB2 + 1));
  await page.click('#bugSubmit');
  await saidText(page, 'That screenshot is over 2 MB. Try a smaller one, or send it without.');
  assert.equal(await dialogOpen(page), true);
  assert.equal(sent.length, 0);

  // Exactly 2 MiB goes, with the rating the reader chose.
  await page.setInputFiles('#bugShot', png(MiB2));
  await page.fill('#bugRating', '5');
  assert.equal(await page.textContent('#bugRatingOut'), '5 of 5');
  const answered = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/bugs');
  await page.click('#bugSubmit');
  assert.equal((await answered).status(), 200);
  await saidText(page, SENT);
  assert.equal((await said(page)).className, 'said good');

  const [req] = sent;
  assert.equal(new URL(req.url()).origin, new URL(fx.engine.url).origin);
  assert.equal(req.headers()['x-kelvra-token'], fx.engine.token);

  // What arrived at the hosted service, which refuses any field the form does not list.
  const stored = readdirSync(join(fx.api.stateDir, 'bugs'));
  assert.equal(stored.length, 1);
  const folder = join(fx.api.stateDir, 'bugs', stored[0]);
  const report = JSON.parse(readFileSync(join(folder, 'report.json'), 'utf8'));
  assert.deepEqual([report.platform, report.rating, report.summary, report.contact], ['desktop', 5, 'The list froze after I renamed a note.', null]);
  assert.equal(readFileSync(join(folder, 'screenshot.png')).length, MiB2);
  assert.equal(report.meta.url, `${fx.engine.url}?shell=desktop&local=1`, 'the session token does not travel in the page address');
  assert.equal(report.meta.url.includes(fx.engine.token), false);

  // The dialog closes by itself and the form is fresh for the next report.
  await page.waitForFunction(() => !document.getElementById('bugDialog').open);
  assert.deepEqual([await page.inputValue('#bugSummary'), await page.textContent('#bugRatingOut')], ['', '3 of 5']);

  // The service's limit comes back through the engine; the reader's text stays.
  await openDialog(page);
  await page.fill('#bugSummary', 'And again.');
  await page.fill('#bugContact', 'me@example.org');
  await page.click('#bugSubmit');
  await saidText(page, LOTS);
  assert.equal(await dialogOpen(page), true);
  assert.deepEqual([await page.inputValue('#bugSummary'), await page.inputValue('#bugContact')], ['And again.', 'me@example.org']);
  assert.deepEqual([await page.isDisabled('#bugSubmit'), await page.textContent('#bugSubmit')], [false, 'Send report']);
  assert.deepEqual(errors, []);
});

// The hosted web client posts straight to the hosted API; its answers are routed in.
const failures = [
  { name: 'a 429 without a body', answer: (route) => route.fulfill({ status: 429, body: '' }), says: LOTS },
  { name: 'a 429 with the service\'s sentence', answer: (route) => route.fulfill({ status: 429, json: { error: 'Slow down: five an hour.' } }), says: 'Slow down: five an hour.' },
  { name: 'a 500 without a body', answer: (route) => route.fulfill({ status: 500, body: 'oops' }), says: 'That did not send. Try again, or email support@kelvra.app.' },
  { name: 'a request that never arrives', answer: (route) => route.abort('connectionrefused'), says: 'Could not reach Kelvra. Check your connection, or email support@kelvra.app.' },
];

test('the hosted web client posts to the hosted API with no extra header; every failure keeps the dialog open with the text', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: `${fx.web.url}?verify=ONEUSE` });
  let answer = null;
  const sent = [];
  await page.route(HOSTED_BUGS, (route) => {
    sent.push(route.request());
    return answer(route);
  });
  await openDialog(page);
  await page.fill('#bugSummary', 'Nothing happens when I press send.');
  for (const c of failures) {
    answer = c.answer;
    await page.click('#bugSubmit');
    await saidText(page, c.says);
    assert.equal((await said(page)).className, 'said bad', c.name);
    assert.equal(await dialogOpen(page), true, c.name);
    assert.equal(await page.inputValue('#bugSummary'), 'Nothing happens when I press send.', c.name);
    assert.deepEqual([await page.isDisabled('#bugSubmit'), await page.textContent('#bugSubmit')], [false, 'Send report'], c.name);
  }
  assert.equal(sent.length, failures.length);
  const [req] = sent;
  assert.equal(req.headers()['x-kelvra-token'], undefined);
  const form = await formOf(req);
  assert.deepEqual([...form.keys()], ['platform', 'rating', 'summary', 'meta']);
  assert.equal(form.get('platform'), 'web');
  assert.equal(JSON.parse(form.get('meta')).url, fx.web.url, 'the one-use link is not in the address sent');

  await page.click('#bugCancel');
  assert.equal(await dialogOpen(page), false);
});

test('the trigger works on every station and on the front door', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: fx.web.url });
  for (const station of ['home', 'settings', 'activity']) {
    await page.click(`#stations [data-go="${station}"]`);
    await openDialog(page);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('bugDialog').open);
  }
  await page.goto(`${fx.web.url}?shell=ios`);
  await page.waitForSelector('#view:not(:has(.boot))');
  await openDialog(page);
});

test('a page whose entry module failed to boot can still send a report', async (t) => {
  // Under reduced motion the boot state's fallback lines show at once, so axe reads them too.
  const { page, errors } = await openPage(t, fx.browser, { reducedMotion: 'reduce' });
  await routeModule(page, fx.web.url, 'app.mjs', (source) => `throw new Error('boot failed on purpose');\n${source}`);
  const sent = [];
  await page.route(HOSTED_BUGS, (route) => {
    sent.push(route.request());
    return route.fulfill({ status: 200, json: { ok: true, id: 'bug_1' } });
  });
  await page.goto(`${fx.web.url}?shell=desktop`);
  await page.waitForFunction(() => document.querySelector('#view .boot'));
  await openDialog(page);
  await page.fill('#bugSummary', 'It never finished loading.');
  await page.click('#bugSubmit');
  await saidText(page, SENT);
  const form = await formOf(sent[0]);
  assert.equal(form.get('platform'), 'desktop');
  assert.deepEqual(errors, ['boot failed on purpose']);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.bootfail')).visibility === 'visible');
  assert.deepEqual(await seriousViolations(page), []);
});
