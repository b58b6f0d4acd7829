// The sections' markup builders, run without a document: every value they draw
// is escaped, and each state draws the rows it should.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VAULT } from '../../web/vendor/strings.mjs';
import { applyList, applyRead, beginEdit, beginRead, canWrite, emptyVault, setQuery } from '../../web/lib/vault-view.mjs';
import { COMPOSER } from '../../web/lib/home-view.mjs';
import { HOLDS, FOOT_WORDS, PANE } from '../../web/lib/words.mjs';
import {
  FIRST_BLOCKS, ROWS_PER_BLOCK, blocksHtml, editorHtml, emptyIndexHtml, factsHtml, newNoteHtml, noteRowHtml,
  openNoteHtml, unreachableHtml, vaultBarHtml, vaultCount, vaultIndex,
} from '../../web/app/vault-pane.mjs';
import { gateLineHtml, talkHtml, transcriptHtml, turnHtml } from '../../web/app/conversation.mjs';
import { furrowPath, holds, linkState, railStatusHtml, speaker, stationFace, stationItem } from '../../web/app/frame.mjs';
import { accountHtml, doorsHtml, keyHtml, machineHtml, welcomeHtml } from '../../web/app/welcome.mjs';
import { localHomeHtml } from '../../web/app/local-home.mjs';
import { welcomeModel } from '../../web/vendor/welcome-view.mjs';
import { localHome } from '../../web/lib/local-home.mjs';
import { blankHtml } from '../../web/app/station-blank.mjs';

const EVIL = `<img src=x onerror="alert('x')">&`;
const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const ok = (payload) => ({ ok: true, payload });

const listed = (paths, extra = {}) => applyList({ ...emptyVault(), ...extra }, ok({ notes: paths.map((path) => ({ path, mtimeMs: NOW })) }));
const opened = (content = 'body', path = 'Work/Plan.md') => applyRead(beginRead(listed([path]), path), path, ok({ path, content, hash: 'h1' }));

// The markup must hold no raw tag, quote or ampersand from the value: only its escaped form.
function assertEscaped(html) {
  assert.ok(!html.includes('<img'), `raw tag in ${html}`);
  assert.ok(!html.includes('onerror="'), `raw quote in ${html}`);
  assert.ok(html.includes('&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;'), `escaped value missing from ${html}`);
}

const ESCAPING = [
  { name: 'a note row', html: () => noteRowHtml({ path: EVIL, title: EVIL, stamp: EVIL }) },
  { name: 'a folder label', html: () => blocksHtml([{ label: EVIL, notes: [] }]) },
  { name: 'front matter keys and values', html: () => factsHtml({ [EVIL]: [EVIL, { k: EVIL }] }) },
  { name: 'the search box', html: () => vaultBarHtml(setQuery(emptyVault(), EVIL), { canWrite: true }) },
  { name: 'the composer name and error', html: () => newNoteHtml({ name: EVIL, error: EVIL }) },
  { name: 'an empty state', html: () => emptyIndexHtml({ title: EVIL, body: EVIL, action: EVIL, canWrite: false }, null) },
  { name: 'an unreachable vault', html: () => unreachableHtml({ label: EVIL, message: EVIL, action: EVIL }) },
  { name: 'a refused list', html: () => vaultIndex(applyList(emptyVault(), { ok: false, error: { code: 'x', message: EVIL } }), { canWrite: true, now: NOW }).html },
  { name: 'an open note path', html: () => openNoteHtml(opened('x', `${EVIL}/n.md`), { canWrite: true }) },
  { name: 'an editor over that path', html: () => editorHtml(beginEdit(opened('x', `${EVIL}.md`)), { canWrite: true }) },
  { name: 'a note body', html: () => openNoteHtml(opened(EVIL), { canWrite: false }) },
  { name: 'a user turn', html: () => turnHtml({ role: 'user', text: EVIL }) },
  { name: 'an answer with its model', html: () => turnHtml({ role: 'assistant', text: EVIL, meta: { mode: 'managed', model: EVIL } }) },
  { name: 'a pending answer and a refusal', html: () => transcriptHtml({ messages: [], pending: { mode: 'relay', streamed: EVIL }, error: { message: EVIL } }) },
  { name: 'a closed gate', html: () => gateLineHtml({ enabled: false, why: EVIL, action: { label: EVIL, go: EVIL } }) },
  { name: 'the model field', html: () => talkHtml({ model: EVIL }) },
  { name: 'a station', html: () => stationItem({ id: EVIL, label: EVIL }, 0, 1, true, 2) },
  { name: 'the rail status', html: () => railStatusHtml({ live: true, bad: false, words: EVIL }) },
  { name: 'a door', html: () => doorsHtml([{ label: EVIL, detail: EVIL }]) },
  { name: 'a model choice', html: () => welcomeHtml({ step: 'models', choices: [{ id: EVIL, label: EVIL, detail: EVIL, looksLike: EVIL }], back: EVIL }, { desktop: false }) },
  { name: 'the account key refused', html: () => accountHtml({ field: { label: EVIL, placeholder: EVIL, hint: EVIL, working: EVIL }, error: EVIL, busy: true, back: EVIL }) },
  { name: 'the key step', html: () => keyHtml({ keep: { label: EVIL, heading: EVIL, note: EVIL, command: EVIL }, field: { hint: EVIL, where: EVIL, whereUrl: EVIL }, back: EVIL }) },
  { name: 'the machine statement', html: () => machineHtml({ line: EVIL, detail: EVIL }) },
  {
    name: 'the local home, not answering',
    html: () => localHomeHtml(
      { state: 'absent', headline: EVIL, detail: EVIL, install: { command: EVIL, docsHref: EVIL, note: EVIL }, open: null, pair: { label: EVIL, headline: EVIL, detail: EVIL, action: 'pair', cta: EVIL } },
      { endpoint: EVIL },
    ),
  },
  {
    name: 'the local home, running',
    html: () => localHomeHtml({ state: 'running', headline: EVIL, detail: EVIL, install: null, open: { href: EVIL, cta: EVIL }, pair: { label: EVIL, headline: EVIL, detail: EVIL, action: 'pair', cta: EVIL } }, { endpoint: EVIL }),
  },
  { name: 'a blank station', html: () => blankHtml(EVIL) },
];

for (const c of ESCAPING) test(`escapes every value in ${c.name}`, () => assertEscaped(c.html()));

test('the open note offers Edit only to a writer with the note read and no editor open', () => {
  const cases = [
    { name: 'writer, note read', state: opened(), canWrite: true, edit: true },
    { name: 'reader only', state: opened(), canWrite: false, edit: false },
    { name: 'still reading', state: beginRead(listed(['a.md']), 'a.md'), canWrite: true, edit: false },
    { name: 'already editing', state: beginEdit(opened()), canWrite: true, edit: false },
    { name: 'a note the engine will not write', state: applyRead(beginRead(listed(['a.md']), 'a.md'), 'a.md', ok({ path: 'a.md', content: 'x', writable: false, why: 'Not UTF-8.' })), canWrite: true, edit: false, notice: 'Not UTF-8.' },
  ];
  for (const c of cases) {
    const html = openNoteHtml(c.state, { canWrite: c.canWrite });
    assert.equal(html.includes('data-edit-note'), c.edit, c.name);
    assert.ok(html.includes('data-close-note'), `${c.name}: the way back is always there`);
    assert.equal(html.includes('<div class="notice">'), Boolean(c.notice), c.name);
    if (c.notice) assert.ok(html.includes(c.notice), c.name);
  }
});

test('a read note shows its title, folder and body; a root note says so', () => {
  const html = openNoteHtml(opened('# Hi\n\ntext'), { canWrite: true });
  assert.match(html, /<h2 class="notetitle" tabindex="-1">Plan<\/h2>/);
  assert.match(html, /<span class="label">Work<\/span>/);
  assert.match(html, /<article class="md">.*text/s);
  assert.match(openNoteHtml(opened('x', 'a.md'), { canWrite: true }), new RegExp(`<span class="label">${PANE.vaultRoot}</span>`));
  assert.match(openNoteHtml(opened(''), { canWrite: true }), new RegExp(PANE.emptyNote));
});

test('the editor draws a conflict question with only the answers it has', () => {
  const editing = beginEdit(opened());
  const cases = [
    { name: 'stale with theirs', conflict: { kind: 'stale', current: 'theirs' }, keep: true, load: true },
    { name: 'stale without theirs', conflict: { kind: 'stale', current: null }, keep: true, load: false },
    { name: 'gone', conflict: { kind: 'gone' }, keep: true, load: false },
    { name: 'exists', conflict: { kind: 'exists' }, keep: false, load: false },
  ];
  for (const c of cases) {
    const html = editorHtml({ ...editing, editor: { ...editing.editor, conflict: c.conflict } }, { canWrite: true });
    assert.equal(html.includes('data-keep-mine'), c.keep, c.name);
    assert.equal(html.includes('data-load-theirs'), c.load, c.name);
    assert.ok(html.includes('<div id="editNews" role="alert" tabindex="-1"><div class="notice conflict">'), `${c.name}: announced`);
  }
  assert.doesNotMatch(editorHtml(editing, { canWrite: true }), /editNews/, 'nothing to announce before a save answers');
  assert.match(editorHtml({ ...editing, editor: { ...editing.editor, error: { code: 'read-only', message: 'No.' } } }, { canWrite: true }), /role="alert" tabindex="-1"><div class="notice">.*No\./);
  assert.match(editorHtml(editing, { canWrite: false }), /data-save-note disabled/, 'a reader cannot save');
  assert.match(editorHtml({ ...editing, editor: { ...editing.editor, saving: true } }, { canWrite: true }), new RegExp(`disabled>${VAULT.editor.saving}`));
});

test('the index draws the state the list is in', () => {
  const many = Array.from({ length: ROWS_PER_BLOCK * (FIRST_BLOCKS + 1) }, (_, i) => `n${String(i).padStart(4, '0')}.md`);
  const cases = [
    { name: 'idle reads as loading', state: emptyVault(), has: PANE.readingTitle, rest: 0 },
    { name: 'failed', state: applyList(emptyVault(), { ok: false, error: { code: 'timeout', message: 'slow' } }), has: 'slow', rest: 0 },
    { name: 'empty and writable', state: listed([]), canWrite: true, has: 'data-new-note', rest: 0 },
    { name: 'empty and read-only', state: listed([]), canWrite: false, has: 'data-pair', rest: 0 },
    { name: 'a search that misses', state: setQuery(listed(['a.md']), 'zzz'), has: 'zzz', rest: 0 },
    { name: 'a few notes', state: listed(['a.md', 'b/c.md']), has: 'data-note="b/c.md"', rest: 0 },
    { name: 'more than the first blocks', state: listed(many), has: 'data-note="n0000.md"', rest: 1 },
  ];
  for (const c of cases) {
    const { html, rest } = vaultIndex(c.state, { canWrite: c.canWrite ?? true, now: NOW });
    assert.ok(html.includes(c.has), `${c.name}: ${html.slice(0, 200)}`);
    assert.ok(html.includes('data-vault-index'), c.name);
    assert.equal(rest?.length ?? 0, c.rest, c.name);
  }
  const first = vaultIndex(listed(many), { canWrite: true, now: NOW }).html;
  assert.equal(first.match(/data-note=/g).length, ROWS_PER_BLOCK * FIRST_BLOCKS, 'only the first blocks are drawn at once');
});

test('the composer keeps the write button out while it is open', () => {
  const cases = [
    { name: 'bar with notes', html: vaultBarHtml(listed(['a.md']), { canWrite: true }), write: true },
    { name: 'bar while composing', html: vaultBarHtml(listed(['a.md'], { creating: { name: '' } }), { canWrite: true }), write: false },
    { name: 'bar for a reader', html: vaultBarHtml(listed(['a.md']), { canWrite: false }), write: false },
    { name: 'empty list while composing', html: emptyIndexHtml({ title: 't', body: 'b', canWrite: true }, { name: '' }), write: false },
  ];
  for (const c of cases) assert.equal(c.html.includes('data-new-note'), c.write, c.name);
  assert.match(newNoteHtml({ name: 'n', error: null }), /id="newNoteError" role="alert" hidden/);
  assert.doesNotMatch(newNoteHtml({ name: 'n', error: 'bad' }), /hidden>/);
});

test('the count is the vault total, and says when the list was cut short', () => {
  const cases = [
    { name: 'not ready', state: emptyVault(), want: '' },
    { name: 'one', state: listed(['a.md']), want: '1 note' },
    { name: 'several', state: listed(['a.md', 'b.md']), want: '2 notes' },
    { name: 'truncated', state: applyList(emptyVault(), ok({ notes: [{ path: 'a.md' }], total: 5 })), want: '5 notes · showing the first 1' },
  ];
  for (const c of cases) assert.equal(vaultCount(c.state), c.want, c.name);
});

test('writing needs the engine marker and a live client', () => {
  const client = { ask() {} };
  const cases = [
    { name: 'both', state: { local: { present: true }, localClient: client }, want: true },
    { name: 'engine lost', state: { local: { present: false }, localClient: null }, want: false },
    { name: 'marker but no client', state: { local: { present: true }, localClient: null }, want: false },
    { name: 'no marker', state: { local: { present: false }, localClient: client }, want: false },
    { name: 'nothing', state: {}, want: false },
  ];
  for (const c of cases) assert.equal(canWrite(c.state), c.want, c.name);
});

test('the conversation says who answered, what it cost, and why it is closed', () => {
  assert.match(turnHtml({ role: 'assistant', text: 'a', meta: { mode: 'managed', costCents: 123, costEstimated: true } }), /Kelvra Managed · model <span class="cost">1\.23 USD est\.<\/span>/);
  assert.match(turnHtml({ role: 'assistant', text: 'a', meta: { model: 'm1' } }), /Your hub · m1/);
  assert.match(transcriptHtml({ messages: [], pending: null, error: null }), /class="empty"/);
  assert.equal(gateLineHtml({ enabled: true }), '');
  assert.match(gateLineHtml(COMPOSER.none), /data-go="settings"/);
  assert.doesNotMatch(gateLineHtml(COMPOSER.offline), /<button/);
});

test('the rail and footline speak for the session in hand', () => {
  const client = {};
  const cases = [
    { name: 'no session, window', state: { session: null, shell: 'desktop' }, holds: HOLDS.appShell, live: false },
    { name: 'no session, browser', state: { session: null, shell: 'browser' }, holds: HOLDS.browser, live: false },
    { name: 'local', state: { session: { mode: 'local' }, localClient: client }, holds: HOLDS.local, speaker: FOOT_WORDS.local, live: true },
    { name: 'local, engine lost', state: { session: { mode: 'local' }, localClient: null }, holds: HOLDS.localLost, speaker: FOOT_WORDS.relayAway, live: false },
    { name: 'relay ready', state: { session: { mode: 'relay' }, status: 'ready' }, holds: HOLDS.relay, speaker: FOOT_WORDS.relayReady, live: true },
    { name: 'relay dropped', state: { session: { mode: 'relay' }, status: 'dropped' }, holds: HOLDS.relay, speaker: FOOT_WORDS.relayAway, live: false, bad: true },
    { name: 'managed', state: { session: { mode: 'managed' } }, holds: HOLDS.managed, speaker: FOOT_WORDS.managed, live: true },
  ];
  for (const c of cases) {
    assert.equal(holds(c.state), c.holds, c.name);
    if (c.speaker) assert.equal(speaker(c.state), c.speaker, c.name);
    assert.deepEqual(linkState(c.state), { live: c.live, bad: c.bad ?? false }, c.name);
  }
});

test('a station shows its waiting count only when something waits', () => {
  assert.doesNotMatch(stationItem({ id: 'activity', label: 'Activity' }, 3, 5, false, 0), /badge/);
  assert.doesNotMatch(stationFace({ label: 'Activity' }), /badge/);
  assert.match(stationItem({ id: 'activity', label: 'Activity' }, 3, 5, false, 3), /<\/button><span class="badge" aria-hidden="true">3<\/span><\/li>/);
  assert.match(stationItem({ id: 'home', label: 'Home' }, 0, 5, true), /aria-current="page" aria-label="Home, station 1 of 5"/);
  assert.doesNotMatch(stationItem({ id: 'home', label: 'Home' }, 0, 5, false), /aria-current/);
  assert.equal(furrowPath(80), 'M14 0 Q15.6 20 14 40 Q12.4 60 14 80');
});

test('the front door draws each step with the controls it should, and the machine only on the desktop', () => {
  const running = localHome({ endpoint: 'http://127.0.0.1:5', probe: { origin: 'http://127.0.0.1:5', up: true } });
  const cases = [
    { name: 'doors in a browser', model: {}, desktop: false, has: ['data-door="bought"', 'data-door="ownkey"'], lacks: ['data-local-home', 'data-welcome-back'] },
    { name: 'doors on the desktop, nobody looked', model: {}, desktop: true, has: ['data-local-home'], lacks: ['<h2>'] },
    { name: 'doors on the desktop, after a probe', model: { local: running }, desktop: true, has: ['data-local-home', '<h2>Kelvra is running on this machine.</h2>'] },
    { name: 'the account step', model: { step: 'account' }, desktop: false, has: ['id="accountForm"', 'data-autofocus', 'data-managed', 'data-welcome-back', '>Continue<'], lacks: ['aria-invalid', ' disabled'] },
    { name: 'the account step, refused', model: { step: 'account', error: 'No.' }, desktop: false, has: ['aria-invalid="true"', 'role="alert">No.</p>'] },
    { name: 'the account step, busy', model: { step: 'account', busy: true }, desktop: false, has: [' disabled>Checking that key.<'] },
    { name: 'the models', model: { step: 'models' }, desktop: false, has: ['data-choice="local"', 'data-choice="openrouter"', 'data-welcome-back'] },
    { name: 'the local choice', model: { step: 'key', choice: 'local' }, desktop: false, has: ['kelvra detect', 'data-copy-cmd="kelvra detect"', 'data-pair'], lacks: ['<a ', '<input'] },
    { name: 'a keyed choice', model: { step: 'key', choice: 'google' }, desktop: false, has: ['kelvra connect google', 'href="https://aistudio.google.com/app/apikey" target="_blank" rel="noopener noreferrer"', 'data-pair'], lacks: ['<input'] },
    { name: 'an unknown choice', model: { step: 'key', choice: 'nope' }, desktop: false, has: ['data-welcome-back'], lacks: ['data-pair', 'data-copy-cmd'] },
  ];
  for (const c of cases) {
    const html = welcomeHtml(welcomeModel(c.model), { desktop: c.desktop });
    for (const bit of c.has ?? []) assert.ok(html.includes(bit), `${c.name}: has ${bit}`);
    for (const bit of c.lacks ?? []) assert.ok(!html.includes(bit), `${c.name}: lacks ${bit}`);
  }
});

test('the local home draws the form, the open action or neither, by state', () => {
  const at = 'http://127.0.0.1:5';
  const cases = [
    { name: 'nothing known', in: {}, has: ['id="localForm"', 'value=""', 'data-pair', 'data-welcome'], lacks: ['data-local-forget'] },
    { name: 'checking', in: { endpoint: at, probing: true }, has: ['Looking', 'data-pair'], lacks: ['id="localForm"', 'data-local-forget'] },
    { name: 'running', in: { endpoint: at, probe: { origin: at, up: true } }, has: [`<a class="send" href="${at}">Open the local surface</a>`, `data-copy-cmd="${at}"`, 'data-local-forget'], lacks: ['id="localForm"'] },
    { name: 'not answering', in: { endpoint: at, probe: { origin: at, up: false, reason: 'r' } }, has: ['id="localForm"', `value="${at}"`], lacks: ['data-local-forget', 'class="send" href'] },
  ];
  for (const c of cases) {
    const html = localHomeHtml(localHome(c.in), { endpoint: c.in.endpoint ?? null });
    for (const bit of c.has) assert.ok(html.includes(bit), `${c.name}: has ${bit}`);
    for (const bit of c.lacks) assert.ok(!html.includes(bit), `${c.name}: lacks ${bit}`);
  }
});
