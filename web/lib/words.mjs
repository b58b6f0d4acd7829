// The words the client's own screens draw that the shared catalogue does not
// hold, in one table per screen, so no sentence is scattered through a file.

export const ENTRY = Object.freeze({
  fallback: "Kelvra's local engine could not start — running in connect mode. ",
  reconnectFailed: 'This device could not reconnect: ',
  signOutAsk: 'Sign out of Kelvra on this device? The key it holds is destroyed. Your notes stay exactly where they are.',
  signedOut: 'Signed out. This device no longer holds anything.',
  crashLogged: '[kelvra] a station failed to draw',
  backHome: 'Back to Home',
  settings: 'Settings',
});

export const FRAME = Object.freeze({
  fullscreenRefused: 'This window would not go full screen: ',
  holdsDevice: 'What this device holds',
  holdsBrowser: 'What this browser holds',
});

// What each state of this device holds, said in the footline.
export const HOLDS = Object.freeze({
  appShell: 'Nothing yet. This window holds no notes and no key. Setting Kelvra up stores one key on this device, and nothing else.',
  browser: 'Nothing yet. Connecting stores one thing in this browser: a key that only this device holds, and the key that proves the account is yours. No notes, no history.',
  managed: 'This device holds your Kelvra key and sends it to one place: Kelvra itself. Answers are metered against your spending cap and stop at it.',
  relay: 'This device holds a key it made itself and never sends. What you write is sealed here and opened on your machine. Nothing in between can read it.',
  local: 'Your notes are files on this disk. This window reads and writes them through the Kelvra engine running on this machine.',
  localLost: 'Your notes are files on this disk. The Kelvra engine on this machine is not answering, so this window shows only what it already read.',
});

export const FOOT_WORDS = Object.freeze({
  managed: 'Managed',
  relayReady: 'Reading your machine',
  relayAway: 'Your machine is not answering',
  local: 'Reading your notes on this disk',
});

export const HOME_WORDS = Object.freeze({
  notesLabel: 'Your notes',
  talkLabel: 'Kelvra',
  unattachedTitle: 'Kelvra answers from the machine your notes live on.',
  connectAnother: 'Connect another device',
});

export const TALK = Object.freeze({
  emptyTitle: 'Nothing said yet.',
  emptyBody: 'Ask something. It is sealed on this device, carried by the relay, and opened on your machine.',
  notSent: 'Not sent',
  gateLabel: 'This conversation is not open on this account',
  boxLabel: 'Your message',
  boxPlaceholder: 'Ask, or tell it what to do…',
  boxClosed: 'Not available on this account',
  modelLabel: 'Model',
  modelPlaceholder: 'Leave this blank for the usual one',
  clear: 'Clear conversation',
  send: 'Send',
  thinking: 'Thinking',
  you: 'You',
  managed: 'Kelvra Managed',
  hub: 'Your hub',
  model: 'model',
  estimated: ' est.',
  capLeft: ' left of your cap',
  transcriptLabel: 'Conversation',
});

export const MANAGED_SETUP = Object.freeze({
  title: 'Use my Kelvra account',
  eyebrow: 'Kelvra',
  sub: 'Kelvra does the thinking and bills it to your account, metered, stopping at your spending cap. Your notes stay where they are: this way can talk, not read.',
  selfHosted: 'Self-hosted or a dev build?',
  apiLabel: 'Kelvra API address',
  submit: 'Continue',
  ownMachine: 'Reach my own machine instead',
  back: 'Back',
});

export const PANE = Object.freeze({
  engineLost: 'Kelvra’s engine on this machine stopped answering. This page is read-only until it is back.',
  createReason: 'created in the Kelvra app',
  search: 'Search your notes',
  write: 'Write a note',
  reload: 'Reload',
  allNotes: '← All notes',
  vaultRoot: 'Vault root',
  readingNote: 'Reading it on your machine…',
  emptyNote: 'This note is empty.',
  readingTitle: 'Reading your vault…',
  readingBody: 'The request is sealed on this device and opened on yours.',
  noteTextSuffix: ', note text',
  note: 'note',
  notes: 'notes',
  showingFirst: 'showing the first',
  code: 'Code',
});

export const SETTINGS_WORDS = Object.freeze({
  holds: 'What this device holds',
  connect: 'Connect another device',
  signOut: 'Sign out',
});

// The account pane's own words around the shared account and keys models.
export const ACCOUNT_WORDS = Object.freeze({
  back: 'Back to Settings',
  open: 'Account and AI keys',
  connected: 'Connected',
  notConnected: 'Not connected',
  keyRemoveFailed: 'That key could not be deleted.',
});
