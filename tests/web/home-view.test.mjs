import test from 'node:test';
import assert from 'node:assert/strict';
import { HERO_CHAT, HERO_NOTES, COMPOSER, homeLayout, composerGate, orderModels } from '../../web/lib/home-view.mjs';
import { COMMON, HOME } from '../../web/vendor/strings.mjs';

const notesFirst = {
  hero: HERO_NOTES,
  sub: COMMON.readOnlyVault,
  chat: null,
  notes: { collapsed: false, label: HOME.notesQuiet.label, line: '', action: null },
  moreLabel: '',
};
const chatFirst = {
  hero: HERO_CHAT,
  sub: HOME.chatHero.sub,
  chat: { label: 'Kelvra', emptyTitle: 'Ask Kelvra anything.', emptyBody: HOME.chatHero.emptyBody, firstAsk: 'Ask your first question' },
  notes: { collapsed: true, label: 'Your notes', line: HOME.notesQuiet.line, action: 'Connect this browser' },
  moreLabel: 'How this works',
};

const layoutCases = [
  { name: 'the engine served the page', args: { mode: 'local', canWrite: true }, want: notesFirst },
  { name: 'a writable page outranks a managed session', args: { mode: 'managed', canWrite: true }, want: notesFirst },
  { name: 'a managed account in a browser', args: { mode: 'managed', canWrite: false }, want: chatFirst },
  { name: 'a paired browser', args: { mode: 'relay', canWrite: false }, want: notesFirst },
  { name: 'no session', args: { mode: null, canWrite: false }, want: notesFirst },
  { name: 'nothing given', args: undefined, want: notesFirst },
];
for (const c of layoutCases) {
  test(`homeLayout: ${c.name}`, () => {
    const layout = homeLayout(c.args);
    assert.deepEqual(layout, c.want);
    assert.ok(Object.isFrozen(layout) && Object.isFrozen(layout.notes));
  });
}

const OPEN = { enabled: true, reason: 'ready', why: '', action: null };
const gateCases = [
  { name: 'no session', args: { mode: null }, want: COMPOSER.none },
  { name: 'a local session has a composer', args: { mode: 'local', canWrite: true }, want: OPEN },
  { name: 'a page the engine served', args: { mode: 'relay', canWrite: true, ready: false }, want: OPEN },
  { name: 'relay with the link ready', args: { mode: 'relay', ready: true }, want: OPEN },
  { name: 'relay with the link not ready', args: { mode: 'relay', ready: false }, want: COMPOSER.offline },
  { name: 'managed', args: { mode: 'managed' }, want: OPEN },
  { name: 'a mode this client does not know', args: { mode: 'other' }, want: COMPOSER.none },
];
for (const c of gateCases) test(`composerGate: ${c.name}`, () => assert.deepEqual(composerGate(c.args), c.want));

test('the closed gates say why and offer what changes it', () => {
  assert.deepEqual(COMPOSER.none, {
    enabled: false,
    reason: 'no-session',
    why: 'Kelvra answers from the machine your notes live on, or from your Kelvra account. This browser is attached to neither yet.',
    action: { label: 'Sign in or create an account', go: 'settings' },
  });
  assert.equal(COMPOSER.offline.reason, 'hub-offline');
  assert.equal(COMPOSER.offline.action, null);
  assert.ok(Object.isFrozen(COMPOSER) && Object.isFrozen(COMPOSER.none.action));
});

const modelCases = [
  { name: 'routing entries first in their own order', input: ['gpt-4o', 'auto:openai', 'auto'], want: ['auto', 'auto:openai', 'gpt-4o'] },
  { name: 'the rest keep their order', input: ['b', 'auto:google', 'a', 'auto:anthropic', 'c'], want: ['auto:anthropic', 'auto:google', 'b', 'a', 'c'] },
  { name: 'nothing is added', input: ['gpt-4o'], want: ['gpt-4o'] },
  { name: 'an empty list', input: [], want: [] },
  { name: 'not a list', input: null, want: [] },
];
for (const c of modelCases) test(`orderModels: ${c.name}`, () => assert.deepEqual(orderModels(c.input), c.want));

test('orderModels hands back the same list when it holds no routing entry', () => {
  const list = ['gpt-4o', 'o3'];
  assert.equal(orderModels(list), list);
});
