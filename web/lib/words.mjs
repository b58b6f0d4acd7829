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

export const LOCAL_HOME_WORDS = Object.freeze({
  title: 'Kelvra on this machine',
  eyebrow: 'Kelvra',
  sub: 'Your notes, on your own disk. This window is the front of the house; the engine is the <code>kelvra</code> command it opens onto.',
  labels: Object.freeze({ running: 'On this machine', checking: 'Looking', absent: 'Not here yet' }),
  walkthrough: 'Read the five-minute walkthrough',
  already: 'Already running <code>kelvra ui</code>?',
  fieldLabel: 'The address it printed',
  placeholder: 'Paste it here',
  hint: 'It looks like http://127.0.0.1 and a port number. Loopback only: Kelvra will not accept another machine\'s address here, however it is typed.',
  submit: 'Look for it',
  forget: 'Not that one',
  back: 'Back',
});

// What a station says while its question is out to the user's machine.
export const MACHINE_READ = Object.freeze({ title: 'Reading your machine…', body: PANE.readingBody });

// The page's heading and eyebrow are the governance station's own, in the catalogue.
export const GOV_WORDS = Object.freeze({
  sub: 'The kill switch, the storm breaker and the spawn ledger — read from your machine, over the relay. Read-only from here: halting happens where Kelvra runs.',
  signedOut: { label: 'Not signed in yet', message: 'Governance is read from the machine Kelvra runs on. Sign in or connect this browser to your machine, and its kill switch, storm breaker and spawn ledger are read here.' },
  connect: 'Connect this browser to my machine',
  managed: { label: 'No machine paired', message: 'Managed mode brokers a model call; it runs no agents on a machine of yours, so there is no kill switch or spawn ledger to report. Pair with your hub to see them.' },
  hubAwayLabel: 'Your hub is not here',
  hubAway: 'Governance is read from the machine itself — there is nothing to read while it is not on the relay, and this page will not show you a stale answer instead.',
  olderHub: 'An older hub',
  refused: 'Refused',
  tryAgain: 'Try again',
  nothingTitle: 'Nothing read yet.',
  nothingBody: 'Reload to ask your machine for its governance state.',
  reload: 'Reload',
  back: 'Back to Settings',
  switchOn: 'Kill switch',
  switchOff: 'Kill switch · not engaged',
  switchUnknown: 'Kill switch · no reading',
  switchNote: 'Halting can only be done on the machine itself — `kelvra halt` in its terminal, or the Governance station in `kelvra ui` there. This browser is a window onto the switch, not a hand on it.',
  breaker: 'Storm breaker',
  spend: 'Spend',
  spendManaged: 'Spend · Kelvra Managed',
  ledger: 'Spawn ledger',
  ledgerNote: 'Every session your machine started, with the identity it was started under. ',
  struck: 'Refusals are struck in ',
  halt: 'Halt',
  struckEnd: ' — those are spawns that did not happen.',
  noOrigin: 'an unnamed origin',
  breakerHeading: (count, max, minutes) => `${count} of ${max} in the last ${minutes} minutes`,
  gaugeName: (count, max) => `${count} spawns of ${max} allowed`,
  trippedBefore: 'The breaker ',
  tripped: 'tripped',
  trippedAfter: ' inside this window: it refused a spawn and said so. Nothing already running was touched.',
  atCeiling: 'At the ceiling. The next fresh session will be refused until this window clears.',
  roomToSpare: (max, minutes) => `Room to spare. More than ${max} fresh sessions in ${minutes} minutes is a storm, not work, and the next one would be refused — latched, not warned about.`,
  loops: (n) => ` respawn loop${n > 1 ? 's' : ''} refused in this window.`,
  anonymous: (n) => ` anonymous spawn${n > 1 ? 's' : ''} refused: a session that cannot say who it is does not run.`,
  perOrigin: (count, max) => `${count} of ${max} allowed from one origin`,
  poolLeft: (ceiling, spent) => `left of ${ceiling} · ${spent} spent`,
  poolHeld: (held) => ` · ${held} held`,
  spendHeading: (remaining, cap) => `${remaining} left of ${cap}`,
  ledgerHeading: (n) => `${n} ${n === 1 ? 'entry' : 'entries'} read, newest first`,
  from: 'from',
  at: 'at',
  skipped: (n) => `${n} ${n === 1 ? 'line' : 'lines'} in the ledger could not be read and ${n === 1 ? 'was' : 'were'} skipped. The file is still on the machine at `,
});

export const ACTIVITY_STATION = Object.freeze({
  paused: 'Paused',
  banner: 'Activity',
  reload: 'Reload',
  olderMachine: 'An older machine',
  refused: 'Refused',
  managedReason: 'Managed brokers a model call. What ran, and what is waiting, live on the machine that runs your agents.',
  live: 'live',
});

export const AUTOMATIONS_WORDS = Object.freeze({
  title: 'Automations run on your own computer.',
  body: 'An automation is something Kelvra does for you on its own — filing a note, watching a folder, drafting a reply on a schedule. They run on the computer that holds your notes, because that is where your notes are. Connect this browser to see them and add to them.',
  action: 'Connect this browser',
});

// The account pane's own words around the shared account and keys models.
export const ACCOUNT_WORDS = Object.freeze({
  back: 'Back to Settings',
  connected: 'Connected',
  notConnected: 'Not connected',
  keyRemoveFailed: 'That key could not be deleted.',
});

export const TOUR_WORDS = Object.freeze({
  cardName: 'Walkthrough',
  counter: (number, total) => `Step ${number} of ${total}`,
});
