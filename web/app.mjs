// The entry module: the one state object, boot, the frame and the two document
// listeners every click and submission goes through. Every decision lives in the
// pure modules it imports; this file holds the markup around them, the focus and
// the order in which things happen.

import { COMMON, VAULT, WELCOME, station } from './vendor/strings.mjs';
import { SHELL_DESKTOP, SHELL_STORAGE_KEY, detectShell, isAppShell, readParam } from './lib/shell.mjs';
import { createLocalClient, detectLocalEngine } from './lib/local-engine.mjs';
import { navGrammar, shellCondition, stationsFor } from './vendor/nav-view.mjs';
import { focusVerdict, stationLabel } from './lib/a11y.mjs';
import { COPY_DONE, createToaster, copyToClipboard, esc, runGuarded } from './lib/view-guard.mjs';
import { emptyVault, isDirty } from './lib/vault-view.mjs';

// ---- state --------------------------------------------------------------------------

const app = {
  view: 'welcome',
  session: null,
  link: null,
  managed: null,
  localClient: null,
  local: { present: false, token: null },
  models: [],
  convo: null,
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

// Home's two columns (the notes, the conversation) are drawn into `homeColumns`
// once their panes exist; until then Home says the one true thing it can.
function renderHome() {
  const home = station('home');
  head(home.title, home.eyebrow);
  $('view').innerHTML = homeColumns();
}

function homeColumns() {
  const blank = canWrite() ? { body: station('home').blank } : VAULT.emptyReadOnly;
  return `<div class="empty">${blank.title ? `<h2>${esc(blank.title)}</h2>` : ''}<p>${esc(blank.body)}</p></div>`;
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

function renderStations() {
  const list = views();
  const report = navGrammar({ stations: list, activeId: app.view });
  const host = $('stations');
  if (host) {
    // The rail is rebuilt on every frame; a station button that held focus hands
    // it to its successor, so a repaint never drops a keyboard user's place.
    const held = document.activeElement?.closest?.('#stations [data-go]')?.getAttribute('data-go') ?? null;
    host.innerHTML = list.map((s, i) => stationItem(s, i, list.length, report.chords[i].active)).join('');
    setStaggerIndexes(host);
    if (held !== null) focusQuietly(host.querySelector(`[data-go="${CSS.escape(held)}"]`));
  }
  const where = $('chromeWhere');
  if (where) where.textContent = report.index < 0 ? '' : `${list[report.index].label} · ${report.label}`;
}

function stationItem(s, index, total, active) {
  const waiting = waitingCount(s.id);
  const name = stationLabel({ label: s.label, index, total, waiting });
  return `<li class="station stagger" data-i="${index}" data-view="${esc(s.id)}" data-active="${active}">`
    + '<span class="chord"></span>'
    + `<button type="button" data-go="${esc(s.id)}"${active ? ' aria-current="page"' : ''} aria-label="${esc(name)}">`
    + `<span class="t">${esc(s.label)}</span>`
    + (waiting > 0 ? `<span class="badge" aria-hidden="true">${esc(waiting)}</span>` : '')
    + '</button></li>';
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
  svg.innerHTML = `<path class="rest" d="${d}"/><path class="worked" d="${d}" stroke-dasharray="${report.workedTo} 100000"/>`;
  const rest = svg.querySelector('.rest');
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
  for (const item of document.querySelectorAll('li.station')) {
    const chord = item.querySelector('.chord');
    if (!chord) continue;
    const box = chord.getBoundingClientRect();
    measured[item.dataset.view] = box.top + box.height / 2 - top;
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
}

async function startSession(session) {
  app.session = session;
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
