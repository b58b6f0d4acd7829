// The entry module: the one state object, boot, the frame and the two document
// listeners every click and submission goes through. Every decision lives in the
// pure modules it imports; this file holds the markup around them, the focus and
// the order in which things happen.

import { ACCOUNT_ACTIONS, COMMON, VAULT, WELCOME, station } from './vendor/strings.mjs';
import { SHELL_DESKTOP, SHELL_STORAGE_KEY, detectShell, isAppShell, readParam } from './lib/shell.mjs';
import { createLocalClient, detectLocalEngine } from './lib/local-engine.mjs';
import { navGrammar, shellCondition, stationsFor } from './vendor/nav-view.mjs';
import { focusVerdict, stationLabel } from './lib/a11y.mjs';
import { COPY_DONE, createToaster, copyToClipboard, esc, runGuarded } from './lib/view-guard.mjs';
import {
  VAULT_STATUS, emptyVault, isDirty,
  beginList, applyList, setQuery, beginRead, applyRead, closeNote,
  beginNewNote, setNewNoteName, cancelNewNote, failNewNote, newNotePath,
  beginEdit, setDraft, cancelEdit, beginSave, applySave, takeCurrent, keepMine, saveRequest,
  noteTitle, noteFolder, noteBody, groupNotes, resolveWikilink,
  refusalNotice, conflictQuestion, listEmptyState, vaultReachable,
} from './lib/vault-view.mjs';
import { renderMarkdown } from './lib/markdown.mjs';
import { composerGate, homeLayout } from './lib/home-view.mjs';
import { composerKeydown, emptyConversation, resetConversation, sendVerdict } from './lib/chat-state.mjs';

// ---- state --------------------------------------------------------------------------

const app = {
  view: 'welcome',
  session: null,
  link: null,
  managed: null,
  localClient: null,
  local: { present: false, token: null },
  models: [],
  convo: emptyConversation(),
  vault: emptyVault(),
  managedMeter: null,
  gov: null,
  govError: null,
  govLoading: false,
  status: 'idle',
  statusText: 'Not connected.',
  shell: 'browser',
  localEndpoint: null,
  localProbe: null,
  localProbing: false,
  welcome: { step: 'doors', choice: null, error: null, busy: false },
  settingsPane: null,
  browsing: false,
  account: null,
  acctMode: 'login',
  recovery: null,
  keys: null,
  accountMsg: null,
  activity: null,
  activityError: null,
  approvals: [],
  tour: null,
  immersed: false,
  cut: false,
};

let paintedView = null;

const STATION_VIEWS = Object.freeze(['settings', 'activity', 'automations', 'team']);
const RECOVERY_PARAMS = Object.freeze(['reset', 'verify']);
const APPLE_PLATFORM = /Mac|iPhone|iPad/;
// Long enough for the furrow to draw and the last station to strike in.
const ENTRANCE_MS = 1100;

const SENTENCES = Object.freeze({
  fallback: "Kelvra's local engine could not start — running in connect mode. ",
  fullscreenRefused: 'This window would not go full screen: ',
  signOutAsk: 'Sign out of Kelvra on this device? The key it holds is destroyed. Your notes stay exactly where they are.',
  signedOut: 'Signed out. This device no longer holds anything.',
  crashLogged: '[kelvra] a station failed to draw',
  backHome: 'Back to Home',
  settings: 'Settings',
});

// What each state of this device holds, said in the footline.
const HOLDS = Object.freeze({
  appShell: 'Nothing yet. This window holds no notes and no key. Setting Kelvra up stores one key on this device, and nothing else.',
  browser: 'Nothing yet. Connecting stores one thing in this browser: a key that only this device holds, and the key that proves the account is yours. No notes, no history.',
  managed: 'This device holds your Kelvra key and sends it to one place: Kelvra itself. Answers are metered against your spending cap and stop at it.',
  relay: 'This device holds a key it made itself and never sends. What you write is sealed here and opened on your machine. Nothing in between can read it.',
  local: 'Your notes are files on this disk. This window reads and writes them through the Kelvra engine running on this machine.',
  localLost: 'Your notes are files on this disk. The Kelvra engine on this machine is not answering, so this window shows only what it already read.',
});

const FOOT_WORDS = Object.freeze({
  managed: 'Managed',
  relayReady: 'Reading your machine',
  relayAway: 'Your machine is not answering',
  local: 'Reading your notes on this disk',
});

// ---- helpers every view uses ---------------------------------------------------------

const $ = (id) => document.getElementById(id);

const toast = createToaster({ element: $('toast') });

function notice({ label, message }) {
  return `<div class="notice"><span class="label">${esc(label)}</span><p>${esc(message)}</p></div>`;
}

function head(title, eyebrow, sub) {
  $('title').textContent = title;
  $('eyebrow').textContent = eyebrow;
  $('subtitle').innerHTML = sub ?? '';
}

function canWrite() {
  return app.local.present === true;
}

function views() {
  return stationsFor('web', { authed: Boolean(app.session) || app.browsing });
}

// ---- painting -------------------------------------------------------------------------

function render() {
  const verdict = runGuarded(renderFrame, { onCrash: paintCrash });
  settleFocus();
  return verdict;
}

// Clearing the pane first is what makes the next click a fresh attempt rather
// than a replay of the same throw.
function paintCrash(crash, err) {
  app.settingsPane = null;
  console.error(SENTENCES.crashLogged, err);
  const host = $('view');
  if (!host) return;
  host.innerHTML = `${notice(crash)}<div class="actions">`
    + `<button type="button" class="send" data-go="home">${esc(SENTENCES.backHome)}</button>`
    + `<button type="button" class="linkish" data-go="settings">${esc(SENTENCES.settings)}</button></div>`;
}

function renderFrame() {
  renderChrome();
  renderStations();
  renderRail();
  security();
  drawFurrow();
  drawView();
}

function drawView() {
  if (!app.session && !app.browsing) return renderWelcome();
  if (app.session) fireCut();
  else if (app.view === 'welcome') return renderWelcome();
  if (STATION_VIEWS.includes(app.view)) return renderStationBlank(app.view);
  return renderHome();
}

function settleFocus() {
  const previousView = paintedView;
  paintedView = app.view;
  if (typeof document === 'undefined') return;
  const host = $('view');
  const entry = host ? host.querySelector('[data-autofocus]') : null;
  const verdict = focusVerdict({
    previousView,
    view: app.view,
    focusInView: Boolean(host && host !== document.activeElement && host.contains(document.activeElement)),
    hasAutofocus: Boolean(entry),
  });
  if (verdict === 'entry') focusQuietly(entry);
  else if (verdict === 'heading') focusQuietly($('title'));
}

function focusQuietly(el) {
  if (!el) return;
  try {
    el.focus({ preventScroll: true });
  } catch {
    el.focus();
  }
}

// ---- views ------------------------------------------------------------------------

// Home: the notes and the conversation side by side; each pane paints its own host.
function renderHome() {
  const home = station('home');
  const layout = homeLayout({ mode: app.session?.mode ?? null, canWrite: canWrite() });
  head(home.title, home.eyebrow, esc(layout.sub));
  $('view').innerHTML = '<div class="home">'
    + '<section class="notes-col" aria-labelledby="homeNotesLabel"><h2 class="label" id="homeNotesLabel">Your notes</h2><div id="homeNotes"></div></section>'
    + '<section class="talk-col" aria-labelledby="homeTalkLabel"><h2 class="label" id="homeTalkLabel">Kelvra</h2><div id="homeTalk"></div></section>'
    + '</div>';
  renderVault('homeNotes');
  if (app.session) renderTalk('homeTalk');
  else $('homeTalk').innerHTML = HOME_UNATTACHED;
}

// The conversation's place on a page with no session: where answers come from,
// and the two ways to get them.
const HOME_UNATTACHED = '<div class="empty"><h2>Kelvra answers from the machine your notes live on.</h2>'
  + `<p>${esc(ACCOUNT_ACTIONS.buyDetail)}</p><div class="actions">`
  + `<button type="button" class="send" data-go="settings">${esc(ACCOUNT_ACTIONS.sectionLabel)}</button>`
  + '<button type="button" class="linkish" data-pair>Connect another device</button></div></div>';

// ---- the conversation -------------------------------------------------------------

const TALK = Object.freeze({
  emptyTitle: 'Nothing said yet.',
  emptyBody: 'Ask something. It is sealed on this device, carried by the relay, and opened on your machine.',
  notSent: 'Not sent',
  gateLabel: 'This conversation is not open on this account',
  boxLabel: 'Your message',
  boxPlaceholder: 'Ask, or tell it what to do…',
  boxClosed: 'Not available on this account',
  modelPlaceholder: 'Leave this blank for the usual one',
  send: 'Send',
  thinking: 'Thinking',
});

function talkGate() {
  return composerGate({ mode: app.session?.mode ?? null, canWrite: canWrite(), ready: app.status === 'ready' });
}

// A local session has no chat transport in this client: only the managed
// service or a READY hub link can answer.
function talkVerdict() {
  const gate = talkGate();
  const mode = app.session?.mode;
  const connected = gate.enabled && Boolean(app.session) && (mode === 'managed' || (mode === 'relay' && app.status === 'ready'));
  return sendVerdict({ gate, state: app.convo, connected });
}

function renderTalk(hostId) {
  const host = $(hostId);
  if (!host) return;
  host.innerHTML = '<ul class="transcript" id="transcript"></ul><div id="gateLine"></div>'
    + '<div class="composer"><div class="box">'
    + `<textarea id="msgBox" rows="2" aria-label="${esc(TALK.boxLabel)}" placeholder="${esc(TALK.boxPlaceholder)}"></textarea>`
    + `<button type="button" class="send" id="sendBtn">${esc(TALK.send)}</button></div>`
    + `<div class="meta"><label class="label" for="modelField">Model</label>`
    + `<input id="modelField" type="text" spellcheck="false" autocomplete="off" placeholder="${esc(TALK.modelPlaceholder)}" value="${esc(app.session?.model ?? '')}">`
    + '<button type="button" class="linkish" data-clear>Clear conversation</button><span id="capLine"></span></div></div>';
  paintTranscript();
  paintGateLine();
  updateSendState();
  const box = $('msgBox');
  if (!talkGate().enabled) return;
  focusQuietly(box);
  box.addEventListener('input', () => growBox(box));
  box.addEventListener('keydown', (event) => composerKeydown(event, {
    verdict: talkVerdict,
    send,
    refuse: (why) => toast(why, true),
  }));
}

function growBox(box) {
  box.style.height = 'auto';
  box.style.height = `${Math.min(box.scrollHeight, Math.round(window.innerHeight * 0.4))}px`;
}

function paintTranscript() {
  const list = $('transcript');
  if (!list || !app.convo) return;
  const { messages, pending, error } = app.convo;
  let html = messages.map(turnHtml).join('');
  if (pending) {
    html += `<li class="turn" data-role="assistant" data-pending="true" data-streaming="${pending.streamed !== ''}">`
      + `<span class="label">${esc(pending.mode === 'managed' ? 'Kelvra Managed' : 'Your hub')}</span>${esc(pending.streamed)}</li>`;
  }
  if (!html) html = `<li class="empty"><h2>${esc(TALK.emptyTitle)}</h2><p>${esc(TALK.emptyBody)}</p></li>`;
  if (error) html += `<li>${notice({ label: TALK.notSent, message: error.message })}</li>`;
  list.innerHTML = html;
  // Only a conversation has an end worth scrolling to; the empty state does not move the page.
  if (messages.length > 0 || pending) list.lastElementChild.scrollIntoView({ block: 'end' });
}

function turnHtml(m) {
  if (m.role === 'user') return `<li class="turn" data-role="user"><span class="label">You</span>${esc(m.text)}</li>`;
  const meta = m.meta || {};
  const who = meta.mode === 'managed' ? `Kelvra Managed · ${meta.model || 'model'}` : meta.model ? `Your hub · ${meta.model}` : 'Your hub';
  const cost = meta.costCents == null ? '' : ` <span class="cost">${esc(money(meta.costCents))}${meta.costEstimated ? ' est.' : ''}</span>`;
  return `<li class="turn" data-role="assistant"><span class="label">${esc(who)}${cost}</span>${esc(m.text)}</li>`;
}

function money(cents) {
  return cents == null ? null : `${(cents / 100).toFixed(2)} USD`;
}

function paintGateLine() {
  const line = $('gateLine');
  if (!line) return;
  const gate = talkGate();
  if (gate.enabled) {
    line.innerHTML = '';
    return;
  }
  const action = !gate.action ? ''
    : gate.action.go ? `<button type="button" class="send" data-go="${esc(gate.action.go)}">${esc(gate.action.label)}</button>`
      : `<button type="button" class="send" data-pair>${esc(gate.action.label)}</button>`;
  line.innerHTML = notice({ label: TALK.gateLabel, message: gate.why }) + (action ? `<div class="actions">${action}</div>` : '');
}

function updateSendState() {
  const box = $('msgBox');
  const button = $('sendBtn');
  const open = talkGate().enabled;
  if (box) {
    box.disabled = !open;
    box.placeholder = open ? TALK.boxPlaceholder : TALK.boxClosed;
  }
  if (button) {
    button.disabled = !talkVerdict().ok;
    button.textContent = app.convo?.pending ? TALK.thinking : TALK.send;
  }
}

// The relay and managed transports bring the rest of the send path with them;
// until one exists every verdict here is a refusal, said the way Enter says it.
function send() {
  if (!$('msgBox')) return;
  const verdict = talkVerdict();
  if (!verdict.ok) toast(verdict.why, true);
}

function clearConversation() {
  if (!app.convo) return;
  app.convo = resetConversation(app.convo);
  paintTranscript();
  updateSendState();
}

function renderStationBlank(id) {
  const s = station(id);
  head(s.title, s.eyebrow);
  $('view').innerHTML = `<div class="empty"><p>${esc(s.blank)}</p></div>`;
}

// The front door states the two ways in; choosing one arrives with the forms behind them.
function renderWelcome() {
  head(WELCOME.title, WELCOME.eyebrow);
  $('view').innerHTML = `<ul class="doors">${WELCOME.doors.map((door, i) => `<li class="door stagger" data-i="${i}">`
    + `<div class="choice"><span class="title">${esc(door.label)}</span><span class="detail">${esc(door.detail)}</span></div>`
    + '</li>').join('')}</ul>`;
  setStaggerIndexes($('view'));
}

// ---- chrome, stations, rail, footline, furrow ---------------------------------------------

function renderChrome() {
  const shell = $('shell');
  if (!shell) return;
  const desktop = app.shell === SHELL_DESKTOP;
  shell.dataset.chrome = String(desktop);
  shell.dataset.pre = String(!app.session && !app.browsing);
  shell.dataset.immersed = String(app.immersed);
  const root = document.documentElement.style;
  root.setProperty('--band', desktop ? '44px' : '0px');
  root.setProperty('--band-inset', desktop && APPLE_PLATFORM.test(navigator.platform || '') ? '78px' : '0px');
  const btn = $('fullscreenBtn');
  if (!btn) return;
  const words = app.immersed ? COMMON.fullscreenExit : COMMON.fullscreenEnter;
  btn.setAttribute('aria-pressed', String(app.immersed));
  btn.title = words;
  const sr = btn.querySelector('.sr');
  if (sr) sr.textContent = words;
}

// After the first frame the rail is updated in place, so a view change animates
// only the active chord and keeps the focus of a station button where it is.
function renderStations() {
  const list = views();
  const report = navGrammar({ stations: list, activeId: app.view });
  const host = $('stations');
  if (host) {
    const items = [...host.children];
    const same = items.length === list.length && items.every((li, i) => li.dataset.view === list[i].id);
    if (same) items.forEach((li, i) => updateStation(li, list[i], i, list.length, report.chords[i].active));
    else {
      host.innerHTML = list.map((s, i) => stationItem(s, i, list.length, report.chords[i].active)).join('');
      setStaggerIndexes(host);
    }
  }
  const where = $('chromeWhere');
  if (where) where.textContent = report.index < 0 ? '' : `${list[report.index].label} · ${report.label}`;
}

function stationItem(s, index, total, active) {
  return `<li class="station stagger" data-i="${index}" data-view="${esc(s.id)}" data-active="${active}">`
    + '<span class="chord"></span>'
    + `<button type="button" data-go="${esc(s.id)}"${active ? ' aria-current="page"' : ''} aria-label="${esc(stationName(s, index, total))}">`
    + `${stationFace(s)}</button></li>`;
}

function updateStation(li, s, index, total, active) {
  li.dataset.active = String(active);
  const button = li.querySelector('button');
  if (active) button.setAttribute('aria-current', 'page');
  else button.removeAttribute('aria-current');
  button.setAttribute('aria-label', stationName(s, index, total));
  const face = stationFace(s);
  if (button.innerHTML !== face) button.innerHTML = face;
}

function stationName(s, index, total) {
  return stationLabel({ label: s.label, index, total, waiting: waitingCount(s.id) });
}

function stationFace(s) {
  const waiting = waitingCount(s.id);
  return `<span class="t">${esc(s.label)}</span>`
    + (waiting > 0 ? `<span class="badge" aria-hidden="true">${esc(waiting)}</span>` : '');
}

function waitingCount(id) {
  if (id !== 'activity' || !app.activity) return 0;
  const n = Number(app.activity.badge);
  return Number.isFinite(n) ? n : 0;
}

// The stylesheet staggers by --i; it is set through the style object because the
// page's policy admits no style attributes in markup.
function setStaggerIndexes(root) {
  for (const el of root.querySelectorAll('.stagger[data-i]')) el.style.setProperty('--i', el.dataset.i);
}

function renderRail() {
  const relay = app.session?.mode === 'relay';
  const live = (relay && app.status === 'ready')
    || app.session?.mode === 'managed'
    || (app.session?.mode === 'local' && Boolean(app.localClient));
  const bad = relay && app.status === 'dropped';
  const halted = app.gov?.halt?.halted === true;
  const status = $('railStatus');
  if (status) {
    status.innerHTML = `<span class="dot" data-live="${live}" data-bad="${bad || halted}"></span>${esc(speaker())}`;
  }
  const label = $('railfootLabel');
  if (label) label.textContent = app.session ? COMMON.signedInOn : COMMON.notSignedIn;
  const condition = $('railCondition');
  if (condition) {
    const { line } = shellCondition({ halted, connected: live, surface: 'web' });
    condition.hidden = !line;
    condition.innerHTML = line ? `<span class="label">${esc(line)}</span>` : '';
  }
}

function speaker() {
  const mode = app.session?.mode;
  if (!mode) return COMMON.notSignedIn;
  if (mode === 'managed') return FOOT_WORDS.managed;
  if (mode === 'local' && app.localClient) return FOOT_WORDS.local;
  return mode === 'relay' && app.status === 'ready' ? FOOT_WORDS.relayReady : FOOT_WORDS.relayAway;
}

function security() {
  const label = $('securityLabel');
  if (label) label.textContent = isAppShell(app.shell) ? 'What this device holds' : 'What this browser holds';
  const said = $('security');
  if (said) said.textContent = holds();
}

function holds() {
  if (!app.session) return isAppShell(app.shell) ? HOLDS.appShell : HOLDS.browser;
  if (app.session.mode === 'local' && !app.localClient) return HOLDS.localLost;
  return HOLDS[app.session.mode];
}

function drawFurrow() {
  const svg = $('furrow');
  if (!svg) return;
  const width = svg.clientWidth || 248;
  const height = svg.clientHeight || window.innerHeight;
  const d = furrowPath(height);
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const report = navGrammar({ stations: views(), activeId: app.view, measured: measureChords(svg) });
  // The two paths are kept once drawn, so a change of station transitions the
  // worked segment's length instead of drawing a new line.
  if (!svg.querySelector('path.rest') || !svg.querySelector('path.worked')) {
    svg.innerHTML = '<path class="rest"/><path class="worked"/>';
  }
  const rest = svg.querySelector('path.rest');
  const worked = svg.querySelector('path.worked');
  rest.setAttribute('d', d);
  worked.setAttribute('d', d);
  worked.setAttribute('stroke-dasharray', `${report.workedTo} 100000`);
  rest.style.setProperty('--len', String(Math.ceil(pathLength(rest, height))));
}

// A straight line with a slight hand-cut waver.
function furrowPath(height) {
  let d = 'M14 0';
  for (let y = 40; y <= height; y += 40) d += ` Q${y % 80 === 0 ? 12.4 : 15.6} ${y - 20} 14 ${y}`;
  return d;
}

function measureChords(svg) {
  const top = svg.getBoundingClientRect().top;
  const measured = {};
  // A chord hangs at half its row's height; its own box is transformed (slanted,
  // and scaled while being struck), so the untransformed row gives its centre.
  for (const item of document.querySelectorAll('li.station')) {
    if (!item.querySelector('.chord')) continue;
    const row = item.getBoundingClientRect();
    measured[item.dataset.view] = row.top + row.height / 2 - top;
  }
  return measured;
}

function pathLength(path, height) {
  try {
    const len = path.getTotalLength();
    if (Number.isFinite(len) && len > 0) return len;
  } catch {
    // A browser that cannot measure a path still gets a line, only not a timed one.
  }
  return height * 1.1;
}

// The entrance plays once per session; the attribute is cleared once it has
// played, so the frames painted after it show the rail at rest at once.
function fireCut() {
  if (app.cut || !app.session) return;
  app.cut = true;
  const shell = $('shell');
  if (!shell) return;
  shell.dataset.cut = 'true';
  setTimeout(() => {
    if (app.cut) shell.dataset.cut = 'false';
  }, ENTRANCE_MS);
}

async function toggleImmersion() {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch (err) {
    toast(SENTENCES.fullscreenRefused + (err?.message || String(err)), true);
  }
}

// ---- the vault pane -----------------------------------------------------------

// The two refusals that mean the local engine itself is gone; any other refusal
// is a live engine turning down one request.
const ENGINE_LOST_CODES = Object.freeze(['send-failed', 'unpaired']);
const ENGINE_LOST = 'Kelvra’s engine on this machine stopped answering. This page is read-only until it is back.';
const CREATE_REASON = 'created in the Kelvra app';
// A repaint draws the first blocks of the index at once and appends the rest a
// slice at a time after the frame is painted: building ten thousand rows takes
// far longer than one frame, and a search keystroke must paint in one. Each
// block is a list the stylesheet marks content-visibility auto, so appended
// blocks below the fold cost no layout.
const ROWS_PER_BLOCK = 40;
const FIRST_BLOCKS = 4;
const BLOCKS_PER_SLICE = 20;
// The rest of the index on screen, still to be appended; replaced by every repaint.
let indexRest = null;
let noteCreateInFlight = false;

function vaultTransport() {
  return app.localClient || app.link || null;
}

function canWriteVault() {
  return Boolean(app.local.present && app.localClient);
}

// Only the notes column: a vault refresh never takes the conversation with it.
function refreshNotes() {
  if (app.view === 'home' && $('homeNotes')) renderVault('homeNotes');
}

function noteEngineLoss(res) {
  if (!app.localClient || !res || res.ok !== false || !ENGINE_LOST_CODES.includes(res.error?.code)) return false;
  app.localClient = null;
  app.local = { present: false, token: null };
  app.keys = null;
  app.browsing = !isAppShell(app.shell);
  renderRail();
  security();
  toast(ENGINE_LOST, true);
  return true;
}

async function loadVaultList() {
  const transport = vaultTransport();
  if (!transport) return;
  app.vault = beginList(app.vault);
  if (!app.vault.editor) refreshNotes();
  const res = await transport.ask('vault.list');
  const lost = noteEngineLoss(res);
  app.vault = applyList(app.vault, res);
  // An open editor shows nothing of the list, and a repaint would take its caret.
  if (lost || !app.vault.editor) refreshNotes();
}

async function openNote(path) {
  const transport = vaultTransport();
  if (!transport) return;
  app.vault = beginRead(app.vault, path);
  refreshNotes();
  const res = await transport.ask('vault.read', { path });
  const lost = noteEngineLoss(res);
  const next = applyRead(app.vault, path, res);
  // A dropped answer must not repaint: the reader may be typing in another note.
  if (next === app.vault && !lost) return;
  app.vault = next;
  refreshNotes();
}

async function openNoteFromLink(path) {
  if (!mayLeaveEditor()) return;
  if (app.view !== 'home') {
    app.view = 'home';
    render();
  }
  await openNote(path);
}

function closeOpenNote() {
  if (!mayLeaveEditor()) return;
  app.vault = closeNote(app.vault);
  refreshNotes();
}

// ---- the note composer

function openNoteComposer() {
  if (!app.localClient || !mayLeaveEditor()) return;
  app.vault = beginNewNote(closeNote(app.vault));
  if (app.view !== 'home') go('home');
  else refreshNotes();
  focusQuietly($('newNoteName'));
}

function closeNoteComposer() {
  if (!app.vault.creating) return;
  app.vault = cancelNewNote(app.vault);
  refreshNotes();
  focusQuietly(document.querySelector('[data-new-note]') || $('title'));
}

// Written into the composer's own line, not repainted: a repaint would replace
// the field and throw the cursor out mid-correction.
function sayNoteComposerError(message) {
  app.vault = failNewNote(app.vault, message);
  const line = $('newNoteError');
  if (line) {
    line.textContent = message;
    line.hidden = false;
  } else {
    toast(message, true);
  }
  focusQuietly($('newNoteName'));
}

async function createNoteFromComposer() {
  if (!app.localClient || !app.vault.creating || noteCreateInFlight) return;
  const field = $('newNoteName');
  if (field) app.vault = setNewNoteName(app.vault, field.value);
  const named = newNotePath(app.vault.creating.name, { words: VAULT.compose });
  if (!named.ok) {
    sayNoteComposerError(named.error);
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
    reason: CREATE_REASON,
    expectCreate: true,
  });
  if (noteEngineLoss(res)) {
    app.vault = cancelNewNote(app.vault);
    render();
    return;
  }
  if (!res.ok) {
    sayNoteComposerError(refusalNotice(res.error, 'note').message);
    return;
  }
  app.vault = cancelNewNote(app.vault);
  const written = typeof res.payload?.path === 'string' && res.payload.path ? res.payload.path : path;
  await loadVaultList();
  await openNote(written);
  startEdit();
}

// ---- the editor

function startEdit() {
  if (!canWriteVault() || !app.vault.note) return;
  app.vault = beginEdit(app.vault);
  refreshNotes();
  const box = $('noteDraft');
  if (!box) return;
  focusQuietly(box);
  box.setSelectionRange(box.value.length, box.value.length);
}

function stopEdit() {
  if (!mayLeaveEditor()) return;
  app.vault = cancelEdit(app.vault);
  refreshNotes();
}

async function saveNote() {
  const client = app.localClient;
  if (!client || !app.vault.editor || app.vault.editor.saving) return;
  const request = saveRequest(app.vault);
  app.vault = beginSave(app.vault);
  const saving = app.vault.editor;
  markSaving(true);
  const res = await client.ask('vault.write', request);
  noteEngineLoss(res);
  // The reader may have discarded this edit meanwhile; its answer then belongs to no editor.
  if (app.vault.editor === saving) app.vault = applySave(app.vault, res);
  refreshNotes();
  if (!res.ok) return;
  toast(VAULT.editor.saved);
  // Not waited for: the stamps are stale now, and a save is when people look at them.
  loadVaultList();
}

function keepMineAndSave() {
  app.vault = keepMine(app.vault);
  saveNote();
}

function loadTheirs() {
  app.vault = takeCurrent(app.vault);
  refreshNotes();
}

// Instead of a repaint, which would drop the caret and the scroll of a long note.
function markSaving(saving) {
  const button = document.querySelector('[data-save-note]');
  if (button) {
    button.disabled = saving || !canWriteVault();
    button.textContent = saving ? VAULT.editor.saving : VAULT.editor.save;
  }
  const box = $('noteDraft');
  if (box) box.readOnly = saving;
}

// ---- drawing

function renderVault(hostId = 'view') {
  const host = $(hostId);
  if (!host) return;
  const reach = vaultReachable(app.session);
  if (!reach.ok) {
    host.innerHTML = notice(reach) + (reach.action
      ? `<div class="actions"><button type="button" class="send" data-pair>${esc(reach.action)}</button></div>`
      : '');
    return;
  }
  if (app.vault.open !== null) {
    host.innerHTML = renderOpenNote();
    wireEditor();
    return;
  }
  const searching = document.activeElement?.id === 'vaultQuery' ? document.activeElement : null;
  const caret = searching ? [searching.selectionStart, searching.selectionEnd] : null;
  host.innerHTML = vaultBarHtml() + (app.vault.creating ? newNoteHtml(app.vault.creating) : '') + renderVaultIndex();
  continueVaultIndex(host);
  wireSearch(host);
  wireNewNote();
  // A list landing while the reader types a search must not take the field away.
  if (caret) {
    const field = $('vaultQuery');
    focusQuietly(field);
    field.setSelectionRange(caret[0], caret[1]);
  }
}

// Where notes can be written, the bar also opens the composer, so a vault that
// already holds notes still has a way to add one (an empty one offers it below).
function vaultBarHtml() {
  const v = app.vault;
  const write = canWriteVault() && !v.creating && v.notes.length > 0
    ? '<button type="button" class="linkish" data-new-note>Write a note</button>'
    : '';
  return '<div class="vaultbar">'
    + `<input id="vaultQuery" type="search" spellcheck="false" aria-label="Search your notes" placeholder="Search your notes" value="${esc(v.query)}">`
    + `<span class="count">${esc(vaultCount(v))}</span>`
    + `${write}<button type="button" class="linkish" data-vault-reload>Reload</button>`
    + '</div>';
}

// The vault's total, not the number of matches: a search narrows the view, not the vault.
function vaultCount(v) {
  if (v.status !== VAULT_STATUS.READY) return '';
  const count = `${v.total} ${v.total === 1 ? 'note' : 'notes'}`;
  return v.truncated ? `${count} · showing the first ${v.notes.length}` : count;
}

function renderVaultIndex() {
  indexRest = null;
  const v = app.vault;
  if (v.status === VAULT_STATUS.FAILED) {
    return `<div class="vaultindex" data-vault-index>${notice(refusalNotice(v.error, 'list'))}</div>`;
  }
  // Idle counts as loading: Home's first paint comes just before its list read starts.
  if ((v.status === VAULT_STATUS.LOADING || v.status === VAULT_STATUS.IDLE) && v.notes.length === 0) {
    return '<div class="empty" data-vault-index><h2>Reading your vault…</h2>'
      + '<p>The request is sealed on this device and opened on yours.</p></div>';
  }
  const groups = groupNotes(v.notes, { query: v.query, now: Date.now() });
  if (groups.length === 0) return emptyIndexHtml(listEmptyState(v, { canWrite: canWrite() }));
  const blocks = indexBlocks(groups);
  if (blocks.length > FIRST_BLOCKS) indexRest = { blocks, at: FIRST_BLOCKS };
  return `<div class="ledger" data-vault-index>${blocksHtml(blocks.slice(0, FIRST_BLOCKS))}</div>`;
}

// Appends what the last `renderVaultIndex` left out, once the frame it drew is painted.
function continueVaultIndex(host) {
  const rest = indexRest;
  const index = host.querySelector('[data-vault-index]');
  if (!rest || !index) return;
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

function emptyIndexHtml(empty) {
  let action = '';
  if (empty.canWrite) {
    if (!app.vault.creating) action = '<button type="button" class="send" data-new-note>Write a note</button>';
  } else if (empty.action) {
    action = `<button type="button" class="send" data-pair>${esc(empty.action)}</button>`;
  }
  return `<div class="empty" data-vault-index><h2>${esc(empty.title)}</h2><p>${esc(empty.body)}</p>`
    + (action ? `<div class="actions">${action}</div>` : '') + '</div>';
}

// Blocks of at most ROWS_PER_BLOCK rows; a block that starts a folder carries its label.
function indexBlocks(groups) {
  const blocks = [];
  for (const group of groups) {
    for (let i = 0; i < group.notes.length; i += ROWS_PER_BLOCK) {
      blocks.push({ label: i === 0 ? group.label : null, notes: group.notes.slice(i, i + ROWS_PER_BLOCK) });
    }
  }
  return blocks;
}

function blocksHtml(blocks) {
  let html = '';
  for (const block of blocks) {
    if (block.label !== null) html += `<h3 class="label">${esc(block.label)}</h3>`;
    html += `<ul class="notes">${block.notes.map(noteRowHtml).join('')}</ul>`;
  }
  return html;
}

function noteRowHtml(note) {
  return `<li><button type="button" data-note="${esc(note.path)}">`
    + `<span class="rowtitle">${esc(note.title)}</span><span class="stamp">${esc(note.stamp)}</span></button></li>`;
}

function renderOpenNote() {
  const v = app.vault;
  const folder = noteFolder(v.open);
  const edit = canWriteVault() && v.note && !v.editor
    ? `<button type="button" class="send" data-edit-note>${esc(VAULT.editor.open)}</button>`
    : '';
  const head = `<div class="notehead">`
    + `<button type="button" class="linkish" data-close-note>← All notes</button>`
    + `<span class="label">${esc(folder || 'Vault root')}</span>`
    + `<h2 class="notetitle">${esc(noteTitle(v.open))}</h2>`
    + `<p class="notepath">${esc(v.open)}</p>${edit}</div>`;
  if (v.editor) return head + renderEditor(v);
  if (v.reading) return `${head}<p class="reading">Reading it on your machine…</p>`;
  if (v.noteError) return head + notice(refusalNotice(v.noteError, 'note'));
  if (!v.note) return head;
  return `${head}${factsHtml(v.note.frontmatter)}<article class="md">${renderNoteBody(v.note)}</article>`;
}

function factsHtml(frontmatter) {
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
function renderNoteBody(note) {
  const notes = app.vault.notes;
  const html = renderMarkdown(noteBody(note), { resolveWikilink: (target) => resolveWikilink(notes, target) });
  return html || '<p class="md-p">This note is empty.</p>';
}

function renderEditor(v) {
  const e = v.editor;
  let above = '';
  if (e.conflict) {
    const q = conflictQuestion(e.conflict);
    const keep = q.keep ? `<button type="button" class="send" data-keep-mine>${esc(q.keep)}</button>` : '';
    const load = q.load ? `<button type="button" class="linkish" data-load-theirs>${esc(q.load)}</button>` : '';
    above = `<div class="notice conflict"><span class="label">${esc(q.title)}</span><p>${esc(q.body)}</p>`
      + (keep || load ? `<div class="actions">${keep}${load}</div>` : '') + `</div>`;
  } else if (e.error) {
    above = notice(refusalNotice(e.error, 'note'));
  }
  const disabled = e.saving || !canWriteVault() ? ' disabled' : '';
  return `<div class="noteedit">${above}`
    + `<textarea id="noteDraft" spellcheck="true" aria-label="${esc(noteTitle(e.path))}, note text"${e.saving ? ' readonly' : ''}></textarea>`
    + `<div class="savebar">`
    + `<button type="button" class="send" data-save-note${disabled}>${esc(e.saving ? VAULT.editor.saving : VAULT.editor.save)}</button>`
    + `<button type="button" class="linkish" data-cancel-edit>${esc(VAULT.editor.cancel)}</button>`
    + `<span class="label" id="editState">${esc(isDirty(v) ? VAULT.editor.dirty : '')}</span>`
    + `</div><p class="hint">${esc(VAULT.editor.hint)}</p></div>`;
}

function newNoteHtml(c) {
  const words = VAULT.compose;
  return `<form id="newNoteForm" class="form" autocomplete="off"><div class="field">`
    + `<label for="newNoteName">${esc(words.label)}</label>`
    + `<input id="newNoteName" type="text" spellcheck="false" autocomplete="off" placeholder="${esc(words.placeholder)}"`
    + ` aria-describedby="newNoteHint newNoteError" value="${esc(c.name)}">`
    + `<p class="hint" id="newNoteHint">${esc(words.hint)}</p>`
    + `<p class="bad" id="newNoteError" role="alert"${c.error ? '' : ' hidden'}>${esc(c.error || '')}</p>`
    + `</div><div class="actions"><button type="submit" class="send">${esc(words.create)}</button>`
    + `<button type="button" class="linkish" data-cancel-new-note>${esc(words.cancel)}</button></div></form>`;
}

function wireSearch(host) {
  $('vaultQuery')?.addEventListener('input', (event) => {
    app.vault = setQuery(app.vault, event.target.value);
    const index = host.querySelector('[data-vault-index]');
    if (!index) return;
    index.outerHTML = renderVaultIndex();
    continueVaultIndex(host);
  });
}

// The box's value is set here rather than in markup: a parser drops a leading
// line feed inside a text area, and the draft must come back exactly.
function wireEditor() {
  const box = $('noteDraft');
  if (!box || !app.vault.editor) return;
  box.value = app.vault.editor.draft;
  box.addEventListener('input', () => {
    app.vault = setDraft(app.vault, box.value);
    const state = $('editState');
    if (state) state.textContent = isDirty(app.vault) ? VAULT.editor.dirty : '';
  });
  box.addEventListener('keydown', (event) => {
    if ((event.metaKey || event.ctrlKey) && (event.key === 's' || event.key === 'S' || event.key === 'Enter')) {
      event.preventDefault();
      saveNote();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      stopEdit();
    }
  });
}

function wireNewNote() {
  const field = $('newNoteName');
  if (!field) return;
  field.addEventListener('input', () => {
    app.vault = setNewNoteName(app.vault, field.value);
    const line = $('newNoteError');
    if (line) line.hidden = true;
  });
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeNoteComposer();
  });
}

// ---- routing ----------------------------------------------------------------------

// The same question every exit from the note editor asks.
function mayLeaveEditor() {
  return !isDirty(app.vault) || window.confirm(VAULT.editor.discard);
}

function go(view) {
  if (view !== app.view && !mayLeaveEditor()) return;
  app.view = view;
  if (view !== 'settings') app.settingsPane = null;
  render();
  // Asked when Home opens, never at boot: a listing wakes someone's own machine.
  if (view === 'home' && vaultTransport() && app.vault.status === VAULT_STATUS.IDLE) loadVaultList();
}

async function startSession(session) {
  app.session = session;
  app.convo = emptyConversation();
  app.vault = emptyVault();
  app.gov = null;
  app.govError = null;
  app.govLoading = false;
  app.managedMeter = null;
  releaseTransports();
  if (session.mode === 'local') {
    app.localClient = createLocalClient({ base: '', token: app.local.token, fetchImpl: (...args) => fetch(...args) });
    app.models = [];
  }
  go('home');
}

function releaseTransports() {
  if (app.link) app.link.close();
  app.link = null;
  app.managed = null;
  app.localClient = null;
}

function signOutOfThisDevice() {
  if (!window.confirm(SENTENCES.signOutAsk)) return;
  if (app.link) app.link.close();
  Object.assign(app, {
    session: null,
    link: null,
    managed: null,
    status: 'idle',
    convo: emptyConversation(),
    vault: emptyVault(),
    gov: null,
    govError: null,
    managedMeter: null,
    activity: null,
    approvals: [],
    settingsPane: null,
    cut: false,
    account: null,
    keys: null,
    acctMode: 'login',
    accountMsg: null,
  });
  const shell = $('shell');
  if (shell) shell.dataset.cut = 'false';
  app.browsing = !isAppShell(app.shell) && !app.local.present;
  app.view = isAppShell(app.shell) ? 'welcome' : app.browsing ? 'settings' : 'pair';
  render();
  toast(SENTENCES.signedOut);
}

// ---- the two listeners ----------------------------------------------------------------

// Tried in order; the first row whose attribute (or element id) the click lands
// inside handles it, with that element as its source.
const CLICKS = Object.freeze([
  { match: '[data-copy-cmd]', run: (el) => copyToClipboard(el.getAttribute('data-copy-cmd') ?? '', COPY_DONE, { clipboard: navigator.clipboard, toast }) },
  { match: '[data-go]', run: (el) => go(el.getAttribute('data-go')) },
  { match: '#fullscreenBtn', run: () => toggleImmersion() },
  { match: '#sendBtn', run: () => send() },
  { match: '[data-note]', run: (el) => openNoteFromLink(el.getAttribute('data-note')) },
  { match: '[data-close-note]', run: () => closeOpenNote() },
  { match: '[data-edit-note]', run: () => startEdit() },
  { match: '[data-save-note]', run: () => saveNote() },
  { match: '[data-cancel-edit]', run: () => stopEdit() },
  { match: '[data-keep-mine]', run: () => keepMineAndSave() },
  { match: '[data-load-theirs]', run: () => loadTheirs() },
  { match: '[data-new-note]', run: () => openNoteComposer() },
  { match: '[data-cancel-new-note]', run: () => closeNoteComposer() },
  { match: '[data-vault-reload]', run: () => loadVaultList() },
  { match: '[data-clear]', run: () => clearConversation() },
  { match: '[data-forget]', run: () => signOutOfThisDevice() },
]);

function onClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  for (const row of CLICKS) {
    const source = target.closest(row.match);
    if (source) {
      row.run(source);
      return;
    }
  }
}

// No form ever navigates; the forms' own rows arrive with their screens.
function onSubmit(event) {
  event.preventDefault();
  const pairError = $('pairError');
  if (pairError) pairError.hidden = true;
  if (event.target?.id === 'newNoteForm') createNoteFromComposer();
}

function onBeforeUnload(event) {
  if (!isDirty(app.vault)) return;
  event.preventDefault();
  event.returnValue = '';
}

function onFullscreenChange() {
  app.immersed = Boolean(document.fullscreenElement);
  renderChrome();
  drawFurrow();
}

// ---- boot -----------------------------------------------------------------------------

function readStorage(storage, key) {
  try {
    return globalThis[storage].getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(storage, key, value) {
  try {
    globalThis[storage].setItem(key, value);
  } catch {
    // A browser that refuses storage runs for this tab.
  }
}

// A one-use credential must not leak through a referrer, a pasted address or a screenshot.
function takeRecoveryLink(search) {
  const found = {};
  for (const name of RECOVERY_PARAMS) {
    const value = (readParam(search, name) ?? '').trim();
    if (value) found[name] = value;
  }
  if (Object.keys(found).length > 0) {
    try {
      history.replaceState(null, '', location.pathname);
    } catch {
      // A host without a history interface keeps its address.
    }
  }
  return found;
}

async function boot() {
  const search = location.search;
  const recovery = takeRecoveryLink(search);

  const verdict = detectShell({ search, globals: globalThis, persisted: readStorage('sessionStorage', SHELL_STORAGE_KEY) });
  app.shell = verdict.shell;
  if (verdict.persist) writeStorage('sessionStorage', SHELL_STORAGE_KEY, verdict.shell);

  if (recovery.reset) {
    Object.assign(app, { recovery: { token: recovery.reset }, acctMode: 'reset-new', view: 'settings', browsing: true });
    render();
    return;
  }

  const engine = detectLocalEngine({ search, globals: globalThis, doc: document });
  if (engine.present) app.local = { present: true, token: engine.token };

  app.immersed = Boolean(document.fullscreenElement);

  if (app.local.present) {
    await startSession({ v: 1, mode: 'local', model: null, pairedAt: Date.now() });
    return;
  }

  if (isAppShell(app.shell)) app.view = 'welcome';
  else {
    app.browsing = true;
    app.view = 'home';
  }

  render();

  const fallback = readParam(search, 'fallback');
  if (fallback !== null) toast(SENTENCES.fallback + fallback, true);
}

document.addEventListener('click', onClick);
document.addEventListener('submit', onSubmit);
window.addEventListener('resize', () => drawFurrow());
window.addEventListener('beforeunload', onBeforeUnload);
document.addEventListener('fullscreenchange', onFullscreenChange);

boot();
