import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  esc,
  crashNotice,
  runGuarded,
  createToaster,
  copyButton,
  cmdBlock,
  copyToClipboard,
  CRASH_NOTICE,
  COPY_REFUSED,
  TOAST_MS,
} from '../../web/lib/view-guard.mjs';

const escapes = [
  { name: 'null', in: null, want: '' },
  { name: 'undefined', in: undefined, want: '' },
  { name: 'a number', in: 0, want: '0' },
  { name: 'false', in: false, want: 'false' },
  { name: 'every special character', in: `<a href="x" title='y'>&amp;</a>`, want: '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;' },
  { name: 'non-ASCII stays as it is', in: 'Ünïcødé — ok', want: 'Ünïcødé — ok' },
];
for (const c of escapes) test(`esc: ${c.name}`, () => assert.equal(esc(c.in), c.want));

test('crashNotice: the fixed words, never the error', () => {
  const n = crashNotice(new Error('secret stack detail'));
  assert.equal(n.label, 'This screen did not draw');
  assert.match(n.message, /^Something in this station went wrong\. Nothing you have written is affected/);
  assert.ok(!JSON.stringify(n).includes('secret'));
  assert.ok(Object.isFrozen(CRASH_NOTICE));
});

const guarded = [
  { name: 'a draw that returns', draw: () => 'drawn', ok: true, message: null },
  { name: 'a draw that throws an error', draw: () => { throw new RangeError('bad'); }, ok: false, message: 'bad', type: RangeError },
  { name: 'a draw that throws a plain string', draw: () => { throw 'plain'; }, ok: false, message: 'plain', type: Error },
  { name: 'a draw that throws undefined', draw: () => { throw undefined; }, ok: false, message: 'undefined', type: Error },
];
for (const c of guarded) {
  test(`runGuarded: ${c.name}`, () => {
    const crashes = [];
    const v = runGuarded(c.draw, { onCrash: (notice, thrown) => crashes.push({ notice, thrown }) });
    assert.equal(v.ok, c.ok);
    if (c.ok) {
      assert.equal(v.error, null);
      assert.deepEqual(crashes, []);
      return;
    }
    assert.ok(v.error instanceof c.type);
    assert.equal(v.error.message, c.message);
    assert.equal(crashes.length, 1);
    assert.equal(crashes[0].notice, CRASH_NOTICE);
  });
}

test('runGuarded: the fallback gets the value exactly as thrown', () => {
  let got;
  runGuarded(() => { throw 'plain'; }, { onCrash: (_n, thrown) => { got = thrown; } });
  assert.equal(got, 'plain');
});

const fallbacks = [
  { name: 'throws', onCrash: () => { throw new Error('fallback'); } },
  { name: 'rejects', onCrash: async () => { throw new Error('fallback'); } },
  { name: 'is not a function', onCrash: 'x' },
  { name: 'is absent', onCrash: undefined },
];
for (const c of fallbacks) {
  test(`runGuarded: a fallback that ${c.name} still gives the not-ok verdict`, async () => {
    const escaped = [];
    const onUnhandled = (r) => escaped.push(r);
    process.on('unhandledRejection', onUnhandled);
    try {
      const v = runGuarded(() => { throw new Error('draw'); }, { onCrash: c.onCrash });
      assert.equal(v.ok, false);
      assert.equal(v.error.message, 'draw');
      await new Promise((resolve) => setTimeout(resolve, 20));
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    assert.deepEqual(escaped, []);
  });
}

test('runGuarded without options', () => {
  assert.equal(runGuarded(() => { throw new Error('x'); }).ok, false);
});

// A clock that moves only when told to.
function fakeClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => {
      timers.set(nextId, { fn, at: now + ms });
      return nextId++;
    },
    clearTimer: (id) => timers.delete(id),
    advance(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now) {
          timers.delete(id);
          t.fn();
        }
      }
    },
    pending: () => timers.size,
  };
}

function fakeToastElement() {
  const classes = new Set();
  const attrs = {};
  return {
    textContent: '',
    classList: { toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)), has: (n) => classes.has(n) },
    setAttribute: (k, v) => { attrs[k] = v; },
    attrs,
    bad: () => classes.has('bad'),
  };
}

// Each step: advance the clock, then maybe toast, then check what the line shows.
const toastScripts = [
  {
    name: 'a good toast hides after 3200 ms',
    steps: [
      { toast: ['Saved.', false], want: { text: 'Saved.', on: 'true', bad: false } },
      { after: TOAST_MS.good - 1, want: { on: 'true' } },
      { after: 1, want: { on: 'false' } },
    ],
  },
  {
    name: 'a bad toast hides after 6500 ms',
    steps: [
      { toast: ['It failed.', true], want: { text: 'It failed.', on: 'true', bad: true } },
      { after: 6499, want: { on: 'true' } },
      { after: 1, want: { on: 'false' } },
    ],
  },
  {
    name: 'two toasts 1 s apart: the second stays its own full time',
    steps: [
      { toast: ['first', false] },
      { after: 1000, toast: ['second', false], want: { text: 'second', on: 'true' } },
      { after: 2200, want: { on: 'true' } },
      { after: 999, want: { on: 'true' } },
      { after: 1, want: { on: 'false' } },
    ],
  },
  {
    name: 'a good toast after a bad one loses the bad colour and hides after 3200 ms',
    steps: [
      { toast: ['bad news', true], want: { bad: true } },
      { after: 500, toast: ['good news', false], want: { text: 'good news', bad: false, on: 'true' } },
      { after: 3199, want: { on: 'true' } },
      { after: 1, want: { on: 'false' } },
    ],
  },
  {
    name: 'bad means exactly true',
    steps: [{ toast: ['x', 'yes'], want: { bad: false } }],
  },
];

for (const c of toastScripts) {
  test(`toast: ${c.name}`, () => {
    const clock = fakeClock();
    const el = fakeToastElement();
    const toast = createToaster({ element: el, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
    for (const [i, s] of c.steps.entries()) {
      if (s.after) clock.advance(s.after);
      if (s.toast) toast(...s.toast);
      assert.ok(clock.pending() <= 1, 'one timer at most');
      if (!s.want) continue;
      if ('text' in s.want) assert.equal(el.textContent, s.want.text, `step ${i} text`);
      if ('on' in s.want) assert.equal(el.attrs['data-on'], s.want.on, `step ${i} data-on`);
      if ('bad' in s.want) assert.equal(el.bad(), s.want.bad, `step ${i} bad`);
    }
  });
}

test('toast: without the element nothing happens and nothing is timed', () => {
  const clock = fakeClock();
  const toast = createToaster({ element: null, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
  assert.doesNotThrow(() => toast('x', true));
  assert.equal(clock.pending(), 0);
});

const markup = [
  {
    name: 'copyButton with the default label',
    got: () => copyButton('kelvra hub pair'),
    want: '<button type="button" class="copybtn tap" data-copy-cmd="kelvra hub pair">Copy</button>',
  },
  {
    name: 'copyButton escapes the command and the label',
    got: () => copyButton(`a" onclick="x()`, '<b>'),
    want: '<button type="button" class="copybtn tap" data-copy-cmd="a&quot; onclick=&quot;x()">&lt;b&gt;</button>',
  },
  {
    name: 'cmdBlock escapes the command in both places',
    got: () => cmdBlock(`kelvra run daily-note "file what I wrote today" <&>`),
    want:
      '<div class="cmdrow"><pre class="cmd"><code>kelvra run daily-note &quot;file what I wrote today&quot; &lt;&amp;&gt;</code></pre>' +
      '<button type="button" class="copybtn tap" data-copy-cmd="kelvra run daily-note &quot;file what I wrote today&quot; &lt;&amp;&gt;">Copy</button></div>',
  },
];
for (const c of markup) test(c.name, () => assert.equal(c.got(), c.want));

const clipboards = [
  { name: 'a clipboard that takes the text', clipboard: { writeText: async () => {} }, want: ['Copied it.', false], copied: 'kelvra log' },
  { name: 'no clipboard interface', clipboard: undefined, want: [COPY_REFUSED, true] },
  { name: 'a clipboard without writeText', clipboard: {}, want: [COPY_REFUSED, true] },
  { name: 'a clipboard that refuses', clipboard: { writeText: async () => { throw new Error('NotAllowedError'); } }, want: [COPY_REFUSED, true] },
  { name: 'a clipboard that throws at once', clipboard: { writeText: () => { throw new Error('denied'); } }, want: [COPY_REFUSED, true] },
];
for (const c of clipboards) {
  test(`copyToClipboard: ${c.name}`, async () => {
    const toasts = [];
    const written = [];
    const clipboard = c.clipboard?.writeText
      ? { writeText: (t) => { written.push(t); return c.clipboard.writeText(t); } }
      : c.clipboard;
    await copyToClipboard('kelvra log', 'Copied it.', { clipboard, toast: (...args) => toasts.push(args) });
    assert.deepEqual(toasts, [c.want]);
    if (c.copied) assert.deepEqual(written, [c.copied]);
  });
}

test('toast: dismiss hides the standing toast at once and leaves no timer; with none standing it does nothing', () => {
  const cases = [
    { name: 'a good toast standing', before: ['Saved', false], on: 'false' },
    { name: 'a bad toast standing', before: ['No', true], on: 'false' },
    { name: 'nothing shown yet', before: null, on: undefined },
  ];
  for (const c of cases) {
    const clock = fakeClock();
    const el = fakeToastElement();
    const toast = createToaster({ element: el, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
    if (c.before) toast(...c.before);
    toast.dismiss();
    assert.equal(el.attrs['data-on'], c.on, c.name);
    assert.equal(clock.pending(), 0, c.name);
  }
  assert.doesNotThrow(() => createToaster({ element: null }).dismiss());
});
