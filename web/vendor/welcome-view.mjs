// The front door as values: which step is on screen and everything it shows,
// the model choices (the one that needs no key first) and the checks on what a
// person pastes. No document, no requests, no storage: the caller draws it.

import { WELCOME } from './strings.mjs';

export const STEP = Object.freeze({
  DOORS: 'doors',
  ACCOUNT: 'account',
  MODELS: 'models',
  KEY: 'key',
  WORKING: 'working',
});

export const DOOR_IDS = Object.freeze(WELCOME.doors.map((door) => door.id));
const ACCOUNT_DOOR = WELCOME.doors[0];
const OWN_MODEL_DOOR = WELCOME.doors[1];

const STORED_IN_KEYCHAIN = "A key you already have, or a new one. Kelvra stores it in this computer's keychain.";

// The keyed entries are the providers the engine's `kelvra connect` knows.
export const MODEL_CHOICES = Object.freeze([
  { ...WELCOME.localFirst, needsKey: false, keyUrl: '' },
  {
    id: 'anthropic',
    label: 'Anthropic (Claude)',
    detail: STORED_IN_KEYCHAIN,
    needsKey: true,
    keyUrl: 'https://console.anthropic.com/settings/keys',
    looksLike: 'a long line that starts with sk-ant-',
  },
  {
    id: 'openai',
    label: 'OpenAI',
    detail: STORED_IN_KEYCHAIN,
    needsKey: true,
    keyUrl: 'https://platform.openai.com/api-keys',
    looksLike: 'a long line that starts with sk-',
  },
  {
    id: 'google',
    label: 'Google (Gemini)',
    detail: STORED_IN_KEYCHAIN,
    needsKey: true,
    keyUrl: 'https://aistudio.google.com/app/apikey',
    looksLike: 'about forty letters and digits that start with AIza',
  },
  {
    id: 'openrouter',
    label: 'OpenRouter (400+ models, one key)',
    detail: "One key, most models. Kelvra stores it in this computer's keychain.",
    needsKey: true,
    keyUrl: 'https://openrouter.ai/keys',
    looksLike: 'a long line that starts with sk-or-',
  },
].map(Object.freeze));

// The key step ends in a command run where the engine keeps keys; this window never takes one.
export const KEY_STEP = Object.freeze({
  keyed: Object.freeze({
    label: 'One command, on the machine that holds your notes',
    heading: 'Kelvra keeps the key, not this window.',
    note: "Keys are stored in that machine's keychain, where no screen in Kelvra can read one back. Run this there and it is done.",
  }),
  local: Object.freeze({
    label: 'Nothing to paste',
    heading: 'Kelvra looks for it by itself.',
    note: 'Ollama and LM Studio are found automatically when they are running. Run this to see what it found.',
  }),
  connect: 'Connect to that machine',
});

export const OPEN_LOCAL_HOME = 'Open Kelvra on this machine';
export const PICK_A_MODEL = 'Pick which AI Kelvra should use.';

export const ADOPT = Object.freeze({ STORED: 'stored', REFUSED: 'refused', UNREACHABLE: 'unreachable' });
export const ADOPT_PATH = '/api/account/adopt';

export function modelChoice(id) {
  return MODEL_CHOICES.find((choice) => choice.id === id) ?? null;
}

// The command that finishes a choice on the machine with the notes.
export function keyCommand(choice) {
  return choice.needsKey ? `kelvra connect ${choice.id}` : 'kelvra detect';
}

// `local`: the desktop shell's local-home verdict, passed only once a probe gave
// one; a statement nobody looked for would be a claim.
export function welcomeModel({ step = STEP.DOORS, door = null, choice = null, error = null, busy = false, local = null, surface = 'web' } = {}) {
  const base = {
    eyebrow: WELCOME.eyebrow,
    title: WELCOME.title,
    sub: WELCOME.sub,
    step,
    busy: Boolean(busy),
    error: error ?? null,
    surface,
    machine: local?.state ? { state: local.state, line: local.headline, detail: local.detail } : null,
  };
  if (step === STEP.ACCOUNT) {
    return { ...base, title: ACCOUNT_DOOR.label, sub: ACCOUNT_DOOR.detail, field: WELCOME.accountField, back: WELCOME.back };
  }
  if (step === STEP.MODELS) {
    return { ...base, title: WELCOME.modelQuestion, sub: OWN_MODEL_DOOR.detail, choices: MODEL_CHOICES, back: WELCOME.back };
  }
  if (step === STEP.KEY) return keyStepModel(base, modelChoice(choice));
  return { ...base, step: step === STEP.WORKING ? step : STEP.DOORS, doors: WELCOME.doors, door };
}

function keyStepModel(base, choice) {
  if (!choice) return { ...base, title: WELCOME.modelQuestion, sub: OWN_MODEL_DOOR.detail, choice: null, back: WELCOME.back };
  const model = {
    ...base,
    title: choice.label,
    sub: choice.detail,
    choice,
    keep: { ...(choice.needsKey ? KEY_STEP.keyed : KEY_STEP.local), command: keyCommand(choice) },
    back: WELCOME.back,
  };
  if (!choice.needsKey) return model;
  return {
    ...model,
    field: {
      label: WELCOME.keyField.label,
      placeholder: WELCOME.keyField.placeholder,
      hint: `${WELCOME.keyField.hintPrefix} ${choice.looksLike}.`,
      where: WELCOME.keyField.where,
      whereUrl: choice.keyUrl,
    },
  };
}

// Only "there is something here": providers change their prefixes, and a valid
// key refused here is worse than one the provider refuses in its own words.
export function validateProviderKey(choiceId, raw) {
  const choice = modelChoice(choiceId);
  if (!choice) return { ok: false, error: PICK_A_MODEL };
  if (!choice.needsKey) return { ok: true, key: null };
  const key = String(raw ?? '').trim();
  return key ? { ok: true, key } : { ok: false, error: WELCOME.keyField.empty };
}

// For the engine's own interface, which alone may call the adopt route (same origin, its token).
export function adoptRequest(token) {
  return {
    path: ADOPT_PATH,
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ token: String(token ?? '').trim() }),
  };
}

// A 401, 403, 404 or 405 means the machine never got to check the key, so it
// is worth another try; only a 400 is the machine saying no.
export function adoptOutcome({ status = 0, body = null, transportError = null } = {}) {
  const said = typeof body?.error === 'string' ? body.error.trim() : '';
  const verdict = (kind, extra = {}) => ({ kind, retry: kind === ADOPT.UNREACHABLE, message: said || WELCOME.adopt[kind], ...extra });
  if (transportError || !status) return verdict(ADOPT.UNREACHABLE);
  if (status >= 200 && status < 300) {
    return verdict(ADOPT.STORED, { accountId: body?.accountId ?? null, storedIn: body?.storedIn ?? null });
  }
  if (status === 400) return verdict(ADOPT.REFUSED);
  return verdict(ADOPT.UNREACHABLE);
}
