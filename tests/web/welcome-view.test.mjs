// The front door as values: what each step shows, the model choices in their
// order, what a pasted key must be, and the verdict on the engine's adopt answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WELCOME } from '../../web/vendor/strings.mjs';
import {
  ADOPT, DOOR_IDS, MODEL_CHOICES, STEP, adoptOutcome, adoptRequest, keyCommand, modelChoice, validateProviderKey, welcomeModel,
} from '../../web/vendor/welcome-view.mjs';
import { localHome } from '../../web/lib/local-home.mjs';

const [ACCOUNT_DOOR, OWN_DOOR] = WELCOME.doors;

test('the doors, and the model choices with the one that needs no key first', () => {
  assert.deepEqual(DOOR_IDS, ['bought', 'ownkey']);
  assert.deepEqual(MODEL_CHOICES.map((c) => [c.id, c.needsKey]), [['local', false], ['anthropic', true], ['openai', true], ['google', true], ['openrouter', true]]);
  for (const c of MODEL_CHOICES) {
    assert.ok(c.label && c.detail && c.looksLike, c.id);
    assert.equal(c.keyUrl.startsWith('https://'), c.needsKey, `${c.id}: a key page exactly when a key is needed`);
  }
  assert.equal(modelChoice('openai').label, 'OpenAI');
  assert.equal(modelChoice('nope'), null);
});

const STEPS = [
  { name: 'no step is the doors', in: {}, step: 'doors', title: WELCOME.title, sub: WELCOME.sub, has: ['doors'], lacks: ['field', 'back', 'choices'] },
  { name: 'an unknown step is the doors', in: { step: 'elsewhere' }, step: 'doors', title: WELCOME.title, has: ['doors'] },
  { name: 'the account door', in: { step: STEP.ACCOUNT }, step: 'account', title: ACCOUNT_DOOR.label, sub: ACCOUNT_DOOR.detail, has: ['field', 'back'], lacks: ['doors'] },
  { name: 'the model question', in: { step: STEP.MODELS }, step: 'models', title: WELCOME.modelQuestion, sub: OWN_DOOR.detail, has: ['choices', 'back'], lacks: ['field'] },
  { name: 'the key step of an unknown choice', in: { step: STEP.KEY, choice: 'nope' }, step: 'key', title: WELCOME.modelQuestion, sub: OWN_DOOR.detail, has: ['back'], lacks: ['field', 'keep'] },
  { name: 'the key step with nothing chosen', in: { step: STEP.KEY }, step: 'key', title: WELCOME.modelQuestion, has: ['back'], lacks: ['field', 'keep'] },
  { name: 'the local choice', in: { step: STEP.KEY, choice: 'local' }, step: 'key', title: WELCOME.localFirst.label, sub: WELCOME.localFirst.detail, has: ['keep', 'back'], lacks: ['field'], command: 'kelvra detect', heading: 'Kelvra looks for it by itself.' },
  { name: 'a keyed choice', in: { step: STEP.KEY, choice: 'openai' }, step: 'key', title: 'OpenAI', has: ['keep', 'field', 'back'], command: 'kelvra connect openai', heading: 'Kelvra keeps the key, not this window.' },
];

for (const c of STEPS) {
  test(`welcome model: ${c.name}`, () => {
    const m = welcomeModel(c.in);
    assert.equal(m.step, c.step);
    assert.equal(m.title, c.title);
    if (c.sub) assert.equal(m.sub, c.sub);
    assert.equal(m.eyebrow, WELCOME.eyebrow);
    for (const key of c.has ?? []) assert.ok(m[key], `has ${key}`);
    for (const key of c.lacks ?? []) assert.equal(m[key], undefined, `lacks ${key}`);
    if (c.command) assert.equal(m.keep.command, c.command);
    if (c.heading) assert.equal(m.keep.heading, c.heading);
    assert.equal(m.surface, 'web');
    assert.equal(m.machine, null);
  });
}

test('a keyed choice tells what the key looks like and where it is made', () => {
  const m = welcomeModel({ step: STEP.KEY, choice: 'anthropic' });
  assert.deepEqual(m.field, {
    label: 'Your key',
    placeholder: 'Paste it here',
    hint: 'It looks like a long line that starts with sk-ant-.',
    where: 'Where do I get a key?',
    whereUrl: 'https://console.anthropic.com/settings/keys',
  });
  assert.equal(keyCommand(modelChoice('openrouter')), 'kelvra connect openrouter');
});

test('busy, error and surface pass through every step', () => {
  for (const step of Object.values(STEP)) {
    const m = welcomeModel({ step, busy: 1, error: 'Nope.', surface: 'desktop' });
    assert.deepEqual([m.busy, m.error, m.surface], [true, 'Nope.', 'desktop'], step);
  }
});

test('the machine statement exists only for a local-home verdict that was handed in', () => {
  assert.equal(welcomeModel({ surface: 'desktop' }).machine, null);
  const checking = localHome({ endpoint: 'http://127.0.0.1:5', probing: true });
  assert.deepEqual(welcomeModel({ surface: 'desktop', local: checking }).machine, { state: 'checking', line: checking.headline, detail: checking.detail });
  const running = localHome({ endpoint: 'http://127.0.0.1:5', probe: { origin: 'http://127.0.0.1:5', up: true } });
  assert.equal(welcomeModel({ step: STEP.MODELS, local: running }).machine.line, 'Kelvra is running on this machine.');
});

test('a provider key: only that there is one', () => {
  const cases = [
    { choice: 'nope', raw: 'sk-1', want: { ok: false, error: 'Pick which AI Kelvra should use.' } },
    { choice: null, raw: 'sk-1', want: { ok: false, error: 'Pick which AI Kelvra should use.' } },
    { choice: 'local', raw: '', want: { ok: true, key: null } },
    { choice: 'openai', raw: '   ', want: { ok: false, error: WELCOME.keyField.empty } },
    { choice: 'openai', raw: undefined, want: { ok: false, error: WELCOME.keyField.empty } },
    { choice: 'google', raw: '  whatever-shape  ', want: { ok: true, key: 'whatever-shape' } },
  ];
  for (const c of cases) assert.deepEqual(validateProviderKey(c.choice, c.raw), c.want, `${c.choice} ${JSON.stringify(c.raw)}`);
});

test('the adopt request carries the trimmed key in its body', () => {
  const req = adoptRequest('  kv_1  ');
  assert.equal(req.path, '/api/account/adopt');
  assert.equal(req.method, 'POST');
  assert.deepEqual(JSON.parse(req.body), { token: 'kv_1' });
});

test('the adopt answer: the machine’s own sentence wins, and only a 400 is final', () => {
  const cases = [
    { in: { status: 200, body: { accountId: 'acct_1', storedIn: 'keychain' } }, kind: ADOPT.STORED, message: WELCOME.adopt.stored, retry: false, accountId: 'acct_1' },
    { in: { status: 201, body: { error: '', accountId: 'a' } }, kind: ADOPT.STORED, message: WELCOME.adopt.stored, retry: false },
    { in: { status: 400, body: { error: '  x  ' } }, kind: ADOPT.REFUSED, message: 'x', retry: false },
    { in: { status: 400, body: null }, kind: ADOPT.REFUSED, message: WELCOME.adopt.refused, retry: false },
    { in: { status: 404 }, kind: ADOPT.UNREACHABLE, message: WELCOME.adopt.unreachable, retry: true },
    { in: { status: 401, body: { error: 'missing or wrong session token' } }, kind: ADOPT.UNREACHABLE, message: 'missing or wrong session token', retry: true },
    { in: { status: 0 }, kind: ADOPT.UNREACHABLE, message: WELCOME.adopt.unreachable, retry: true },
    { in: { status: 200, transportError: new Error('reset') }, kind: ADOPT.UNREACHABLE, retry: true },
    { in: {}, kind: ADOPT.UNREACHABLE, retry: true },
  ];
  for (const c of cases) {
    const got = adoptOutcome(c.in);
    const name = JSON.stringify(c.in);
    assert.equal(got.kind, c.kind, name);
    assert.equal(got.retry, c.retry, name);
    if (c.message) assert.equal(got.message, c.message, name);
    if (c.accountId) assert.equal(got.accountId, c.accountId, name);
  }
});
