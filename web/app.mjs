// The entry module: the one state object, boot, the frame and the listeners every
// click, submission and key goes through. Each station or pane draws and wires
// itself in a section under app/; every decision lives in the pure modules.

import { DEFAULT_MODEL, MODELS_FALLBACK, VAULT } from './vendor/strings.mjs';
import { SHELL_STORAGE_KEY, detectShell, isAppShell, readParam } from './lib/shell.mjs';
import { createLocalClient, detectLocalEngine } from './lib/local-engine.mjs';
import { stationsFor } from './vendor/nav-view.mjs';
import { focusVerdict } from './lib/a11y.mjs';
import { COPY_DONE, createToaster, copyToClipboard, esc, runGuarded } from './lib/view-guard.mjs';
import { VAULT_STATUS, emptyVault, isDirty } from './lib/vault-view.mjs';
import { emptyConversation } from './lib/chat-state.mjs';
import { createManagedClient } from './lib/managed.mjs';
import { browserStorage, createSessionStore, validateSession } from './lib/session.mjs';
import { STATUS_TEXT, createHubLink } from './lib/hub-link.mjs';
import { notice } from './lib/markup.mjs';
import { ENTRY } from './lib/words.mjs';
import { clearDrafts, draftKey, focusOf, rememberDraft, restoreDrafts } from './lib/drafts.mjs';
import { createFrame } from './app/frame.mjs';
import { createWelcome } from './app/welcome.mjs';
import { createLocalHome } from './app/local-home.mjs';
import { ENDPOINT_STORAGE_KEY } from './lib/local-home.mjs';
import { NOTES_HOST, TALK_HOST, createHome } from './app/home.mjs';
import { createConversation } from './app/conversation.mjs';
import { createVaultPane } from './app/vault-pane.mjs';
import { createPair } from './app/pair.mjs';
import { createSettings } from './app/settings.mjs';
import { createManagedSetup } from './app/managed-setup.mjs';
import { createGovernance } from './app/governance.mjs';
import { createActivity } from './app/activity.mjs';
import { createTeam } from './app/team.mjs';
import { createAutomations } from './app/automations.mjs';
import { ACCOUNT_PANE, createAccount } from './app/account.mjs';
import { recoveryFromQuery } from './vendor/account-view.mjs';
import { createTour } from './app/tour.mjs';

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
// Home's list read, once asked. The machine's governance is read after it: the
// first question on a connection carries the pairing proof and alone hears why
// a refused one was refused, so it should be the question on screen.
let homeListing = Promise.resolve();

// What the reader typed, in memory only: never storage, attributes or addresses.
const drafts = new Map();

const store = createSessionStore(browserStorage(globalThis));

// ---- helpers every section is handed -------------------------------------------------

const $ = (id) => document.getElementById(id);

const toast = createToaster({ element: $('toast') });

function head(title, eyebrow, sub) {
  $('title').textContent = title;
  $('eyebrow').textContent = eyebrow;
  $('subtitle').innerHTML = sub ?? '';
}

function views() {
  return stationsFor('web', { authed: Boolean(app.session) || app.browsing });
}

function focusQuietly(el) {
  if (!el) return;
  try {
    el.focus({ preventScroll: true });
  } catch {
    el.focus();
  }
}

// The stylesheet staggers by --i; it is set through the style object because the
// page's policy admits no style attributes in markup.
function setStaggerIndexes(root) {
  for (const el of root.querySelectorAll('.stagger[data-i]')) el.style.setProperty('--i', el.dataset.i);
}

// ---- the sections ---------------------------------------------------------------------

const ctx = Object.freeze({
  app,
  $,
  toast,
  head,
  views,
  focusQuietly,
  setStaggerIndexes,
  store,
  go,
  render,
  startSession,
  mayLeaveEditor,
  tourDid: (event) => tour.tourDid(event),
  // A form that was sent, or a secret emptied before it left: nothing it held may
  // come back on the next repaint.
  forgetDrafts: (form) => clearDrafts(drafts, [...form.elements].map(draftKey).filter(Boolean)),
  repaintFooting: () => {
    frame.paintRail();
    frame.paintFootline();
  },
  repaintStations: () => frame.paintStations(),
});

const frame = createFrame(ctx);
const welcome = createWelcome(ctx);
const home = createHome(ctx);
const conversation = createConversation(ctx);
const vaultPane = createVaultPane(ctx);
const pair = createPair(ctx);
const settings = createSettings(ctx, {
  panes: { devices: () => pair.paintPair(), governance: () => governance.renderGovernance(), [ACCOUNT_PANE]: () => account.paintAccountPane() },
  refreshMeter: () => conversation.refreshCap(),
});
const managedSetup = createManagedSetup(ctx);
const governance = createGovernance(ctx, { conversation });
const activity = createActivity(ctx);
const team = createTeam(ctx);
const automations = createAutomations(ctx);
const account = createAccount(ctx);
const tour = createTour(ctx);
// Governance before Settings: its pane row must be tried before Settings' own.
const localHome = createLocalHome(ctx);
const SECTIONS = Object.freeze([frame, welcome, home, conversation, vaultPane, pair, governance, settings, managedSetup, activity, team, automations, localHome, account, tour]);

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
  console.error(ENTRY.crashLogged, err);
  const host = $('view');
  if (!host) return;
  host.innerHTML = `${notice(crash)}<div class="actions">`
    + `<button type="button" class="send" data-go="home">${esc(ENTRY.backHome)}</button>`
    + `<button type="button" class="linkish" data-go="settings">${esc(ENTRY.settings)}</button></div>`;
}

function renderFrame() {
  frame.paintChrome();
  frame.paintStations();
  frame.paintRail();
  frame.paintFootline();
  frame.paintFurrow();
  drawView();
  tour.paintTour();
}

function drawView() {
  if (!app.session && app.view === 'managed-setup') return managedSetup.paintManagedSetup();
  if (!app.session && !app.browsing) return drawPreAuth();
  if (app.session) frame.fireCut();
  else if (app.view === 'welcome') return welcome.paintWelcome();
  else if (app.view === 'pair') return pair.paintPair();
  if (app.view === 'settings') return drawSettings();
  if (app.view === 'activity') return activity.renderActivity();
  if (app.view === 'team') return team.renderTeam();
  if (app.view === 'automations') return automations.renderAutomations();
  return drawHome();
}

// One sheet of paper: the front door, the local front door, or the pairing form.
function drawPreAuth() {
  if (app.view === 'welcome') return welcome.paintWelcome();
  if (app.view === 'local-home') return localHome.paintLocalHome();
  return pair.paintPair();
}

// Settings repaints whenever one of its reads lands, often mid-word: the typed
// text and the caret are carried across the wholesale repaint.
function drawSettings() {
  const focus = focusOf(document.activeElement);
  settings.paintSettings();
  restoreDrafts($('view'), drafts, { focusKey: focus?.key ?? null, caret: focus });
}

// Home is two panes side by side; each paints its own host.
function drawHome() {
  home.paintHome();
  vaultPane.paintVault(NOTES_HOST);
  if (app.session) conversation.paintTalk(TALK_HOST);
  else home.paintUnattached();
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

// ---- routing ----------------------------------------------------------------------

// The same question every exit from the note editor asks.
function mayLeaveEditor() {
  return !isDirty(app.vault) || window.confirm(VAULT.editor.discard);
}

function go(view) {
  if (view !== app.view && !mayLeaveEditor()) return;
  // Drafts survive a repaint; they do not follow the reader around.
  if (view !== app.view) clearDrafts(drafts);
  app.view = view;
  if (view !== 'settings') app.settingsPane = null;
  render();
  // Asked when Home opens, never at boot: a listing wakes someone's own machine.
  if (view === 'home' && (app.localClient || app.link) && app.vault.status === VAULT_STATUS.IDLE) homeListing = vaultPane.loadVaultList();
  if (view === 'activity' && !app.activity) activity.loadActivity();
  if (view === 'settings') {
    settings.readFacts();
    account.settingsEntered();
  }
}

async function startSession(session) {
  app.session = session;
  app.convo = emptyConversation();
  app.vault = emptyVault();
  app.gov = null;
  app.govError = null;
  app.govLoading = false;
  app.managedMeter = null;
  app.activity = null;
  app.activityError = null;
  app.approvals = [];
  releaseTransports();
  if (session.mode === 'local') {
    app.localClient = createLocalClient({ base: '', token: app.local.token, fetchImpl: (...args) => fetch(...args) });
    app.models = [];
  }
  if (session.mode === 'relay') {
    app.managed = capLineClient(session);
    await startLink(session);
  }
  if (session.mode === 'managed') await startManaged(session);
  go('home');
  // A relay session reads its machine once the hub is there (onLinkStatus).
  if (!app.link) activity.loadActivity();
}

// Governance first, so the inbox knows whether the machine is paused.
async function readMachine() {
  await homeListing;
  await governance.loadGovernance();
  await activity.loadActivity();
}

// A failed or empty list read falls back to the catalogue without a word: none
// of its causes is a sentence a customer can act on.
async function startManaged(session) {
  app.managed = createManagedClient({ apiBase: session.apiBase, token: session.token });
  const read = await app.managed.models();
  app.models = read.ok && read.models.length > 0 ? read.models : [...MODELS_FALLBACK];
  if (session.model) return;
  const model = app.models.includes(DEFAULT_MODEL) ? DEFAULT_MODEL : app.models[0];
  const patched = store.patch({ model });
  if (patched.ok) app.session = patched.session;
}

// A relay session meters nothing itself; the account's cap line is read from the
// managed service when the record says where it is and holds the key.
function capLineClient(session) {
  if (!session.apiBase || !session.token) return null;
  return createManagedClient({ apiBase: session.apiBase, token: session.token });
}

// The link is current from the moment it exists, so CONNECTING shows; a link
// this page has already let go of reports to nobody.
async function startLink(session) {
  let link = null;
  link = await createHubLink({
    session,
    onStatus: (status, text) => {
      if (link !== null && link === app.link) onLinkStatus(status, text);
    },
  });
  app.link = link;
  await link.connect();
}

function onLinkStatus(status, text) {
  const wasReady = app.status === 'ready';
  app.status = status;
  app.statusText = text;
  ctx.repaintFooting();
  frame.paintFurrow();
  conversation.updateSendState();
  if (status === 'ready' && !wasReady && !app.gov && !app.govLoading) readMachine();
  if (governance.isShown()) governance.renderGovernance();
  if (app.view !== 'home') return;
  const subtitle = $('subtitle');
  if (subtitle) subtitle.textContent = text;
  // The hub came back: a list that failed while it was away is asked again, unasked.
  if (status === 'ready' && !wasReady && app.vault.status === VAULT_STATUS.FAILED) vaultPane.loadVaultList();
}

function releaseTransports() {
  if (app.link) app.link.close();
  app.link = null;
  app.managed = null;
  app.localClient = null;
  app.status = 'idle';
  app.statusText = STATUS_TEXT.idle;
}

function signOutOfThisDevice() {
  if (!window.confirm(ENTRY.signOutAsk)) return;
  // The stored record goes too, or the next load would start it again.
  store.clear();
  if (app.link) app.link.close();
  // Nothing typed on this device outlives signing out of it.
  clearDrafts(drafts);
  Object.assign(app, {
    session: null,
    link: null,
    managed: null,
    status: 'idle',
    statusText: STATUS_TEXT.idle,
    // The model list came with the session's transport; Settings counts it.
    models: [],
    convo: emptyConversation(),
    vault: emptyVault(),
    gov: null,
    govError: null,
    govLoading: false,
    managedMeter: null,
    activity: null,
    activityError: null,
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
  toast(ENTRY.signedOut);
}

// ---- the listeners ---------------------------------------------------------------------

// The entry module's own rows; each section brings the rest.
const ENTRY_CLICKS = Object.freeze([
  { match: '[data-copy-cmd]', run: (el) => copyToClipboard(el.getAttribute('data-copy-cmd') ?? '', COPY_DONE, { clipboard: navigator.clipboard, toast }) },
  { match: '[data-go]', run: (el) => go(el.getAttribute('data-go')) },
  { match: '[data-forget]', run: () => signOutOfThisDevice() },
]);

// A section with nothing to answer brings no rows.
const rowsOf = (kind) => Object.freeze(SECTIONS.flatMap((section) => section[kind] ?? []));

// Tried in order; the first row whose selector the event's target sits inside
// handles it, with that element as its source.
const CLICKS = Object.freeze([...ENTRY_CLICKS, ...rowsOf('clicks')]);
const SUBMITS = rowsOf('submits');
const INPUTS = rowsOf('inputs');
const KEYDOWNS = rowsOf('keydowns');

function dispatch(rows, event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  for (const row of rows) {
    const source = target.closest(row.match);
    if (source) {
      row.run(source, event);
      return;
    }
  }
}

// No form ever navigates.
function onSubmit(event) {
  event.preventDefault();
  const pairError = $('pairError');
  if (pairError) pairError.hidden = true;
  dispatch(SUBMITS, event);
}

function onBeforeUnload(event) {
  if (!isDirty(app.vault)) return;
  event.preventDefault();
  event.returnValue = '';
}

function onFullscreenChange() {
  app.immersed = Boolean(document.fullscreenElement);
  frame.paintChrome();
  frame.paintFurrow();
}

// ---- boot -----------------------------------------------------------------------------

// A record that fails validation is ignored and stays where it is. A start that
// throws keeps what it had set, so the first frame is that session's Home.
async function resumeStoredSession() {
  const stored = store.load();
  if (!stored || !validateSession(stored).ok) return false;
  try {
    await startSession(stored);
  } catch (err) {
    toast(ENTRY.reconnectFailed + (err?.message ?? String(err)), true);
    return false;
  }
  return true;
}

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
  const link = recoveryFromQuery(search);
  if (link.screen) {
    try {
      history.replaceState(null, '', location.pathname);
    } catch {
      // A host without a history interface keeps its address.
    }
  }
  return link;
}

async function boot() {
  const search = location.search;
  const recovery = takeRecoveryLink(search);

  const verdict = detectShell({ search, globals: globalThis, persisted: readStorage('sessionStorage', SHELL_STORAGE_KEY) });
  app.shell = verdict.shell;
  if (verdict.persist) writeStorage('sessionStorage', SHELL_STORAGE_KEY, verdict.shell);

  // Read before the recovery link is followed: on the engine's page the
  // account is reached through the engine, the one origin its page may call.
  const engine = detectLocalEngine({ search, globals: globalThis, doc: document });
  if (engine.present) app.local = { present: true, token: engine.token };

  if (recovery.screen) {
    const reset = recovery.screen === 'reset';
    Object.assign(app, {
      recovery: reset ? { token: recovery.token } : { token: '', stage: 'working' },
      acctMode: reset ? 'reset-new' : 'verify',
      view: 'settings',
      settingsPane: ACCOUNT_PANE,
      browsing: true,
    });
    render();
    if (!reset) await account.verifyLink(recovery.token);
    return;
  }

  tour.startTour();

  app.immersed = Boolean(document.fullscreenElement);

  if (app.local.present) {
    await startSession({ v: 1, mode: 'local', model: null, pairedAt: Date.now() });
    return;
  }

  if (isAppShell(app.shell)) {
    app.view = 'welcome';
    app.localEndpoint = readStorage('localStorage', ENDPOINT_STORAGE_KEY);
  }
  if (await resumeStoredSession()) return;
  if (!isAppShell(app.shell)) {
    app.browsing = true;
    app.view = 'home';
  }

  render();

  const fallback = readParam(search, 'fallback');
  if (fallback !== null) toast(ENTRY.fallback + fallback, true);

  // The local interface takes a fresh port on each run: yesterday's answer is a guess.
  if (['local-home', 'welcome'].includes(app.view) && app.localEndpoint) localHome.probeLocal(app.localEndpoint);
}

document.addEventListener('click', (event) => dispatch(CLICKS, event));
document.addEventListener('submit', onSubmit);
document.addEventListener('input', (event) => {
  rememberDraft(drafts, event.target);
  dispatch(INPUTS, event);
});
document.addEventListener('keydown', (event) => dispatch(KEYDOWNS, event));
window.addEventListener('resize', () => frame.paintFurrow());
window.addEventListener('beforeunload', onBeforeUnload);
document.addEventListener('fullscreenchange', onFullscreenChange);

boot();
