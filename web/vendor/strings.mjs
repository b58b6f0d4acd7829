// Every word the shell says, written once. Shared whole with the engine's own
// interface, so the two surfaces cannot drift apart word by word. Data plus a
// few pure lookups: no document, no state.

export const STRINGS_VERSION = 1;

export const SHELL_STATIONS = deepFreeze([
  {
    id: 'home',
    label: 'Home',
    title: 'Home',
    eyebrow: 'Your notes, and Kelvra',
    blank: 'Write your first note. Kelvra remembers it and can act on it.',
  },
  {
    id: 'team',
    label: 'Team',
    title: 'Team',
    eyebrow: 'The teammates you can give work to',
    blank: 'No teammates yet. Add a skill and Kelvra can start taking work.',
  },
  {
    id: 'automations',
    label: 'Automations',
    title: 'Automations',
    eyebrow: 'What Kelvra can do on its own',
    blank: 'Nothing runs on its own yet. Add a skill or set a schedule, and it appears here.',
  },
  {
    id: 'activity',
    label: 'Activity',
    title: 'Activity',
    eyebrow: 'What ran, what is running, what needs you',
    blank: 'Nothing has run yet. When Kelvra does something, it lands here first.',
  },
  {
    id: 'settings',
    label: 'Settings',
    title: 'Settings',
    eyebrow: 'Your account, your models, your notes, your limits',
    blank: 'Nothing to change yet.',
  },
]);

// The engine's own interface shows these after the five; only it numbers them.
export const POWER_STATIONS = deepFreeze([
  { id: 'ledger', n: '01', label: 'Ledger', title: 'The ledger', eyebrow: 'Everything Kelvra changed', count: 'changes' },
  { id: 'notes', n: '02', label: 'Notes', title: 'Your notes', eyebrow: 'The vault, as files on your disk', count: 'notes' },
  { id: 'memory', n: '03', label: 'Memory', title: 'Memory', eyebrow: 'What Kelvra believes about you', count: 'memories' },
  { id: 'projects', n: '04', label: 'Projects', title: 'Projects', eyebrow: 'Which vault is in play', count: 'projects' },
  { id: 'models', n: '05', label: 'Models', title: 'Models', eyebrow: 'What Kelvra can think with', count: null },
  { id: 'skills', n: '06', label: 'Skills', title: 'Skills', eyebrow: 'What Kelvra knows how to do', count: 'skills' },
  { id: 'governance', n: '07', label: 'Governance', title: 'Governance', eyebrow: 'How Kelvra stops itself', count: null },
  { id: 'dispatch', n: '08', label: 'Dispatch', title: 'Dispatch', eyebrow: 'What is queued, and where', count: null },
  { id: 'browser', n: '09', label: 'Browser', title: 'Browser', eyebrow: 'What Kelvra is looking at', count: null },
]);

export const SHELL_NAV_ORDER = Object.freeze(SHELL_STATIONS.map((s) => s.id));
export const SHELL_NAV_LABELS = Object.freeze(SHELL_STATIONS.map((s) => s.label));

export function station(id) {
  return SHELL_STATIONS.find((s) => s.id === id) ?? POWER_STATIONS.find((s) => s.id === id) ?? null;
}

export const WELCOME = deepFreeze({
  eyebrow: 'Kelvra',
  title: 'Two ways to start.',
  sub: 'Kelvra keeps your notes as plain files and can act on them. Pick the one that is true for you. You can change it later in Settings.',
  doors: [
    {
      id: 'bought',
      label: 'I already bought Kelvra',
      detail: 'Use the account you paid for. Kelvra does the thinking and bills it to that account.',
      cta: 'Use my account',
    },
    {
      id: 'ownkey',
      label: 'Use my own AI key',
      detail: 'Free from us. You bring a model, either one running on this computer or a key you already have.',
      cta: 'Choose a model',
    },
  ],
  accountField: {
    label: 'Your Kelvra key',
    placeholder: 'Paste it here',
    empty: 'Paste your Kelvra key to continue.',
    working: 'Checking that key.',
  },
  keyField: {
    label: 'Your key',
    placeholder: 'Paste it here',
    hintPrefix: 'It looks like',
    empty: 'Paste the key, or pick a model running on this computer instead.',
    where: 'Where do I get a key?',
  },
  adopt: {
    working: 'Checking that key.',
    stored: 'That key is in. Kelvra bills the thinking to your account.',
    refused: 'That key was not recognised. Check you copied all of it.',
    unreachable: 'Kelvra could not be reached to check that key. Nothing was saved, so try again in a moment.',
  },
  modelQuestion: 'Which AI should Kelvra use?',
  // The choice that needs no key comes first, so a stranger with no key still reaches a working product.
  localFirst: {
    id: 'local',
    label: 'A model already running on this computer',
    detail: 'Free, private, nothing leaves the machine. Kelvra looks for Ollama or LM Studio.',
    looksLike: 'no key needed',
  },
  back: 'Back',
  onThisMachine: 'On this machine',
});

// Which empty state shows depends on what this client can do, not on which surface it is.
export const VAULT = deepFreeze({
  emptyWritable: {
    title: 'There are no notes here yet.',
    body: SHELL_STATIONS[0].blank,
    action: null,
  },
  emptyReadOnly: {
    title: 'Nothing to show yet.',
    body: 'Your notes live on your machine. Connect this browser to it to write, or use the desktop app.',
    action: 'Connect this browser',
  },
  searchMiss: {
    title: 'Nothing matches that.',
    bodyPrefix: 'Nothing in your notes matches',
    hint: 'Try a single distinctive word.',
  },
  compose: {
    label: 'Name this note',
    placeholder: 'inbox/today',
    hint: 'A name, or a folder and a name. Kelvra adds .md for you.',
    create: 'Create',
    cancel: 'Cancel',
    empty: 'Give the note a name first.',
    unsafe: 'A name cannot start with a slash or step outside your notes with "..".',
  },
  editor: {
    open: 'Edit',
    save: 'Save',
    saving: 'Saving…',
    cancel: 'Cancel',
    hint: 'Every save is written to your own machine and kept in the record, so you can undo it.',
    dirty: 'Unsaved changes',
    discard: 'Discard the changes you made to this note?',
    saved: 'Saved. It is in the record, and you can undo it.',
    staleTitle: 'This note changed while you were writing',
    staleBody:
      'Something else wrote to it after you opened it, so nothing was saved. Keep yours and the other version is still in the record, undoable. Load theirs and the writing you have here goes.',
    keepMine: 'Keep mine',
    loadTheirs: 'Load theirs',
    goneTitle: 'This note is no longer on your machine',
    goneBody: 'It was removed after you opened it, so nothing was saved. Writing it again puts back exactly what you have here.',
    writeAgain: 'Write it again',
  },
});

// Money first, what people change next, Help and About near the end, Sign out last.
// A row names the command-line verb behind it, or says in `why` what it is instead.
export const SETTINGS = deepFreeze([
  section('account', 'Account and billing', [
    row('meter', 'This month', 'billing', 'What has been spent, and what is left. The same two pools the machine reports.'),
  ]),
  section('models', 'AI models and keys', [
    row('connected', 'Connected', 'models', 'Every model Kelvra can reach right now, on this machine and through your keys.'),
    row('addkey', 'Add a key', 'connect', "Keys are stored in this computer's keychain. No screen in Kelvra can read one back."),
    row('local', 'Look for local models', 'detect', 'Ollama and LM Studio are found automatically when they are running.'),
  ]),
  section('notes', 'Your notes', [
    row('where', 'Where they live', 'vault', 'An ordinary folder of Markdown files. Open it in Finder, in Obsidian, in anything.'),
    row('import', 'Bring notes in', 'import', 'From Obsidian, from ChatGPT, from a folder you already have.'),
    row('search', 'Search', 'search', 'Every note, by title, heading and body text.'),
  ]),
  section('appearance', 'Appearance', [
    plainRow('theme', 'Light or dark', "Kelvra follows this computer's setting. There is nothing to choose here, and nothing to get wrong."),
  ]),
  section('spending', 'Spending', [
    row('cap', 'Spending cap', 'spendcap', 'A hard ceiling. Kelvra refuses work that would cross it rather than warning you afterwards.'),
    row('pause', 'Pause all automation', 'halt', 'Nothing new starts until you turn it back on. Work already running finishes, it is not killed.'),
    row('resume', 'Start again', 'resume', 'Lifts the pause. Schedules pick up from the next run, not from the ones they missed.'),
  ]),
  section('devices', 'Devices', [
    row('connect', 'Connect another device', 'hub', 'Put Kelvra in a browser on your phone, reading from this machine. Nothing is copied there.'),
    plainRow('forget', 'Forget this device', 'Clears what this device holds. Done here, not in the terminal.'),
  ]),
  section('notifications', 'Notifications', [
    row('channels', 'Where Kelvra reaches you', 'channel', 'Get told when something finishes or needs your answer, without keeping this open.'),
  ]),
  section('privacy', 'Privacy and data', [
    row('log', 'Everything Kelvra changed', 'log', 'Every write, with who did it and why, and an undo next to each one.'),
    row('approvals', 'What needs your answer', 'approvals', 'Kelvra stops and asks before anything it is not allowed to decide alone.'),
  ]),
  section('help', 'Help', [
    plainRow('tour', 'Show me around again', 'Restarts the walkthrough from the beginning. It is skippable at every step.'),
    row('commands', 'Everything Kelvra can do', 'help', 'The full list, in plain English.'),
  ]),
  section('about', 'About', [plainRow('version', 'Version', 'Which build this is. Quote it if you report a problem.')]),
  section('signout', 'Sign out', [plainRow('signout', 'Sign out', 'Kelvra forgets this device. Your notes stay exactly where they are.')]),
]);

export const SETTINGS_ORDER = Object.freeze(SETTINGS.map((s) => s.id));

export function settingsSection(id) {
  return SETTINGS.find((s) => s.id === id) ?? null;
}

export function settingsVerbs() {
  const verbs = SETTINGS.flatMap((s) => s.rows.map((r) => r.verb)).filter((v) => v !== null);
  return [...new Set(verbs)];
}

// Above the command a settings row shows when it cannot act on this surface.
export const LOCAL_NEXT_STEP = 'Run this on the machine Kelvra runs on';

// Every step names the station it stands on, so the walkthrough and the furrow
// report the same position.
export const TOUR = deepFreeze({
  openLabel: 'Show me around',
  skipStep: 'Skip this',
  skipAll: 'Skip the whole tour',
  next: 'Next',
  done: 'Done',
  resumeFromHelp: 'You can start it again any time from Settings, under Help.',
  finished: {
    title: 'That is the whole product.',
    body: 'You wrote a note, Kelvra acted on it, and the change is on the record with an undo next to it. Everything else is more of that.',
  },
  steps: [
    step('write', 'home', 'Write one note.', 'Anything. A name you keep forgetting, what you did today. Kelvra keeps it as a plain file you own.', 'Type into the note and it saves itself.'),
    step('find', 'home', 'Now find it again.', 'Every note is a plain file with a name. Kelvra lists them all, newest first, and opens one in a click.', 'Open the note you just wrote from the list.'),
    step('automate', 'automations', 'Let it do that without you.', 'A skill is a job Kelvra can run on its own, with a contract saying exactly what it is allowed to touch.', 'Run the one that tidies your notes and see what it proposes.'),
    step('watch', 'activity', 'Everything it did is here.', 'What ran, what it changed, and what it wants your answer on. Nothing reaches your notes without landing here first.', 'Open the change it just made.'),
    step('undo', 'activity', 'And you can undo any of it.', 'The previous version is kept. Undoing is itself recorded, so the record never lies about what happened.', 'Undo the change. Then put it back.'),
    step('limits', 'settings', 'You set the limits.', 'A spending cap it refuses to cross, and one switch that pauses everything. Both are yours, not ours.', 'Look at the cap. You do not have to change it.'),
  ],
});

// A surface without writable notes gets a shorter tour: a step that cannot be
// completed is worse than no step.
export const TOUR_BROWSER = deepFreeze({
  steps: [
    step('ask', 'home', 'Ask it something.', 'Anything you would ask a good assistant. Kelvra picks the model you chose and answers here.', 'Type a question and send it.'),
    step('receipt', 'home', 'Every answer comes with its receipt.', 'What it cost, and what is left of your cap, next to the answer itself. No monthly surprise, because there is nothing to be surprised by later.', 'Look at the line under the answer you just got.'),
    step('cap', 'settings', 'You set the ceiling.', 'A hard cap Kelvra refuses to cross. It stops work that would go past it rather than telling you afterwards.', 'Look at the cap. You do not have to change it.'),
    step('reach', 'settings', 'Your notes live on your own machine.', 'Kelvra keeps them as plain files where you put them. This browser can read them once the two are connected, and writing still happens where they live.', 'Open "Connect another device" when you are at that machine.'),
  ],
});

export const ACCOUNT_ACTIONS = deepFreeze({
  sectionLabel: 'Account',
  buyDetail: 'Kelvra does the thinking and bills it to your account, metered, stopping at the cap you set.',
  keysAddLabel: 'Paste the key from that provider',
  keysAddDone: 'That key is in. Kelvra can reach that provider now.',
  keysAddFailed: 'That key was not accepted. Check you copied all of it.',
  keysRemoveDone: 'That key is gone from this computer.',
  keysWorking: 'Checking that key.',
  rateLimited: 'Too many tries. Wait a few minutes and try again.',
  signedOut: 'Signed out on this device. Your notes stay exactly where they are.',
  working: 'Working.',
});

export const HOME = deepFreeze({
  chatHero: {
    label: 'Kelvra',
    sub: 'Ask Kelvra anything. Any of the models below, billed to your account, itemized, stopping at the cap you set.',
    emptyTitle: 'Ask Kelvra anything.',
    emptyBody: 'Any model in the list, billed to your account and metered as you go. Every answer shows what it cost and what is left of your cap.',
    firstAsk: 'Ask your first question',
  },
  notesQuiet: {
    label: 'Your notes',
    line: 'Your notes stay on your own machine. Connect this browser to read them here.',
    action: 'Connect this browser',
  },
  moreLabel: 'How this works',
});

export const TEAM = deepFreeze({
  intro: 'A teammate is a named worker with a job description and a written limit on what it may touch. The limit is decided before it starts, not asked for afterwards.',
  demoLabel: 'See it for yourself',
  demoIntro: 'Three steps on this computer, and you have a teammate doing real work you can check.',
  demoArtifact: "Then open that teammate's SKILL.md in any text editor. The job description and the limits are plain text you can read, edit and keep.",
  remoteTitle: 'Your team works on your own computer.',
  remoteBody: 'Teammates run where your notes are, because that is what they work on. Connect this browser and the team appears here.',
  remoteAction: 'Connect this browser',
  demoSteps: [
    { verb: 'skills', command: 'kelvra skills', say: 'See who is on the team, and what each one is allowed to touch.' },
    { verb: 'run', command: 'kelvra run daily-note "file what I wrote today"', say: 'Give one of them a job and watch it work inside that limit.' },
    { verb: 'log', command: 'kelvra log', say: 'Read what it changed, who did it, and undo any of it.' },
  ],
});

// Shown where nothing waits: a made-up refusal could not name its own rule.
export const APPROVALS = deepFreeze({
  demoLabel: 'See it stop itself',
  demoIntro: 'Ask a teammate to do something its limit does not allow, and read the exact clause that stopped it.',
  demoArtifact: 'The refusal names its own rule, so you know which line to change if you meant it.',
  demoSteps: [
    { verb: 'skills', command: 'kelvra skills', say: 'Read what one of them is allowed to touch.' },
    { verb: 'run', command: 'kelvra run daily-note "write to somewhere it may not write"', say: 'Ask it for something outside that. It stops.' },
    { verb: 'approvals', command: 'kelvra approvals', say: 'Anything waiting on you, and the clause behind each one.' },
  ],
});

export const COMMON = deepFreeze({
  needsYou: 'Needs you',
  needsYouBlank: 'Nothing is waiting on you.',
  needsYouRule: 'Stopped by',
  needsYouRuleNone: 'No rule was recorded for this one, so nothing here can name one.',
  needsYouSilence: 'An unanswered question is a no. Nothing proceeds because you were busy.',
  running: 'Running',
  runningBlank: 'Nothing is running right now.',
  doneToday: 'Done today',
  doneTodayBlank: 'Nothing has finished today.',
  watching: 'Watching a page',
  watchingBlank: 'Kelvra is not looking at any page right now.',
  paused: 'Everything is paused.',
  readOnlyVault: 'This is a window onto the notes on your machine. Writing happens where they live.',
  vaultUnreachable: 'Your machine is not answering right now, so there is nothing true to show here.',
  fullscreenEnter: 'Full screen',
  fullscreenExit: 'Leave full screen',
  signedInOn: 'Signed in on this device',
  notSignedIn: 'Not set up yet',
});

// Routing instructions first, in the order a picker shows them.
export const AUTO_MODEL_IDS = Object.freeze(['auto', 'auto:anthropic', 'auto:openai', 'auto:google']);

// Shown only when the managed service's live list is unreadable or empty: an
// empty picker would be the product being dead.
export const MODELS_FALLBACK = Object.freeze([
  ...AUTO_MODEL_IDS,
  'claude-opus-5',
  'claude-fable-5',
  'claude-sonnet-5',
  'claude-opus-4.8',
  'claude-opus-4',
  'claude-sonnet-4',
  'claude-haiku-4.5',
  'gpt-5.6-sol',
  'gpt-5.6-terra',
  'gpt-5.6-luna',
  'gpt-5',
  'gpt-5-mini',
  'gpt-5-nano',
  'gpt-4o',
  'gpt-4o-mini',
  'gpt-4.1',
  'o3',
  'o4-mini',
  'gemini-3.6-flash',
  'gemini-3.5-flash',
  'gemini-3.5-flash-lite',
  'gemini-3.1-flash-lite',
  'gemini-3.1-pro-preview',
  'gemini-2.5-pro',
  'gemini-2.5-flash',
  'gemini-2.5-flash-lite',
]);

export const MODEL_LABELS = Object.freeze({
  auto: 'Auto (recommended)',
  'auto:anthropic': 'Auto · Anthropic only',
  'auto:openai': 'Auto · OpenAI only',
  'auto:google': 'Auto · Google only',
});

export const DEFAULT_MODEL = 'auto';

// Any other id shows as itself: what a customer reads off the menu is what they
// would type into a support message.
export function modelLabel(id) {
  return Object.hasOwn(MODEL_LABELS, id) ? MODEL_LABELS[id] : id;
}

function section(id, label, rows) {
  return { id, label, rows };
}

function row(id, label, verb, detail) {
  return { id, label, verb, detail };
}

function plainRow(id, label, why) {
  return { id, label, verb: null, why };
}

function step(id, stationId, title, body, doing) {
  return { id, station: stationId, title, body, doing };
}

function deepFreeze(value) {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}
