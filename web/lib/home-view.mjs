// What Home leads with on this surface, and whether its composer can be used
// at all. On the machine that holds the notes, the notes; in a browser on a
// managed account, the conversation, with the notes reduced to one true line
// and the one action that changes it.
import { AUTO_MODEL_IDS, COMMON, HOME } from '../vendor/strings.mjs';

export const HERO_CHAT = 'chat';
export const HERO_NOTES = 'notes';

export const COMPOSER = Object.freeze({
  none: Object.freeze({
    enabled: false,
    reason: 'no-session',
    why: 'Kelvra answers from the machine your notes live on, or from your Kelvra account. This browser is attached to neither yet.',
    action: Object.freeze({ label: 'Sign in or create an account', go: 'settings' }),
  }),
  offline: Object.freeze({
    enabled: false,
    reason: 'hub-offline',
    why: 'Your machine is not on the relay right now, so there is nothing to ask. The conversation comes back the moment it is.',
    action: null,
  }),
});

const OPEN_GATE = Object.freeze({ enabled: true, reason: 'ready', why: '', action: null });

const NOTES_FIRST = Object.freeze({
  hero: HERO_NOTES,
  sub: COMMON.readOnlyVault,
  chat: null,
  notes: Object.freeze({ collapsed: false, label: HOME.notesQuiet.label, line: '', action: null }),
  moreLabel: '',
});

const CHAT_FIRST = Object.freeze({
  hero: HERO_CHAT,
  sub: HOME.chatHero.sub,
  chat: Object.freeze({
    label: HOME.chatHero.label,
    emptyTitle: HOME.chatHero.emptyTitle,
    emptyBody: HOME.chatHero.emptyBody,
    firstAsk: HOME.chatHero.firstAsk,
  }),
  notes: Object.freeze({
    collapsed: true,
    label: HOME.notesQuiet.label,
    line: HOME.notesQuiet.line,
    action: HOME.notesQuiet.action,
  }),
  moreLabel: HOME.moreLabel,
});

// `canWrite`: the local engine served this page.
export function homeLayout({ mode = null, canWrite = false } = {}) {
  return !canWrite && mode === 'managed' ? CHAT_FIRST : NOTES_FIRST;
}

// `ready`: the hub link is READY. A local session's composer is open; whether
// the engine behind it still answers is the send verdict's question.
export function composerGate({ mode = null, canWrite = false, ready = false } = {}) {
  if (!mode) return COMPOSER.none;
  if (mode === 'local' || canWrite) return OPEN_GATE;
  if (mode === 'relay') return ready ? OPEN_GATE : COMPOSER.offline;
  if (mode === 'managed') return OPEN_GATE;
  return COMPOSER.none;
}

// The routing entries first, in their declared order, then the rest as they
// came. Nothing is ever added.
export function orderModels(models) {
  const list = Array.isArray(models) ? models : [];
  const autos = AUTO_MODEL_IDS.filter((id) => list.includes(id));
  if (autos.length === 0) return list;
  return [...autos, ...list.filter((id) => !AUTO_MODEL_IDS.includes(id))];
}
