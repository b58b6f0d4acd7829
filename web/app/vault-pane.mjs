// The vault pane: the list of notes with its search and composer, one open note,
// and its editor. Decisions are the vault model's; this section draws them and
// answers the pane's own clicks, submissions and keys.

import { VAULT } from '../vendor/strings.mjs';
import { isAppShell } from '../lib/shell.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, notice } from '../lib/markup.mjs';
import { renderMarkdown } from '../lib/markdown.mjs';
import { PANE } from '../lib/words.mjs';
import {
  VAULT_STATUS, isDirty, canWrite,
  beginList, applyList, setQuery, beginRead, applyRead, closeNote,
  beginNewNote, setNewNoteName, cancelNewNote, failNewNote, newNotePath,
  beginEdit, setDraft, cancelEdit, beginSave, applySave, takeCurrent, keepMine, saveRequest,
  noteTitle, noteFolder, noteBody, groupNotes, resolveWikilink,
  refusalNotice, conflictQuestion, listEmptyState, vaultReachable, readOnlyNotice,
} from '../lib/vault-view.mjs';

// The two refusals that mean the local engine itself is gone; any other refusal
// is a live engine turning down one request.
const ENGINE_LOST_CODES = Object.freeze(['send-failed', 'unpaired']);
// A repaint draws the first blocks of the index at once and appends the rest a
// slice at a time after the frame is painted: building ten thousand rows takes
// far longer than one frame, and a search keystroke must paint in one. Each
// block is a list the stylesheet marks content-visibility auto, so appended
// blocks below the fold cost no layout.
export const ROWS_PER_BLOCK = 40;
export const FIRST_BLOCKS = 4;
const BLOCKS_PER_SLICE = 20;
const SAVE_KEYS = Object.freeze(['s', 'S', 'Enter']);
// Where focus lands after each action: the place the reader's next step is.
const HEADING = '.notetitle';
const EDIT_NEWS = '#editNews';

// `ctx`: { app, $, toast, go, render, focusQuietly, mayLeaveEditor, repaintFooting, tourDid }.
export function createVaultPane(ctx) {
  const { app, $ } = ctx;
  // The rest of the index on screen, still to be appended; replaced by every repaint.
  let indexRest = null;
  let noteCreateInFlight = false;
  let paintedHost = null;

  function transport() {
    return app.localClient || app.link || null;
  }

  // ---- drawing

  function paintVault(hostId) {
    const host = $(hostId);
    if (!host) return;
    paintedHost = hostId;
    indexRest = null;
    const reach = vaultReachable(app.session);
    if (!reach.ok) {
      host.innerHTML = unreachableHtml(reach);
      return;
    }
    const v = app.vault;
    if (v.open !== null) {
      host.innerHTML = openNoteHtml(v, { canWrite: canWrite(app) });
      fillEditor();
      nameScrollingCode(host);
      return;
    }
    const searching = document.activeElement?.id === 'vaultQuery' ? document.activeElement : null;
    const caret = searching ? [searching.selectionStart, searching.selectionEnd] : null;
    const index = indexFor(v);
    host.innerHTML = vaultBarHtml(v, { canWrite: canWrite(app) }) + (v.creating ? newNoteHtml(v.creating) : '') + index.html;
    continueIndex(host, index.rest);
    // A list landing while the reader types a search must not take the field away.
    if (caret) {
      const field = $('vaultQuery');
      ctx.focusQuietly(field);
      field.setSelectionRange(caret[0], caret[1]);
    }
  }

  // Only the notes column: a vault refresh never takes the conversation with it.
  // A repaint replaces the element that held the focus; the focus goes to the
  // first of `targets` (selectors) the repaint drew when the action names them,
  // else to the new copy of that element. Focus placed outside the pane stays.
  function refresh(...targets) {
    const host = app.view === 'home' && paintedHost ? $(paintedHost) : null;
    if (!host) return;
    const active = document.activeElement;
    const inPane = active && active !== document.body ? host.contains(active) : true;
    const same = active && host.contains(active) ? focusKey(active) : null;
    paintVault(paintedHost);
    if (!inPane) return;
    const next = [...targets, same].reduce((found, selector) => found || (selector && host.querySelector(selector)), null);
    if (next && next !== document.activeElement) settle(next);
  }

  function settle(el) {
    ctx.focusQuietly(el);
    // On a phone the list was long: once it is replaced the page is left
    // scrolled far below the note's heading, so bring the focused place into view.
    el.scrollIntoView({ block: 'nearest' });
  }

  // A code block that scrolls sideways must be reachable by keyboard, and named.
  function nameScrollingCode(host) {
    for (const pre of host.querySelectorAll('.md pre')) {
      if (pre.scrollWidth <= pre.clientWidth) continue;
      pre.tabIndex = 0;
      pre.setAttribute('role', 'region');
      pre.setAttribute('aria-label', codeBlockName(pre.dataset.lang));
    }
  }

  function indexFor(v) {
    return vaultIndex(v, { canWrite: canWrite(app), now: Date.now() });
  }

  // Appends what the last index left out, once the frame it drew is painted.
  function continueIndex(host, blocks) {
    if (!blocks) return;
    const rest = { blocks, at: 0 };
    indexRest = rest;
    const index = host.querySelector('[data-vault-index]');
    if (!index) return;
    const step = () => {
      if (indexRest !== rest) return;
      if (!index.isConnected) {
        indexRest = null;
        return;
      }
      const slice = rest.blocks.slice(rest.at, rest.at + BLOCKS_PER_SLICE);
      rest.at += slice.length;
      index.insertAdjacentHTML('beforeend', blocksHtml(slice));
      if (rest.at < rest.blocks.length) setTimeout(step, 0);
      else indexRest = null;
    };
    requestAnimationFrame(() => setTimeout(step, 0));
  }

  // The box's value is set here rather than in markup: a parser drops a leading
  // line feed inside a text area, and the draft must come back exactly.
  function fillEditor() {
    const box = $('noteDraft');
    if (box && app.vault.editor) box.value = app.vault.editor.draft;
  }

  function search(field) {
    app.vault = setQuery(app.vault, field.value);
    const host = paintedHost && $(paintedHost);
    const index = host?.querySelector('[data-vault-index]');
    if (!index) return;
    indexRest = null;
    const next = indexFor(app.vault);
    index.outerHTML = next.html;
    continueIndex(host, next.rest);
  }

  // ---- reading

  function noteEngineLoss(res) {
    if (!app.localClient || !res || res.ok !== false || !ENGINE_LOST_CODES.includes(res.error?.code)) return false;
    app.localClient = null;
    app.local = { present: false, token: null };
    app.keys = null;
    app.browsing = !isAppShell(app.shell);
    ctx.repaintFooting();
    ctx.toast(PANE.engineLost, true);
    return true;
  }

  async function loadVaultList(...targets) {
    const t = transport();
    if (!t) return;
    app.vault = beginList(app.vault);
    if (!app.vault.editor) refresh(...targets);
    const res = await t.ask('vault.list');
    const lost = noteEngineLoss(res);
    app.vault = applyList(app.vault, res);
    // An open editor shows nothing of the list, and a repaint would take its caret.
    if (lost || !app.vault.editor) refresh(...targets);
  }

  async function openNote(path) {
    const t = transport();
    if (!t) return;
    app.vault = beginRead(app.vault, path);
    refresh(HEADING);
    const res = await t.ask('vault.read', { path });
    const lost = noteEngineLoss(res);
    const next = applyRead(app.vault, path, res);
    // A dropped answer must not repaint: the reader may be typing in another note.
    if (next === app.vault && !lost) return;
    app.vault = next;
    refresh(HEADING);
  }

  async function openNoteFromLink(path) {
    if (!ctx.mayLeaveEditor()) return;
    if (app.view !== 'home') {
      app.view = 'home';
      ctx.render();
    }
    await openNote(path);
    if (app.vault.open === path && app.vault.note) ctx.tourDid('note.opened');
  }

  // Back in the list, on the row of the note just left (or the search, when
  // that row is not drawn yet).
  function closeOpenNote() {
    if (!ctx.mayLeaveEditor()) return;
    const left = app.vault.open;
    app.vault = closeNote(app.vault);
    refresh(`.ledger [data-note="${CSS.escape(left ?? '')}"]`, '#vaultQuery');
  }

  // ---- the note composer

  function openComposer() {
    if (!app.localClient || !ctx.mayLeaveEditor()) return;
    app.vault = beginNewNote(closeNote(app.vault));
    if (app.view !== 'home') ctx.go('home');
    else refresh();
    ctx.focusQuietly($('newNoteName'));
  }

  function closeComposer() {
    if (!app.vault.creating) return;
    app.vault = cancelNewNote(app.vault);
    refresh();
    ctx.focusQuietly(document.querySelector('[data-new-note]') || $('title'));
  }

  // Written into the composer's own line, not repainted: a repaint would replace
  // the field and throw the cursor out mid-correction.
  function sayComposerError(message) {
    app.vault = failNewNote(app.vault, message);
    const line = $('newNoteError');
    if (line) {
      line.textContent = message;
      line.hidden = false;
    } else {
      ctx.toast(message, true);
    }
    ctx.focusQuietly($('newNoteName'));
  }

  function nameTyped(field) {
    app.vault = setNewNoteName(app.vault, field.value);
    const line = $('newNoteError');
    if (line) line.hidden = true;
  }

  async function createFromComposer() {
    if (!app.localClient || !app.vault.creating || noteCreateInFlight) return;
    const field = $('newNoteName');
    if (field) app.vault = setNewNoteName(app.vault, field.value);
    const named = newNotePath(app.vault.creating.name, { words: VAULT.compose });
    if (!named.ok) {
      sayComposerError(named.error);
      return;
    }
    noteCreateInFlight = true;
    try {
      await writeNewNote(named.path);
    } finally {
      noteCreateInFlight = false;
    }
  }

  async function writeNewNote(path) {
    const res = await app.localClient.ask('vault.write', {
      path,
      text: `# ${noteTitle(path)}\n\n`,
      reason: PANE.createReason,
      expectCreate: true,
    });
    if (noteEngineLoss(res)) {
      app.vault = cancelNewNote(app.vault);
      ctx.render();
      return;
    }
    if (!res.ok) {
      sayComposerError(refusalNotice(res.error, 'note').message);
      return;
    }
    app.vault = cancelNewNote(app.vault);
    const written = typeof res.payload?.path === 'string' && res.payload.path ? res.payload.path : path;
    await loadVaultList();
    await openNote(written);
    startEdit();
    ctx.tourDid('note.written');
  }

  // ---- the editor

  function startEdit() {
    if (!canWrite(app) || !app.vault.note) return;
    app.vault = beginEdit(app.vault);
    refresh();
    const box = $('noteDraft');
    if (!box) return;
    ctx.focusQuietly(box);
    box.setSelectionRange(box.value.length, box.value.length);
  }

  function stopEdit() {
    if (!ctx.mayLeaveEditor()) return;
    app.vault = cancelEdit(app.vault);
    refresh('[data-edit-note]');
  }

  function draftTyped(box) {
    app.vault = setDraft(app.vault, box.value);
    const state = $('editState');
    if (state) state.textContent = isDirty(app.vault) ? VAULT.editor.dirty : '';
  }

  function editorKey(box, event) {
    if ((event.metaKey || event.ctrlKey) && SAVE_KEYS.includes(event.key)) {
      event.preventDefault();
      saveNote();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      stopEdit();
    }
  }

  async function saveNote() {
    const client = app.localClient;
    if (!client || !app.vault.editor || app.vault.editor.saving) return;
    const request = saveRequest(app.vault);
    app.vault = beginSave(app.vault);
    const saving = app.vault.editor;
    markSaving(true);
    // A toast from an earlier save must not stand beside this save's answer.
    ctx.toast.dismiss();
    const res = await client.ask('vault.write', request);
    noteEngineLoss(res);
    // The reader may have discarded this edit meanwhile; its answer then belongs to no editor.
    if (app.vault.editor === saving) app.vault = applySave(app.vault, res);
    refresh(res.ok ? HEADING : EDIT_NEWS);
    if (!res.ok) return;
    ctx.toast(VAULT.editor.saved);
    ctx.tourDid('note.written');
    // Not waited for: the stamps are stale now, and a save is when people look at them.
    loadVaultList();
  }

  function keepMineAndSave() {
    app.vault = keepMine(app.vault);
    saveNote();
  }

  function loadTheirs() {
    app.vault = takeCurrent(app.vault);
    refresh();
  }

  // Instead of a repaint, which would drop the caret and the scroll of a long note.
  function markSaving(saving) {
    const button = document.querySelector('[data-save-note]');
    if (button) {
      button.disabled = saving || !canWrite(app);
      button.textContent = saving ? VAULT.editor.saving : VAULT.editor.save;
    }
    const box = $('noteDraft');
    if (box) box.readOnly = saving;
  }

  function composerKey(field, event) {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeComposer();
  }

  return {
    paintVault,
    loadVaultList,
    clicks: [
      { match: '[data-note]', run: (el) => openNoteFromLink(el.getAttribute('data-note')) },
      { match: '[data-close-note]', run: () => closeOpenNote() },
      { match: '[data-edit-note]', run: () => startEdit() },
      { match: '[data-save-note]', run: () => saveNote() },
      { match: '[data-cancel-edit]', run: () => stopEdit() },
      { match: '[data-keep-mine]', run: () => keepMineAndSave() },
      { match: '[data-load-theirs]', run: () => loadTheirs() },
      { match: '[data-new-note]', run: () => openComposer() },
      { match: '[data-cancel-new-note]', run: () => closeComposer() },
      { match: '[data-vault-reload]', run: () => loadVaultList('[data-vault-reload]') },
    ],
    submits: [{ match: '#newNoteForm', run: () => createFromComposer() }],
    inputs: [
      { match: '#vaultQuery', run: (field) => search(field) },
      { match: '#noteDraft', run: (box) => draftTyped(box) },
      { match: '#newNoteName', run: (field) => nameTyped(field) },
    ],
    keydowns: [
      { match: '#noteDraft', run: editorKey },
      { match: '#newNoteName', run: composerKey },
    ],
  };
}

// The selector that finds a repainted copy of a control: its id, else its first
// data attribute with that value, else its first class.
function focusKey(el) {
  if (el.id) return `#${CSS.escape(el.id)}`;
  const data = el.getAttributeNames().find((name) => name.startsWith('data-'));
  if (data) return `[${data}="${CSS.escape(el.getAttribute(data))}"]`;
  return el.classList.length > 0 ? `.${CSS.escape(el.classList[0])}` : null;
}

// ---- markup: values in, markup out -----------------------------------------------

export function unreachableHtml(reach) {
  return notice(reach) + actionsHtml([reach.action && `<button type="button" class="send" data-pair>${esc(reach.action)}</button>`]);
}

// Where notes can be written, the bar also opens the composer, so a vault that
// already holds notes still has a way to add one (an empty one offers it below).
export function vaultBarHtml(v, { canWrite: writable }) {
  const write = writable && !v.creating && v.notes.length > 0
    ? `<button type="button" class="linkish" data-new-note>${esc(PANE.write)}</button>`
    : '';
  return '<div class="vaultbar">'
    + `<input id="vaultQuery" type="search" spellcheck="false" aria-label="${esc(PANE.search)}" placeholder="${esc(PANE.search)}" value="${esc(v.query)}">`
    + `<span class="count">${esc(vaultCount(v))}</span>`
    + `${write}<button type="button" class="linkish" data-vault-reload>${esc(PANE.reload)}</button>`
    + '</div>';
}

// The vault's total, not the number of matches: a search narrows the view, not the vault.
export function vaultCount(v) {
  if (v.status !== VAULT_STATUS.READY) return '';
  const count = `${v.total} ${v.total === 1 ? PANE.note : PANE.notes}`;
  return v.truncated ? `${count} · ${PANE.showingFirst} ${v.notes.length}` : count;
}

// The index's first blocks as markup, and the blocks left to append after the
// frame (null when none are).
export function vaultIndex(v, { canWrite: writable, now }) {
  if (v.status === VAULT_STATUS.FAILED) {
    return { html: `<div class="vaultindex" data-vault-index>${notice(refusalNotice(v.error, 'list'))}</div>`, rest: null };
  }
  // Idle counts as loading: Home's first paint comes just before its list read starts.
  if ((v.status === VAULT_STATUS.LOADING || v.status === VAULT_STATUS.IDLE) && v.notes.length === 0) {
    return {
      html: `<div class="empty" data-vault-index><h2>${esc(PANE.readingTitle)}</h2><p>${esc(PANE.readingBody)}</p></div>`,
      rest: null,
    };
  }
  const groups = groupNotes(v.notes, { query: v.query, now });
  if (groups.length === 0) return { html: emptyIndexHtml(listEmptyState(v, { canWrite: writable }), v.creating), rest: null };
  const blocks = indexBlocks(groups);
  return {
    html: `<div class="ledger" data-vault-index>${blocksHtml(blocks.slice(0, FIRST_BLOCKS))}</div>`,
    rest: blocks.length > FIRST_BLOCKS ? blocks.slice(FIRST_BLOCKS) : null,
  };
}

export function emptyIndexHtml(empty, creating) {
  let action = '';
  if (empty.canWrite) {
    if (!creating) action = `<button type="button" class="send" data-new-note>${esc(PANE.write)}</button>`;
  } else if (empty.action) {
    action = `<button type="button" class="send" data-pair>${esc(empty.action)}</button>`;
  }
  return `<div class="empty" data-vault-index><h2>${esc(empty.title)}</h2><p>${esc(empty.body)}</p>`
    + actionsHtml([action]) + '</div>';
}

// Blocks of at most ROWS_PER_BLOCK rows; a block that starts a folder carries its label.
export function indexBlocks(groups) {
  const blocks = [];
  for (const group of groups) {
    for (let i = 0; i < group.notes.length; i += ROWS_PER_BLOCK) {
      blocks.push({ label: i === 0 ? group.label : null, notes: group.notes.slice(i, i + ROWS_PER_BLOCK) });
    }
  }
  return blocks;
}

export function blocksHtml(blocks) {
  let html = '';
  for (const block of blocks) {
    if (block.label !== null) html += `<h3 class="label">${esc(block.label)}</h3>`;
    html += `<ul class="notes">${block.notes.map(noteRowHtml).join('')}</ul>`;
  }
  return html;
}

export function noteRowHtml(note) {
  return `<li><button type="button" data-note="${esc(note.path)}">`
    + `<span class="rowtitle">${esc(note.title)}</span><span class="stamp">${esc(note.stamp)}</span></button></li>`;
}

export function openNoteHtml(v, { canWrite: writable }) {
  const folder = noteFolder(v.open);
  const readOnly = readOnlyNotice(v.note);
  const edit = writable && v.note && !readOnly && !v.editor
    ? `<button type="button" class="send" data-edit-note>${esc(VAULT.editor.open)}</button>`
    : '';
  const head = '<div class="notehead">'
    + `<button type="button" class="linkish" data-close-note>${esc(PANE.allNotes)}</button>`
    + `<span class="label">${esc(folder || PANE.vaultRoot)}</span>`
    + `<h2 class="notetitle" tabindex="-1">${esc(noteTitle(v.open))}</h2>`
    + `<p class="notepath">${esc(v.open)}</p>${edit}</div>`;
  if (v.editor) return head + editorHtml(v, { canWrite: writable });
  if (v.reading) return `${head}<p class="reading">${esc(PANE.readingNote)}</p>`;
  if (v.noteError) return head + notice(refusalNotice(v.noteError, 'note'));
  if (!v.note) return head;
  return `${head}${readOnly ? notice(readOnly) : ''}${factsHtml(v.note.frontmatter)}`
    + `<article class="md">${noteBodyHtml(v.note, v.notes)}</article>`;
}

export function codeBlockName(lang) {
  return lang ? `${PANE.code} (${lang})` : PANE.code;
}

export function factsHtml(frontmatter) {
  const keys = frontmatter ? Object.keys(frontmatter) : [];
  if (keys.length === 0) return '';
  return `<dl class="facts">${keys.map((k) => `<dt>${esc(k)}</dt><dd>${esc(factText(frontmatter[k]))}</dd>`).join('')}</dl>`;
}

function factText(value) {
  if (Array.isArray(value)) return value.map(factText).join(', ');
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return value == null ? '' : String(value);
}

// The renderer escapes the whole note before any rule runs; that is what makes
// this the one string inserted as markup without escaping at the call site.
function noteBodyHtml(note, notes) {
  const html = renderMarkdown(noteBody(note), { resolveWikilink: (target) => resolveWikilink(notes, target) });
  return html || `<p class="md-p">${esc(PANE.emptyNote)}</p>`;
}

export function editorHtml(v, { canWrite: writable }) {
  const e = v.editor;
  let above = '';
  if (e.conflict) {
    const q = conflictQuestion(e.conflict);
    const keep = q.keep && `<button type="button" class="send" data-keep-mine>${esc(q.keep)}</button>`;
    const load = q.load && `<button type="button" class="linkish" data-load-theirs>${esc(q.load)}</button>`;
    above = `<div class="notice conflict"><span class="label">${esc(q.title)}</span><p>${esc(q.body)}</p>`
      + actionsHtml([keep, load]) + '</div>';
  } else if (e.error) {
    above = notice(refusalNotice(e.error, 'note'));
  }
  // The answer to a save is announced, and takes the focus from the box.
  const news = above ? `<div id="editNews" role="alert" tabindex="-1">${above}</div>` : '';
  const disabled = e.saving || !writable ? ' disabled' : '';
  return `<div class="noteedit">${news}`
    + `<textarea id="noteDraft" spellcheck="true" aria-label="${esc(noteTitle(e.path) + PANE.noteTextSuffix)}"${e.saving ? ' readonly' : ''}></textarea>`
    + '<div class="savebar">'
    + `<button type="button" class="send" data-save-note${disabled}>${esc(e.saving ? VAULT.editor.saving : VAULT.editor.save)}</button>`
    + `<button type="button" class="linkish" data-cancel-edit>${esc(VAULT.editor.cancel)}</button>`
    + `<span class="label" id="editState">${esc(isDirty(v) ? VAULT.editor.dirty : '')}</span>`
    + `</div><p class="hint">${esc(VAULT.editor.hint)}</p></div>`;
}

export function newNoteHtml(c) {
  const words = VAULT.compose;
  return '<form id="newNoteForm" class="form" autocomplete="off"><div class="field">'
    + `<label for="newNoteName">${esc(words.label)}</label>`
    + `<input id="newNoteName" type="text" spellcheck="false" autocomplete="off" placeholder="${esc(words.placeholder)}"`
    + ` aria-describedby="newNoteHint newNoteError" value="${esc(c.name)}">`
    + `<p class="hint" id="newNoteHint">${esc(words.hint)}</p>`
    + `<p class="bad" id="newNoteError" role="alert"${c.error ? '' : ' hidden'}>${esc(c.error || '')}</p>`
    + `</div><div class="actions"><button type="submit" class="send">${esc(words.create)}</button>`
    + `<button type="button" class="linkish" data-cancel-new-note>${esc(words.cancel)}</button></div></form>`;
}
