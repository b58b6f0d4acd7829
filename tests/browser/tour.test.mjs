// The walkthrough in Chromium: on the page the real engine serves (the notes
// are writable, so writing and finding a note are its first steps) and in a
// plain browser with a managed session against the hosted stand-in (asking is
// its first step). Each step that names an act moves only when the act happens.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { makeVault, startEngine } from '../support/engine.mjs';
import { startHostedApi } from '../support/hosted.mjs';
import { startStaticServer } from '../support/static-server.mjs';
import { askInComposer, openManagedPage, openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';

const RULES = JSON.parse(readFileSync(new URL('../../shared/web-assets.json', import.meta.url), 'utf8'));
const DESKTOP_CONNECT_SRC = RULES.contentPolicy.connectSources.desktop.split(' ');
const TOUR_KEY = 'kelvra.tour.v1';
const FINISHED = 'That is the whole product. You wrote a note, Kelvra acted on it, and the change is on the record with an undo next to it. Everything else is more of that.';

const fx = {};
before(async () => {
  fx.vault = makeVault({ 'Welcome.md': '# Welcome\n' });
  fx.engine = await startEngine({ vault: fx.vault.dir });
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.api = await startHostedApi({ allowOrigins: [new URL(fx.web.url).origin] });
  fx.browser = await launchBrowser();
});
after(async () => {
  await fx.browser?.close();
  await fx.api?.close();
  await fx.web?.close();
  await fx.engine?.stop();
  fx.vault?.cleanup();
});

// What the walkthrough's card says, or null when none is drawn.
const card = (page) => page.evaluate(() => {
  const aside = document.getElementById('tourCard');
  if (!aside) return null;
  return {
    name: aside.getAttribute('aria-label'),
    counter: aside.querySelector('.label').textContent,
    title: aside.querySelector('h3').textContent,
    buttons: [...aside.querySelectorAll('button')].map((b) => `${b.dataset.tour}:${b.textContent}`),
  };
});
const waitForTitle = (page, title) => page.waitForFunction((t) => document.querySelector('#tourCard h3')?.textContent === t, title);
const stored = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), TOUR_KEY);
const toastSays = (page, words) => page.waitForFunction((w) => document.getElementById('toast').textContent === w, words);

test('on the engine page the tour opens on step one and moves only when a note is really written and found', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: `${fx.engine.url}?shell=desktop&local=1&t=${fx.engine.token}`, waitFor: '#homeNotes [data-note]' });
  assert.deepEqual(await card(page), {
    name: 'Walkthrough',
    counter: 'Step 1 of 6',
    title: 'Write one note.',
    buttons: ['skip:Skip this', 'all:Skip the whole tour'],
  });
  assert.deepEqual(await seriousViolations(page), []);

  // Opening a note is the next step's act: it does not leapfrog, and writes nothing.
  await page.click('#homeNotes [data-note="Welcome.md"]');
  await page.waitForSelector('[data-edit-note]');
  assert.equal((await card(page)).title, 'Write one note.');
  assert.equal(await stored(page), null);
  await page.click('[data-close-note]');

  // Opening the composer is not writing; the note on disk is.
  await page.click('.vaultbar [data-new-note]');
  assert.equal((await card(page)).title, 'Write one note.');
  await page.fill('#newNoteName', 'hello');
  await page.keyboard.press('Enter');
  await waitForTitle(page, 'Now find it again.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'noteDraft', 'the step moving on leaves the caret in the new note');
  assert.deepEqual(await stored(page), { v: 1, cursor: 'find', done: ['write'], skipped: [], ended: false, started: true });

  // A reload resumes where the reader was.
  await page.reload();
  await page.waitForSelector('#homeNotes [data-note="hello.md"]');
  assert.equal((await card(page)).counter, 'Step 2 of 6');

  // Found: the next step lives on Automations, and the tour takes the reader there.
  await page.click('#homeNotes [data-note="hello.md"]');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Automations');
  await waitForTitle(page, 'Let it do that without you.');
  assert.deepEqual((await card(page)).buttons, ['skip:Skip this', 'all:Skip the whole tour']);

  // Skipping a step is not quitting.
  await page.click('#tourCard [data-tour="skip"]');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Activity');
  await waitForTitle(page, 'Everything it did is here.');
  await page.click('#stations [data-go="home"]');
  assert.equal(await card(page), null, 'a step that lives on Activity is not drawn on Home');

  await page.click('#stations [data-go="activity"]');
  await page.click('#tourCard [data-tour="all"]');
  await page.waitForFunction(() => !document.getElementById('tourCard'));
  for (const station of ['home', 'automations', 'activity', 'settings']) {
    await page.click(`#stations [data-go="${station}"]`);
    assert.equal(await card(page), null, `no card on ${station} after skipping the whole tour`);
  }
  assert.notEqual(await page.textContent('#toast'), FINISHED);
  assert.deepEqual(await stored(page), { v: 1, cursor: null, done: ['write', 'find'], skipped: ['automate'], ended: true, started: true });

  // Asked for again from Settings, it starts clean on Home.
  await page.click('[data-tour-restart]');
  await waitForTitle(page, 'Write one note.');
  assert.equal(await page.textContent('#title'), 'Home');
  assert.deepEqual(await stored(page), { v: 1, cursor: 'write', done: [], skipped: [], ended: false, started: true });
  assert.deepEqual(errors, []);
});

test('a stored record of another version opens the tour on step one', async (t) => {
  const { page } = await openPage(t, fx.browser);
  await page.addInitScript((key) => localStorage.setItem(key, '{"v":2,"cursor":"limits","done":["write"],"skipped":[],"ended":true,"started":true}'), TOUR_KEY);
  await page.goto(`${fx.engine.url}?shell=desktop&local=1&t=${fx.engine.token}`);
  await waitForTitle(page, 'Write one note.');
});

// A plain browser holding a managed session: the browser tour.
const managedPage = (t, token) => openManagedPage(t, fx.browser, { url: fx.web.url, token, apiBase: fx.api.base });

test('in a browser an answer completes the first step, and finishing every step earns the closing sentence', async (t) => {
  const { token } = await fx.api.makeAccount();
  const { page, errors } = await managedPage(t, token);
  await waitForTitle(page, 'Ask it something.');
  assert.equal((await card(page)).counter, 'Step 1 of 4');

  await askInComposer(page, 'What is a harbour?');
  await waitForTitle(page, 'Every answer comes with its receipt.');
  assert.deepEqual((await card(page)).buttons, ['next:Next', 'skip:Skip this', 'all:Skip the whole tour']);
  assert.deepEqual(await seriousViolations(page), []);

  await page.click('#tourCard [data-tour="next"]');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Settings');
  await waitForTitle(page, 'You set the ceiling.');
  await page.click('#tourCard [data-tour="next"]');
  await waitForTitle(page, 'Your notes live on your own machine.');
  assert.deepEqual((await card(page)).buttons, ['skip:Skip this', 'all:Skip the whole tour']);

  // The connect action on the last step ends the tour, every step done.
  await page.click('#view .setrow [data-pair]');
  await toastSays(page, FINISHED);
  assert.deepEqual(await stored(page), { v: 1, cursor: null, done: ['ask', 'receipt', 'cap', 'reach'], skipped: [], ended: true, started: true });
  assert.deepEqual(errors, []);
});

test('in a browser a refused question does not count, and a tour with a skipped step ends without the closing sentence', async (t) => {
  const { token } = await fx.api.makeAccount({ capCents: 0 });
  const { page } = await managedPage(t, token);
  await waitForTitle(page, 'Ask it something.');
  await askInComposer(page, 'What is a harbour?');
  await page.waitForSelector('#transcript .notice');
  assert.equal((await card(page)).title, 'Ask it something.');

  await page.click('#tourCard [data-tour="skip"]');
  await waitForTitle(page, 'Every answer comes with its receipt.');
  await page.click('#tourCard [data-tour="next"]');
  await waitForTitle(page, 'You set the ceiling.');
  await page.click('#tourCard [data-tour="next"]');
  await waitForTitle(page, 'Your notes live on your own machine.');
  await page.click('#view .setrow [data-pair]');
  await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key))?.ended === true, TOUR_KEY);
  assert.deepEqual(await stored(page), { v: 1, cursor: null, done: ['receipt', 'cap', 'reach'], skipped: ['ask'], ended: true, started: true });
  assert.notEqual(await page.textContent('#toast'), FINISHED);
});
