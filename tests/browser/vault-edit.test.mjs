// Writing in Chromium against the real engine on a temporary vault: the note
// composer, the editor and its keys, saving with the version it was read at,
// both answers to a conflict, a deleted note, leaving with unsaved text, and
// the engine stopping during a save.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeVault, startEngine } from '../support/engine.mjs';
import { answerRead, countReadAnswers, holdRoute, openPage, useEngineBrowser } from '../support/pages.mjs';

const SAVED = 'Saved. It is in the record, and you can undo it.';
const DISCARD = 'Discard the changes you made to this note?';

const fx = useEngineBrowser({
  'Welcome.md': '# Welcome\n',
  'keys.md': 'start',
  'busy.md': 'busy',
  'stale-load.md': 'original',
  'stale-keep.md': 'original',
  'gone.md': 'here for now',
  'leave.md': 'stay',
  'again.md': 'first',
});

const onDisk = (path, root = fx.vault.dir) => readFileSync(join(root, path), 'utf8');

// Home on the engine, with every note the page writes kept in `writes`.
async function openHome(t, url = fx.engine.url) {
  const { page, errors } = await openPage(t, fx.browser, { url, waitFor: '#homeNotes [data-note]' });
  const writes = [];
  page.on('request', (req) => {
    if (req.method() === 'POST' && new URL(req.url()).pathname === '/api/note') writes.push(req.postDataJSON());
  });
  return { page, errors, writes };
}

async function editNote(page, path) {
  await page.click(`#homeNotes [data-note="${path}"]`);
  await page.click('[data-edit-note]');
  await page.waitForSelector('#noteDraft:focus');
}

async function typeAtEnd(page, text) {
  await page.focus('#noteDraft');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

async function toastSays(page, words) {
  await page.waitForFunction((w) => document.getElementById('toast').textContent === w, words);
}

test('the composer refuses unsafe names before sending, keeps a taken name, and opens a new note ready to type', async (t) => {
  const { page, writes, errors } = await openHome(t);
  await page.click('.vaultbar [data-new-note]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'newNoteName');

  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#newNoteError'), 'Give the note a name first.');
  assert.equal(await page.isVisible('#newNoteError'), true);

  await page.keyboard.type('../outside');
  assert.equal(await page.isVisible('#newNoteError'), false, 'typing hides a refusal about the old name');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#newNoteError'), 'A name cannot start with a slash or step outside your notes with "..".');
  assert.equal(writes.length, 0, 'nothing was sent for a refused name');

  await page.fill('#newNoteName', 'Welcome');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#newNoteError:not([hidden])');
  assert.equal(await page.textContent('#newNoteError'), 'There is already a note at Welcome.md, so nothing was written.');
  assert.equal(await page.inputValue('#newNoteName'), 'Welcome', 'the typed name is kept');
  assert.equal(writes.at(-1).expectCreate, true);
  assert.equal(onDisk('Welcome.md'), '# Welcome\n');

  await page.fill('#newNoteName', 'inbox/today');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#noteDraft:focus');
  assert.equal(onDisk('inbox/today.md'), '# today\n\n');
  assert.equal(await page.textContent('#homeNotes .notepath'), 'inbox/today.md');
  const caret = await page.$eval('#noteDraft', (box) => [box.value, box.selectionStart]);
  assert.deepEqual(caret, ['# today\n\n', 9]);
  assert.deepEqual(errors, []);
});

test('Escape closes the composer and hands focus back to the button that opened it', async (t) => {
  const { page } = await openHome(t);
  await page.click('.vaultbar [data-new-note]');
  await page.keyboard.type('half');
  await page.keyboard.press('Escape');
  assert.equal(await page.$$eval('#newNoteForm', (els) => els.length), 0);
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-new-note')), true);
});

test('typing marks the note unsaved without repainting; Ctrl+S and Ctrl+Enter save with the version read', async (t) => {
  const { page, writes } = await openHome(t);
  await editNote(page, 'keys.md');
  await page.evaluate(() => { window.firstBox = document.getElementById('noteDraft'); });
  assert.equal(await page.textContent('#editState'), '');
  await typeAtEnd(page, ' one');
  assert.equal(await page.textContent('#editState'), 'Unsaved changes');
  assert.equal(await page.evaluate(() => window.firstBox === document.getElementById('noteDraft')), true, 'typing never repaints');

  await page.keyboard.press('Control+s');
  await toastSays(page, SAVED);
  await page.waitForSelector('[data-edit-note]');
  assert.equal(onDisk('keys.md'), 'start one');
  assert.equal(typeof writes[0].baseHash, 'string');
  assert.equal(writes[0].force, undefined);
  assert.equal(writes[0].reason, 'edited in the Kelvra app');
  assert.equal(await page.textContent('#homeNotes article.md'), 'start one');

  await page.click('[data-edit-note]');
  await typeAtEnd(page, ' two');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('[data-edit-note]');
  assert.equal(onDisk('keys.md'), 'start one two');
  assert.notEqual(writes[1].baseHash, writes[0].baseHash, 'the second edit saves against the version now on disk');

  await page.click('[data-edit-note]');
  await page.focus('#noteDraft');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('line');
  assert.equal(await page.inputValue('#noteDraft'), 'start one two\nline', 'plain Enter is a newline');
  assert.equal(writes.length, 2);
});

test('a second save while one is in flight does nothing, and the box is read-only meanwhile', async (t) => {
  const { page, writes } = await openHome(t);
  await editNote(page, 'busy.md');
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/note', async (route) => {
    if (route.request().method() === 'POST') await held;
    await route.continue();
  });
  await typeAtEnd(page, ' more');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('[data-save-note]:disabled');
  await page.keyboard.press('Control+s');
  await page.keyboard.press('Control+Enter');
  assert.equal(await page.textContent('[data-save-note]'), 'Saving…');
  assert.equal(await page.$eval('#noteDraft', (box) => box.readOnly), true);
  await page.keyboard.type('lost?');
  assert.equal(await page.inputValue('#noteDraft'), 'busy more');
  release();
  await toastSays(page, SAVED);
  assert.equal(writes.length, 1);
  assert.equal(onDisk('busy.md'), 'busy more');
});

test('a file changed on disk comes back as a conflict; "Load theirs" takes the disk version and saves against it', async (t) => {
  const { page, writes } = await openHome(t);
  await editNote(page, 'stale-load.md');
  await typeAtEnd(page, ' mine');
  writeFileSync(join(fx.vault.dir, 'stale-load.md'), 'theirs');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.noteedit .notice.conflict');
  assert.equal(await page.textContent('.notice.conflict .label'), 'This note changed while you were writing');
  assert.equal(await page.inputValue('#noteDraft'), 'original mine', 'the draft is untouched');
  assert.equal(onDisk('stale-load.md'), 'theirs', 'nothing was written');
  assert.equal(await page.textContent('[data-keep-mine]'), 'Keep mine');

  await page.click('[data-load-theirs]');
  assert.equal(await page.inputValue('#noteDraft'), 'theirs');
  assert.equal(await page.$$eval('.notice.conflict', (els) => els.length), 0);
  await typeAtEnd(page, ' and more');
  await page.keyboard.press('Control+s');
  await toastSays(page, SAVED);
  assert.equal(onDisk('stale-load.md'), 'theirs and more');
  assert.equal(writes.at(-1).force, undefined);
});

test('"Keep mine" overwrites the other version at once', async (t) => {
  const { page, writes } = await openHome(t);
  await editNote(page, 'stale-keep.md');
  await typeAtEnd(page, ' mine');
  writeFileSync(join(fx.vault.dir, 'stale-keep.md'), 'theirs');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('[data-keep-mine]');
  await page.click('[data-keep-mine]');
  await toastSays(page, SAVED);
  assert.equal(onDisk('stale-keep.md'), 'original mine');
  assert.equal(writes.at(-1).force, true);
  assert.equal(writes.at(-1).baseHash, undefined);
});

test('a note deleted under the editor is "gone", and "Write it again" puts back what was typed', async (t) => {
  const { page } = await openHome(t);
  await editNote(page, 'gone.md');
  await typeAtEnd(page, ' and kept');
  rmSync(join(fx.vault.dir, 'gone.md'));
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.noteedit .notice.conflict');
  assert.equal(await page.textContent('.notice.conflict .label'), 'This note is no longer on your machine');
  assert.equal(await page.textContent('.notice.conflict p'), 'gone.md is no longer on disk, so nothing was written.');
  assert.equal(await page.$$eval('[data-load-theirs]', (els) => els.length), 0);
  await page.click('[data-keep-mine]');
  await toastSays(page, SAVED);
  assert.equal(onDisk('gone.md'), 'here for now and kept');
});

test('leaving unsaved text asks first, in the page and through the browser; nothing is asked otherwise', async (t) => {
  const { page } = await openHome(t);
  const asked = [];
  let answer = false;
  page.on('dialog', (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    if (answer) dialog.accept();
    else dialog.dismiss();
  });
  await editNote(page, 'leave.md');
  await page.keyboard.press('Escape');
  assert.equal(await page.$$eval('#noteDraft', (els) => els.length), 0, 'a clean editor is left without a question');
  assert.deepEqual(asked, []);

  await page.click('[data-edit-note]');
  await typeAtEnd(page, ' draft');
  for (const leave of [
    () => page.keyboard.press('Escape'),
    () => page.click('[data-cancel-edit]'),
    () => page.click('[data-close-note]'),
    () => page.click('#stations [data-go="team"]'),
  ]) {
    await leave();
    assert.equal(await page.inputValue('#noteDraft'), 'stay draft');
  }
  assert.equal(await page.textContent('#title'), 'Home');
  assert.deepEqual(asked.map(([, message]) => message), [DISCARD, DISCARD, DISCARD, DISCARD]);

  asked.length = 0;
  await page.close({ runBeforeUnload: true });
  await page.waitForEvent('close', { timeout: 1000 }).catch(() => {});
  assert.deepEqual(asked.map(([type]) => type), ['beforeunload']);
});

test('a clean page closes without a question', async (t) => {
  const { page } = await openHome(t);
  const asked = [];
  await editNote(page, 'leave.md');
  // Whichever comes first: the page closing, or a question (which, declined, keeps it open).
  const closed = page.waitForEvent('close').then(() => 'closed');
  const question = page.waitForEvent('dialog').then((dialog) => {
    asked.push(dialog.type());
    dialog.dismiss();
    return 'asked';
  });
  await page.close({ runBeforeUnload: true });
  assert.equal(await Promise.race([closed, question]), 'closed');
  assert.deepEqual(asked, []);
});

test('the engine stopping during a save keeps the draft on screen, with Save disabled and the reason above it', async (t) => {
  const lone = makeVault({ 'a.md': 'draft here' });
  t.after(() => lone.cleanup());
  const own = await startEngine({ vault: lone.dir });
  t.after(() => own.stop());
  const { page } = await openHome(t, own.url);
  await editNote(page, 'a.md');
  await typeAtEnd(page, ' unsaved');
  own.child.kill('SIGKILL');
  await own.exited;
  await page.keyboard.press('Control+s');
  await toastSays(page, 'Kelvra’s engine on this machine stopped answering. This page is read-only until it is back.');
  await page.waitForSelector('.noteedit .notice');
  assert.equal(await page.textContent('.noteedit .notice .label'), 'Hub not here');
  assert.equal(await page.inputValue('#noteDraft'), 'draft here unsaved');
  assert.equal(await page.$eval('[data-save-note]', (b) => [b.disabled, b.textContent].join()), 'true,Save');
  assert.equal(await page.$eval('#noteDraft', (box) => box.readOnly), false, 'the text can still be copied or changed');

  let asked = null;
  page.once('dialog', (dialog) => { asked = dialog.message(); dialog.dismiss(); });
  await page.click('[data-cancel-edit]');
  assert.equal(asked, DISCARD);
  assert.equal(await page.inputValue('#noteDraft'), 'draft here unsaved');
});

test('the list read after a save landing while the reader types again leaves the box alone', async (t) => {
  const { page } = await openHome(t);
  await editNote(page, 'again.md');
  await countReadAnswers(page);
  const list = await holdRoute(page, '**/api/notes');
  await typeAtEnd(page, ' second');
  await page.keyboard.press('Control+s');
  await page.click('[data-edit-note]');
  await page.waitForSelector('#noteDraft:focus');
  await page.evaluate(() => { window.boxBefore = document.getElementById('noteDraft'); });
  await typeAtEnd(page, ' third');
  list.release();
  await list.served;
  await answerRead(page, '/api/notes');
  const after = await page.evaluate(() => {
    const box = document.getElementById('noteDraft');
    return { same: box === window.boxBefore, focused: document.activeElement === box, value: box.value };
  });
  assert.deepEqual(after, { same: true, focused: true, value: 'first second third' });
});
