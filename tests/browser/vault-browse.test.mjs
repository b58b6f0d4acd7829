// Browsing the vault in Chromium against the real engine on a temporary vault:
// the grouped list, search, reading a note, following wikilinks, a slow read
// the reader has left, and the engine stopping mid-session.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { makeVault, startEngine } from '../support/engine.mjs';
import { answerRead, countReadAnswers, holdRoute, openPage, useEngineBrowser } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';

const FILES = {
  'Welcome.md': '# Welcome\n\nStart with [[plan]], then [[Nowhere]] and [[Meeting Notes]].\n',
  'Work/Plan.md': '---\ntags: [q3, launch]\nowner: sam\n---\n# Plan\n\nShip it. Back to [[Welcome]].\n',
  'Work/Meeting Notes.md': 'Work meeting.\n',
  'Personal/Meeting Notes.md': 'Personal meeting.\n',
  'Archive/2024/Old.md': '<script>window.pwned = 1</script>\n\n[x](javascript:alert(1))\n',
  'Empty.md': '   \n',
};

const fx = useEngineBrowser(FILES);

const openHome = (t, url = fx.engine.url) => openPage(t, fx.browser, { url, waitFor: '#homeNotes [data-note]' });

const rows = (page) => page.$$eval('#homeNotes [data-vault-index] [data-note]', (els) => els.map((el) => el.dataset.note));
const labels = (page) => page.$$eval('#homeNotes [data-vault-index] > .label', (els) => els.map((el) => el.textContent));

test('the list is grouped by folder with the root first, stamped, and counted', async (t) => {
  const { page, errors } = await openHome(t);
  assert.deepEqual(await labels(page), ['In the vault root', 'Archive/2024', 'Personal', 'Work']);
  assert.deepEqual(await rows(page), [
    'Empty.md', 'Welcome.md', 'Archive/2024/Old.md', 'Personal/Meeting Notes.md', 'Work/Meeting Notes.md', 'Work/Plan.md',
  ]);
  assert.equal(await page.textContent('#homeNotes .vaultbar .count'), '6 notes');
  const stamps = await page.$$eval('#homeNotes [data-note] .stamp', (els) => els.map((el) => el.textContent));
  assert.ok(stamps.every((s) => s === 'just now'), stamps.join());
  assert.deepEqual(errors, []);
});

test('search narrows the list while focus stays in the box; a miss says so and still offers to write', async (t) => {
  const { page } = await openHome(t);
  await page.click('#vaultQuery');
  await page.keyboard.type('meeting');
  assert.deepEqual(await rows(page), ['Personal/Meeting Notes.md', 'Work/Meeting Notes.md']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'vaultQuery');
  assert.equal(await page.textContent('#homeNotes .vaultbar .count'), '6 notes', 'the count keeps the vault total');

  await page.keyboard.type('zz');
  const empty = await page.$eval('#homeNotes .empty', (el) => el.innerText);
  assert.match(empty, /Nothing matches that\./);
  assert.match(empty, /Nothing in your notes matches “meetingzz”\. Try a single distinctive word\./);
  assert.equal(await page.$$eval('#homeNotes .empty [data-new-note]', (els) => els.length), 1);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'vaultQuery');

  await page.fill('#vaultQuery', 'work/');
  assert.deepEqual(await rows(page), ['Work/Meeting Notes.md', 'Work/Plan.md'], 'the folder is part of what is searched');
});

test('a note renders with its facts, live and unresolved wikilinks; a live one opens its note', async (t) => {
  const { page, errors } = await openHome(t);
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes article.md');
  assert.equal(await page.textContent('#homeNotes .notetitle'), 'Welcome');
  assert.equal(await page.textContent('#homeNotes .notehead .label'), 'Vault root');
  const links = await page.$$eval('#homeNotes article .md-wiki', (els) => els.map((el) => [el.tagName, el.textContent, el.dataset.note ?? null]));
  assert.deepEqual(links, [
    ['BUTTON', 'plan', 'Work/Plan.md'],
    ['SPAN', 'Nowhere', null],
    ['SPAN', 'Meeting Notes', null],
  ], 'a name two notes share is never guessed at');

  await page.click('#homeNotes article button.md-wiki[data-note="Work/Plan.md"]');
  await page.waitForSelector('#homeNotes .notepath:text("Work/Plan.md")');
  await page.waitForSelector('#homeNotes article.md');
  const facts = await page.$$eval('#homeNotes .facts > *', (els) => els.map((el) => el.textContent));
  assert.deepEqual(facts, ['tags', 'q3, launch', 'owner', 'sam']);
  const body = await page.$eval('#homeNotes article.md', (el) => el.innerText);
  assert.doesNotMatch(body, /tags:/, 'front matter is shown once, as facts');
  assert.match(body, /Ship it/);

  await page.click('[data-close-note]');
  await page.waitForSelector('#homeNotes [data-vault-index] [data-note]');
  assert.deepEqual(errors, []);
});

test('hostile note text stays text, and a blank note says it is empty', async (t) => {
  const { page } = await openHome(t);
  await page.click('[data-note="Archive/2024/Old.md"]');
  await page.waitForSelector('#homeNotes article.md');
  const shown = await page.evaluate(() => ({
    scripts: document.querySelectorAll('#homeNotes article script').length,
    anchors: document.querySelectorAll('#homeNotes article a').length,
    text: document.querySelector('#homeNotes article').innerText,
    pwned: window.pwned ?? null,
  }));
  assert.deepEqual([shown.scripts, shown.anchors, shown.pwned], [0, 0, null]);
  assert.match(shown.text, /<script>window\.pwned = 1<\/script>/);
  assert.match(shown.text, /\[x\]\(javascript:alert\(1\)\)/);

  await page.click('[data-close-note]');
  await page.click('[data-note="Empty.md"]');
  await page.waitForSelector('#homeNotes article.md');
  assert.equal(await page.textContent('#homeNotes article.md'), 'This note is empty.');
});

test('a slow read for a note the reader has left never replaces the one on screen', async (t) => {
  const { page } = await openHome(t);
  await countReadAnswers(page);
  const slow = await holdRoute(page, '**/api/note?path=Welcome.md');
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes .reading');
  await page.click('[data-close-note]');
  await page.click('[data-note="Work/Plan.md"]');
  await page.waitForSelector('#homeNotes article.md');
  slow.release();
  await slow.served;
  await answerRead(page, '/api/note?path=Welcome.md');
  assert.equal(await page.textContent('#homeNotes .notetitle'), 'Plan');
  assert.match(await page.textContent('#homeNotes article.md'), /Ship it/);
});

test('a note removed since the list was read says it is gone, in its own words', async (t) => {
  const { page } = await openHome(t);
  await page.route('**/api/note?path=Work%2FMeeting%20Notes.md', (route) => route.fulfill({
    status: 404, contentType: 'application/json', body: JSON.stringify({ error: 'No note at Work/Meeting Notes.md.' }),
  }));
  await page.click('[data-note="Work/Meeting Notes.md"]');
  await page.waitForSelector('#homeNotes .notice');
  assert.equal(await page.textContent('#homeNotes .notice .label'), 'Gone');
  assert.equal(await page.textContent('#homeNotes .notice p'), 'No note at Work/Meeting Notes.md.');
  assert.equal(await page.$$eval('[data-edit-note]', (els) => els.length), 0);
});

test('an engine that stops mid-session turns the page read-only: a toast, no Edit, the last list kept', async (t) => {
  const lone = makeVault({ 'a.md': '# A\n', 'b.md': '# B\n' });
  t.after(() => lone.cleanup());
  const own = await startEngine({ vault: lone.dir });
  t.after(() => own.stop());
  const { page } = await openHome(t, own.url);
  await page.click('[data-note="a.md"]');
  await page.waitForSelector('[data-edit-note]');
  await page.click('[data-close-note]');

  own.child.kill('SIGKILL');
  await own.exited;
  await page.click('[data-note="b.md"]');
  await page.waitForSelector('#toast[data-on="true"]');
  assert.equal(await page.textContent('#toast'), 'Kelvra’s engine on this machine stopped answering. This page is read-only until it is back.');
  await page.waitForSelector('#homeNotes .notice');
  assert.equal(await page.textContent('#homeNotes .notice .label'), 'Hub not here');
  assert.equal(await page.$$eval('[data-edit-note]', (els) => els.length), 0);
  assert.equal(await page.textContent('#railStatus'), 'Your machine is not answering');

  await page.click('[data-close-note]');
  assert.deepEqual(await rows(page), ['a.md', 'b.md'], 'the last list stays on screen');
  assert.equal(await page.$$eval('#homeNotes [data-new-note]', (els) => els.length), 0, 'nowhere left to write');
  await page.click('[data-vault-reload]');
  assert.deepEqual(await rows(page), ['a.md', 'b.md'], 'with no transport a reload reads nothing');
});

test('the list is read once when Home opens, not again on a second visit; Reload reads it again', async (t) => {
  const { page } = await openPage(t, fx.browser);
  let lists = 0;
  page.on('request', (req) => {
    if (new URL(req.url()).pathname === '/api/notes') lists += 1;
  });
  await page.goto(fx.engine.url);
  await page.waitForSelector('#homeNotes [data-note]');
  await page.click('#stations [data-go="team"]');
  await page.click('#stations [data-go="home"]');
  await page.waitForSelector('#homeNotes [data-note]');
  assert.equal(lists, 1);
  await page.click('[data-vault-reload]');
  await page.waitForSelector('#homeNotes [data-note]');
  assert.equal(lists, 2);
});

test('a list the engine cut short says how many of the total arrived', async (t) => {
  const { page } = await openPage(t, fx.browser);
  await page.route('**/api/notes', (route) => route.fulfill({
    status: 200,
    contentType: 'application/json',
    body: JSON.stringify({ notes: [{ path: 'a.md', bytes: 1, mtimeMs: 1 }, { path: 'b.md', bytes: 1, mtimeMs: 1 }], total: 12000, truncated: true }),
  }));
  await page.goto(fx.engine.url);
  await page.waitForSelector('#homeNotes [data-note]');
  assert.equal(await page.textContent('#homeNotes .vaultbar .count'), '12000 notes · showing the first 2');
});

const listStates = [
  {
    name: 'an empty vault invites the first note',
    answer: { status: 200, body: { notes: [], total: 0 } },
    heading: 'There are no notes here yet.',
    text: 'Write your first note. Kelvra remembers it and can act on it.',
    button: 'Write a note',
  },
  {
    name: 'a list the engine refused shows its reason, not an empty vault',
    answer: { status: 500, body: { error: 'The engine could not read the vault: permission denied.' } },
    label: 'Could not reach your vault',
    text: 'The engine could not read the vault: permission denied.',
  },
  {
    name: 'an engine that cannot be reached is not an empty vault either',
    answer: 'abort',
    label: 'Hub not here',
    text: 'Your hub is not on the relay right now. Open Kelvra on the machine that holds your vault, and this page will reach it.',
  },
];
for (const c of listStates) {
  test(`list state: ${c.name}`, async (t) => {
    const { page } = await openPage(t, fx.browser);
    await page.route('**/api/notes', (route) => (c.answer === 'abort'
      ? route.abort('connectionrefused')
      : route.fulfill({ status: c.answer.status, contentType: 'application/json', body: JSON.stringify(c.answer.body) })));
    await page.goto(fx.engine.url);
    await page.waitForSelector('#homeNotes [data-vault-index]:not(:has-text("Reading your vault"))');
    const index = page.locator('#homeNotes [data-vault-index]');
    if (c.heading) assert.equal(await index.locator('h2').textContent(), c.heading);
    if (c.label) assert.equal(await index.locator('.notice .label').textContent(), c.label);
    assert.equal(await index.locator('p').first().textContent(), c.text);
    assert.deepEqual(await index.locator('button').allTextContents(), c.button ? [c.button] : []);
  });
}

test('the list, a note, the editor and the composer have no serious accessibility faults', async (t) => {
  const { page } = await openHome(t);
  const found = {};
  found.list = await seriousViolations(page);
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes article.md');
  found.note = await seriousViolations(page);
  await page.click('[data-edit-note]');
  await page.waitForSelector('#noteDraft');
  found.editor = await seriousViolations(page);
  await page.click('[data-cancel-edit]');
  await page.click('[data-close-note]');
  await page.click('.vaultbar [data-new-note]');
  await page.keyboard.press('Enter');
  found.composer = await seriousViolations(page);
  assert.deepEqual(found, { list: [], note: [], editor: [], composer: [] });
});

test('Home on the engine page: notes beside a composer that answers through the engine', async (t) => {
  const { page, errors } = await openHome(t);
  assert.deepEqual(await page.$$eval('.home > section > h2', (els) => els.map((el) => el.textContent)), ['Your notes', 'Kelvra']);
  assert.equal(await page.textContent('#subtitle'), 'This is a window onto the notes on your machine. Writing happens where they live.');
  assert.equal(await page.$eval('#msgBox', (box) => box.disabled), false);
  assert.equal(await page.$eval('#sendBtn', (b) => b.disabled), false);
  assert.equal(await page.textContent('#gateLine'), '');
  assert.match(await page.textContent('#transcript'), /Nothing said yet\./);
  await page.fill('#msgBox', 'hello');
  await page.focus('#msgBox');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#transcript .turn[data-role="assistant"]:not([data-pending])');
  assert.equal(await page.textContent('#transcript .turn[data-role="assistant"] .label'), 'Your hub · kelvra-local-responder');
  assert.equal(await page.inputValue('#msgBox'), '', 'a sent message leaves the box, with no stray line');
  assert.deepEqual(errors, []);
});
