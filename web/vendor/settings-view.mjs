// The Settings page as rows: every row is a verb of the machine's command line or
// one of its settings, and a row that cannot act on this surface still renders,
// with its reason and the exact line to run on the machine instead. Pure: the
// facts are the readings the page already holds; nothing here reads anything.

import { ACCOUNT_ACTIONS, SETTINGS, TOUR } from './strings.mjs';

export const ALL_SURFACES = Object.freeze(['ui', 'desktop', 'web', 'mobile']);

// The engine's own interface and the desktop window are both the machine itself.
export const MACHINE_SURFACES = Object.freeze(['ui', 'desktop']);

export const MACHINE_ONLY_REASON =
  'This one can only be done on the machine Kelvra runs on. That is the same rule as the pause switch, and for the same reason.';
export const KEYCHAIN_REASON = "A key is stored in the machine's keychain, and a browser has no keychain to put one in.";

// Row key → the reason it needs the machine.
export const MACHINE_ONLY = Object.freeze({
  'models.addkey': KEYCHAIN_REASON,
  'notes.import': MACHINE_ONLY_REASON,
  'spending.cap': MACHINE_ONLY_REASON,
  'spending.pause': MACHINE_ONLY_REASON,
  'spending.resume': MACHINE_ONLY_REASON,
  'notifications.channels': MACHINE_ONLY_REASON,
});

// The bare verb only prints its usage; the line shown is the one a person runs.
const COMMANDS = Object.freeze({ 'spending.cap': 'kelvra spendcap 50' });

export const FACT_WORDS = Object.freeze({
  left: ' left',
  theme: 'Follows this computer',
  version: 'Kelvra 0.1.21',
  paused: 'Paused',
  running: 'Running',
});

export const PAUSE_LABEL = 'Pause all automation';

export function commandFor(key, verb) {
  return COMMANDS[key] ?? `kelvra ${verb}`;
}

export function isMachineSurface(surface) {
  return MACHINE_SURFACES.includes(surface);
}

// A phone shell is "mobile", the desktop shell "desktop" whether or not its engine
// answers, anything else a browser tab.
export function settingsSurface(shell) {
  if (shell === 'ios' || shell === 'android') return 'mobile';
  if (shell === 'desktop') return 'desktop';
  return 'web';
}

// `facts`: { remaining (what the spend meter says is left, already in the client's
// money format), modelCount, halted }. A row with no fact shows its verb, never an
// invented number.
function factFor(key, facts) {
  switch (key) {
    case 'account.meter':
      return facts.remaining ? `${facts.remaining}${FACT_WORDS.left}` : null;
    case 'models.connected':
      return facts.modelCount > 0 ? String(facts.modelCount) : null;
    case 'appearance.theme':
      return FACT_WORDS.theme;
    case 'about.version':
      return FACT_WORDS.version;
    case 'spending.pause':
      return facts.halted === true ? FACT_WORDS.paused : FACT_WORDS.running;
    default:
      return null;
  }
}

function rowModel(sectionId, row, surface, facts) {
  const key = `${sectionId}.${row.id}`;
  const needs = MACHINE_ONLY[key] ?? null;
  const available = needs === null || isMachineSurface(surface);
  return {
    id: row.id,
    key,
    label: row.label,
    verb: row.verb,
    detail: row.verb === null ? row.why : row.detail,
    value: factFor(key, facts),
    available,
    why: available ? '' : needs,
    // Only a row that cannot act here tells the reader what to run instead.
    command: !available && row.verb !== null ? commandFor(key, row.verb) : null,
  };
}

export function settingsModel({ surface = 'web', facts = {} } = {}) {
  return {
    surface,
    sections: SETTINGS.map((section) => ({
      id: section.id,
      label: section.label,
      rows: section.rows.map((row) => rowModel(section.id, row, surface, facts ?? {})),
    })),
  };
}

// The pause switch as state. This client never holds the switch, so it always
// asks for it as unavailable and draws the reason.
export function pauseControl({ halted = false, available = false } = {}) {
  if (!available) return { available: false, label: PAUSE_LABEL, why: MACHINE_ONLY_REASON, tone: 'faint' };
  return { available: true, label: PAUSE_LABEL, why: '', tone: halted ? 'warn' : 'plain' };
}

export const OPEN_HEADING = 'Open';

// The sub-pages struck off this station and the two things it does itself, in the
// order drawn. A sub-page another section paints (the account, governance) is
// offered only where that section is present.
export function openEntries({ pause = pauseControl() } = {}) {
  return [
    { id: 'governance', pane: 'governance', label: 'How Kelvra stops itself', sentence: pause.why },
    { id: 'connection', pane: 'connection', label: 'What this device holds', sentence: 'Every field, with the secrets described instead of shown.' },
    { id: 'devices', action: 'pair', label: 'Connect another device', sentence: 'Put Kelvra in a browser somewhere else, reading from your machine.' },
    { id: 'tour', action: 'tour-restart', label: 'Show me around again', sentence: TOUR.resumeFromHelp },
    { id: 'signout', action: 'forget', label: 'Sign out', sentence: 'Kelvra forgets this device. Your notes stay exactly where they are.', danger: true },
  ];
}

// The account panel is a sub-page of its own, first on the page.
export const ACCOUNT_ENTRY = Object.freeze({
  id: 'account',
  pane: 'account',
  heading: ACCOUNT_ACTIONS.sectionLabel,
  label: 'Your Kelvra account',
  sentence: 'Log in, sign out, and confirm your e-mail address.',
});
