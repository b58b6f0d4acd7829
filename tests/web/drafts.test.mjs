// The rules that carry typed text across a wholesale repaint, on a fake root: a
// list of controls that answers `querySelectorAll`, as fresh markup would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clearDrafts, draftKey, focusOf, isDraftable, rememberDraft, restoreDrafts } from '../../web/lib/drafts.mjs';

// A control as the document gives one: tag, type, id, attributes, value, and a
// selection for the types that have one.
function control({ tag = 'INPUT', type = 'text', id = '', draft = null, value = '', selectable = true, focusable = true } = {}) {
  const el = {
    tagName: tag,
    type,
    id,
    value,
    focused: false,
    getAttribute: (name) => (name === 'data-draft' ? draft : null),
    focus() {
      if (!focusable) throw new Error('cannot take focus');
      el.focused = true;
    },
  };
  if (selectable) {
    el.selectionStart = value.length;
    el.selectionEnd = value.length;
    el.setSelectionRange = (start, end) => {
      el.selectionStart = start;
      el.selectionEnd = end;
    };
  } else {
    // An e-mail input: reading or setting its selection throws.
    Object.defineProperty(el, 'selectionStart', { get() { throw new Error('no selection'); } });
    el.setSelectionRange = () => {
      throw new Error('no selection');
    };
  }
  return el;
}

const rootOf = (...controls) => ({ querySelectorAll: () => controls });

const KEYS = [
  { name: 'an id', el: control({ id: 'authEmail' }), key: 'authEmail' },
  { name: 'a data-draft over the id', el: control({ id: 'x', draft: ' key:openai ' }), key: 'key:openai' },
  { name: 'a blank data-draft falls back to the id', el: control({ id: ' authPassword ', draft: '   ' }), key: 'authPassword' },
  { name: 'neither', el: control(), key: null },
  { name: 'no element', el: null, key: null },
];
for (const c of KEYS) test(`draft key from ${c.name}`, () => assert.equal(draftKey(c.el), c.key));

const DRAFTABLE = [
  { name: 'a text input', el: control({ id: 'a' }), draftable: true },
  { name: 'a password input', el: control({ id: 'a', type: 'password' }), draftable: true },
  { name: 'a textarea', el: control({ id: 'a', tag: 'TEXTAREA', type: 'textarea' }), draftable: true },
  { name: 'a select', el: control({ id: 'a', tag: 'SELECT', type: 'select-one' }), draftable: true },
  { name: 'an element without a tag name', el: { id: 'a', value: 'x' }, draftable: true },
  ...['checkbox', 'radio', 'file', 'submit', 'button', 'reset', 'hidden', 'range'].map((type) => ({ name: `a ${type} input`, el: control({ id: 'a', type }), draftable: false })),
  { name: 'an anonymous field', el: control(), draftable: false },
  { name: 'a div', el: { tagName: 'DIV', id: 'a', value: 'x', getAttribute: () => null }, draftable: false },
  { name: 'an element without a string value', el: { tagName: 'INPUT', id: 'a', value: 3, getAttribute: () => null }, draftable: false },
];
for (const c of DRAFTABLE) {
  test(`${c.name} is ${c.draftable ? '' : 'never '}drafted`, () => {
    assert.equal(isDraftable(c.el), c.draftable);
    const store = new Map();
    assert.equal(rememberDraft(store, c.el), c.draftable ? 'a' : null);
    assert.equal(store.size, c.draftable ? 1 : 0);
  });
}

test('an emptied field is remembered as empty, not forgotten', () => {
  const store = new Map([['authEmail', 'ann@exa']]);
  assert.equal(rememberDraft(store, control({ id: 'authEmail', value: '' })), 'authEmail');
  assert.equal(store.get('authEmail'), '');
  assert.equal(rememberDraft(null, control({ id: 'authEmail' })), null);
});

test('half an e-mail address comes back focused, caret at the end, after a repaint', () => {
  const store = new Map();
  rememberDraft(store, control({ id: 'authEmail', value: 'ann@exa' }));
  const fresh = control({ id: 'authEmail' });
  const restored = restoreDrafts(rootOf(control({ id: 'other' }), fresh), store, { focusKey: 'authEmail' });
  assert.deepEqual(restored, ['authEmail']);
  assert.deepEqual([fresh.value, fresh.focused, fresh.selectionStart, fresh.selectionEnd], ['ann@exa', true, 7, 7]);
});

test('a caret in the middle of the text stays where it was', () => {
  const store = new Map([['authPassword', 'hunter2']]);
  const fresh = control({ id: 'authPassword', type: 'password' });
  restoreDrafts(rootOf(fresh), store, { focusKey: 'authPassword', caret: { start: 3, end: 5 } });
  assert.deepEqual([fresh.selectionStart, fresh.selectionEnd], [3, 5]);
  // A caret past the text (the value was shortened elsewhere) is held to its end.
  const shorter = control({ id: 'authPassword' });
  restoreDrafts(rootOf(shorter), new Map([['authPassword', 'ab']]), { focusKey: 'authPassword', caret: { start: 9, end: 9 } });
  assert.deepEqual([shorter.selectionStart, shorter.selectionEnd], [2, 2]);
});

test('focus without moving the caret when asked not to', () => {
  const fresh = control({ id: 'a' });
  restoreDrafts(rootOf(fresh), new Map([['a', 'xyz']]), { focusKey: 'a', caretToEnd: false });
  assert.deepEqual([fresh.focused, fresh.selectionStart], [true, 0]);
});

test('a control that refuses focus or selection costs nothing', () => {
  const email = control({ id: 'authEmail', type: 'email', selectable: false });
  assert.deepEqual(restoreDrafts(rootOf(email), new Map([['authEmail', 'a@b']]), { focusKey: 'authEmail' }), ['authEmail']);
  assert.equal(email.focused, true);
  assert.equal(focusOf(email).key, 'authEmail');
  const stubborn = control({ id: 'a', focusable: false });
  assert.deepEqual(restoreDrafts(rootOf(stubborn), new Map([['a', 'x']]), { focusKey: 'a' }), ['a']);
  assert.equal(stubborn.value, 'x');
});

const RESTORES = [
  {
    name: 'an empty draft never blanks a value the fresh markup filled in',
    store: [['relayBase', '']],
    controls: () => [control({ id: 'relayBase', value: 'wss://relay.example' })],
    restored: [],
    values: ['wss://relay.example'],
  },
  {
    name: 'an emptied field stays empty',
    store: [['authEmail', '']],
    controls: () => [control({ id: 'authEmail' })],
    restored: [],
    values: [''],
  },
  {
    name: 'two provider key fields keep their own values',
    store: [['key:openai', 'sk-1'], ['key:anthropic', 'sk-2']],
    controls: () => [control({ draft: 'key:anthropic', type: 'password' }), control({ draft: 'key:openai', type: 'password' })],
    restored: ['key:anthropic', 'key:openai'],
    values: ['sk-2', 'sk-1'],
  },
  {
    name: 'a restore where every value already matches restores nothing',
    store: [['a', 'same'], ['b', 'too']],
    controls: () => [control({ id: 'a', value: 'same' }), control({ id: 'b', value: 'too' })],
    restored: [],
    values: ['same', 'too'],
  },
  {
    name: 'an anonymous field is never filled, even in the place of a drafted one',
    store: [['authPassword', 'hunter2']],
    controls: () => [control(), control({ id: 'authEmail' })],
    restored: [],
    values: ['', ''],
  },
  {
    name: 'a checkbox is not handed a value',
    store: [['remember', 'on-typed']],
    controls: () => [control({ id: 'remember', type: 'checkbox', value: 'on' })],
    restored: [],
    values: ['on'],
  },
];
for (const c of RESTORES) {
  test(`restore: ${c.name}`, () => {
    const controls = c.controls();
    assert.deepEqual(restoreDrafts(rootOf(...controls), new Map(c.store)), c.restored);
    assert.deepEqual(controls.map((el) => el.value), c.values);
  });
}

test('a draft whose field is off screen waits for it to come back', () => {
  const store = new Map();
  rememberDraft(store, control({ id: 'authEmail', value: 'ann@example.com' }));
  // The reset form replaces the login form, then the login form returns.
  assert.deepEqual(restoreDrafts(rootOf(control({ id: 'resetEmail' })), store), []);
  assert.equal(store.get('authEmail'), 'ann@example.com');
  const back = control({ id: 'authEmail' });
  assert.deepEqual(restoreDrafts(rootOf(back), store), ['authEmail']);
  assert.equal(back.value, 'ann@example.com');
});

const ODD = [
  { name: 'no root', args: [null, new Map([['a', 'x']])] },
  { name: 'no store', args: [rootOf(control({ id: 'a' })), null] },
  { name: 'a root that cannot be queried', args: [{}, new Map([['a', 'x']])] },
  { name: 'a root whose query throws', args: [{ querySelectorAll: () => { throw new Error('detached'); } }, new Map([['a', 'x']])] },
];
for (const c of ODD) test(`restore with ${c.name} gives nothing`, () => assert.deepEqual(restoreDrafts(...c.args), []));

const CLEARS = [
  { name: 'everything', store: [['a', '1'], ['b', '2']], keys: undefined, removed: 2, left: [] },
  { name: 'one key', store: [['authEmail', 'x'], ['authPassword', 'y'], ['resetEmail', 'z']], keys: 'resetEmail', removed: 1, left: ['authEmail', 'authPassword'] },
  { name: 'a list of keys', store: [['authEmail', 'x'], ['authPassword', 'y'], ['resetEmail', 'z']], keys: ['authEmail', 'authPassword'], removed: 2, left: ['resetEmail'] },
  { name: 'a key never stored', store: [['a', '1']], keys: 'nope', removed: 0, left: ['a'] },
];
for (const c of CLEARS) {
  test(`clear ${c.name}`, () => {
    const store = new Map(c.store);
    assert.equal(clearDrafts(store, c.keys), c.removed);
    assert.deepEqual([...store.keys()], c.left);
  });
}

test('clear with no store removes nothing', () => assert.equal(clearDrafts(null), 0));

test('the focused control reports its key and caret; a control with no draft reports none', () => {
  const el = control({ id: 'authEmail', value: 'ann' });
  el.setSelectionRange(1, 2);
  assert.deepEqual(focusOf(el), { key: 'authEmail', start: 1, end: 2 });
  assert.equal(focusOf(control({ type: 'checkbox', id: 'c' })), null);
  assert.equal(focusOf(null), null);
});
