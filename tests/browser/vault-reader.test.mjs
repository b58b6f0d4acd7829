// The vault pane for every reader, in Chromium against the real engine: where
// focus settles after each action, a conflict that is announced, contrast and
// keyboard reach in a note, the phone and desktop widths, and a note the engine
// will not let this page write.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { DESKTOP, PHONE, holdRoute, openPage, useEngineBrowser } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';

const LONG_LINE = `const row = [${Array.from({ length: 60 }, (_, i) => `'cell-${i}'`).join(', ')}];`;
const FILES = {
  'Welcome.md': '# Welcome\n\nStart with [[Plan]].\n',
  'Work/Plan.md': '# Plan\n\nShip it.\n',
  'Linked.md': `# Linked\n\nRead [the guide](https://example.com/guide) before you start, and then [[Welcome]].\n\n\`\`\`js\n${LONG_LINE}\n\`\`\`\n`,
  'Edited.md': 'first',
  ...Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`Deep/row ${String(i).padStart(2, '0')}.md`, `# Row ${i}\n\nText.\n`])),
  // Long enough that the page, cut short by the list going, is still taller than a phone.
  'Deep/row 59.md': `# Row 59\n\n${Array.from({ length: 40 }, (_, i) => `Paragraph ${i} of a long note.`).join('\n\n')}\n`,
};
const SAVED = 'Saved. It is in the record, and you can undo it.';
const NOT_UTF8 = 'This note is not UTF-8 text, so saving it here would change its bytes.';

const fx = useEngineBrowser(FILES);

const openHome = (t, options = {}) => openPage(t, fx.browser, { url: fx.engine.url, waitFor: '#homeNotes [data-note]', ...options });

// Waits for the focus to reach `selector`; a focus that never arrives fails the case.
async function focusReaches(page, selector, what) {
  try {
    await page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 5000 });
  } catch {
    const at = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing');
    assert.fail(`${what}: focus is on ${at}, not ${selector}`);
  }
}

function contrast(a, b) {
  const lum = (rgb) => {
    const [r, g, b2] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('each action settles focus where the next step is', async (t) => {
  const { page, errors } = await openHome(t);
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes article.md');
  await focusReaches(page, '#homeNotes .notetitle', 'opening a note');

  await page.click('#homeNotes article [data-note="Work/Plan.md"]');
  await page.waitForSelector('#homeNotes .notepath:text("Work/Plan.md")');
  await page.waitForSelector('#homeNotes article.md');
  await focusReaches(page, '#homeNotes .notetitle', 'following a wikilink');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Plan');

  await page.click('[data-close-note]');
  await focusReaches(page, '#homeNotes .ledger [data-note="Work/Plan.md"]', '"All notes"');

  const listed = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/notes');
  await page.click('[data-vault-reload]');
  await listed;
  await page.waitForSelector('#homeNotes .vaultbar .count:not(:empty)');
  await focusReaches(page, '#homeNotes [data-vault-reload]', 'Reload');

  await page.click('[data-note="Edited.md"]');
  await page.click('[data-edit-note]');
  await page.keyboard.type(' more');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('[data-edit-note]');
  await focusReaches(page, '#homeNotes .notetitle', 'saving');
  assert.deepEqual(errors, []);
});

test('a conflict is announced and takes the focus; no earlier "Saved" stands beside it', async (t) => {
  const { page } = await openHome(t);
  await page.click('[data-note="Edited.md"]');
  await page.click('[data-edit-note]');
  await page.keyboard.type(' one');
  await page.keyboard.press('Control+s');
  await page.waitForFunction((w) => document.getElementById('toast').textContent === w, SAVED);

  await page.click('[data-edit-note]');
  await page.keyboard.type(' two');
  writeFileSync(join(fx.vault.dir, 'Edited.md'), 'changed elsewhere');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.notice.conflict');
  const shown = await page.evaluate(() => ({
    role: document.getElementById('editNews')?.getAttribute('role'),
    focused: document.activeElement?.id,
    toastOn: document.getElementById('toast').dataset.on,
  }));
  assert.deepEqual(shown, { role: 'alert', focused: 'editNews', toastOn: 'false' });
});

for (const colorScheme of ['light', 'dark']) {
  test(`a note with links and a wide code block has no serious accessibility faults (${colorScheme})`, async (t) => {
    const { page } = await openHome(t, { colorScheme });
    await page.click('[data-note="Linked.md"]');
    await page.waitForSelector('#homeNotes article.md pre');
    assert.deepEqual(await seriousViolations(page), []);
    const code = await page.$eval('#homeNotes article pre', (pre) => [pre.tabIndex, pre.getAttribute('role'), pre.getAttribute('aria-label')]);
    assert.deepEqual(code, [0, 'region', 'Code (js)']);
    await page.focus('#homeNotes article pre');
    await page.keyboard.press('ArrowRight');
    // The keyboard's scroll may be animated: wait for it to move rather than read it at once.
    await page.waitForFunction(() => document.querySelector('#homeNotes article pre').scrollLeft > 0, null, { timeout: 5000 });
  });
}

test('the keyboard focus and the search field\'s focus stand out 3:1 from the ground in the light theme', async (t) => {
  const { page } = await openHome(t, { colorScheme: 'light' });
  const ground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.focus('[data-vault-reload]');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  const ring = await page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor, on: document.activeElement.matches('[data-vault-reload]') };
  });
  assert.deepEqual([ring.on, ring.style, ring.width >= 2], [true, 'solid', true]);
  assert.ok(contrast(ring.colour, ground) >= 3, `ring ${ring.colour} on ${ground}: ${contrast(ring.colour, ground).toFixed(2)}:1`);

  await page.click('#vaultQuery');
  const field = await page.$eval('#vaultQuery', (el) => getComputedStyle(el).borderBottomColor);
  assert.ok(contrast(field, ground) >= 3, `search focus ${field} on ${ground}: ${contrast(field, ground).toFixed(2)}:1`);
});

test('on a phone, a note opened from deep in the list shows its heading, and a toast keeps its width', async (t) => {
  const { page } = await openHome(t, { viewport: PHONE });
  await page.waitForSelector('#homeNotes [data-note="Deep/row 59.md"]');
  await page.click('[data-note="Deep/row 59.md"]');
  await page.waitForSelector('#homeNotes article.md');
  const heading = await page.$eval('#homeNotes .notetitle', (el) => {
    const box = el.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, height: window.innerHeight };
  });
  assert.ok(heading.top >= 0 && heading.bottom <= heading.height, `heading at ${heading.top}..${heading.bottom} of ${heading.height}`);

  // The long refusal a second Enter gets while the first question is held unanswered.
  const held = await holdRoute(page, '**/api/chat');
  t.after(() => held.release());
  await page.fill('#msgBox', 'hello');
  await page.focus('#msgBox');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#transcript [data-pending]');
  await page.fill('#msgBox', 'and again');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#toast[data-on="true"]');
  const width = await page.$eval('#toast', (el) => el.getBoundingClientRect().width);
  assert.ok(width > PHONE.width * 0.75, `a long toast is ${width} px wide on a ${PHONE.width} px screen`);
});

test('at 1280×800 an open note reads in the wider column', async (t) => {
  const { page } = await openHome(t, { viewport: DESKTOP });
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes article.md');
  const widths = await page.evaluate(() => ['.notes-col', '.talk-col'].map((s) => document.querySelector(s).getBoundingClientRect().width));
  assert.ok(widths[0] > widths[1], `note column ${widths[0]} px, conversation ${widths[1]} px`);
});

test('a note the engine will not write shows why and offers no Edit; a save refused as read-only says so', async (t) => {
  const { page } = await openHome(t);
  await page.route('**/api/note?path=Welcome.md', async (route) => {
    const res = await route.fetch();
    const body = { ...(await res.json()), writable: false, why: NOT_UTF8 };
    await route.fulfill({ response: res, body: JSON.stringify(body) });
  });
  await page.click('[data-note="Welcome.md"]');
  await page.waitForSelector('#homeNotes article.md');
  assert.deepEqual(await page.$$eval('#homeNotes .notice', (els) => els.map((el) => [el.querySelector('.label').textContent, el.querySelector('p').textContent])), [['Read only', NOT_UTF8]]);
  assert.equal(await page.$$eval('[data-edit-note]', (els) => els.length), 0);

  await page.route('**/api/note', (route) => (route.request().method() === 'POST'
    ? route.fulfill({ status: 403, contentType: 'application/json', body: JSON.stringify({ error: 'Work/Plan.md is read-only on disk.', code: 'read-only' }) })
    : route.continue()));
  await page.click('[data-close-note]');
  await page.click('[data-note="Work/Plan.md"]');
  await page.click('[data-edit-note]');
  await page.keyboard.type('x');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('#editNews .notice');
  assert.equal(await page.textContent('#editNews .notice .label'), 'Read only');
  assert.equal(await page.textContent('#editNews .notice p'), 'Work/Plan.md is read-only on disk.');
  await focusReaches(page, '#editNews', 'a refused save');
  assert.equal(await page.inputValue('#noteDraft'), '# Plan\n\nShip it.\nx', 'the draft is kept');
});
