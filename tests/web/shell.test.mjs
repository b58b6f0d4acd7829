import { test } from 'node:test';
import assert from 'node:assert/strict';
import { detectShell, readParam, hasShellBridge, isAppShell, isMobileShell, APP_SHELLS, SHELL_MOBILE } from '../../web/lib/shell.mjs';

const bridge = { __KELVRA_BRIDGE__: { post() {} } };

const verdicts = [
  { name: 'desktop marker', in: { search: '?shell=desktop' }, want: ['desktop', true] },
  { name: 'ios marker', in: { search: 'shell=ios' }, want: ['ios', true] },
  { name: 'android marker', in: { search: '?shell=android' }, want: ['android', true] },
  { name: 'browser marker is honoured inside the desktop window', in: { search: '?shell=browser', globals: bridge }, want: ['browser', true] },
  { name: 'marker outranks a remembered verdict', in: { search: '?shell=desktop', persisted: 'ios' }, want: ['desktop', true] },
  { name: 'the private bridge alone', in: { search: '', globals: bridge }, want: ['desktop', true] },
  { name: 'the convenience bridge name', in: { globals: { KelvraBridge: {} } }, want: ['desktop', true] },
  { name: 'a falsy bridge is no bridge', in: { globals: { __KELVRA_BRIDGE__: 0, KelvraBridge: '' } }, want: ['browser', false] },
  { name: 'the bridge outranks a remembered verdict', in: { globals: bridge, persisted: 'android' }, want: ['desktop', true] },
  { name: 'marker in other letter case is not a marker', in: { search: '?shell=DESKTOP' }, want: ['browser', false] },
  { name: 'marker with spaces is not a marker', in: { search: '?shell=%20desktop' }, want: ['browser', false] },
  { name: 'an unknown marker is treated as absent', in: { search: '?shell=tv', persisted: 'ios' }, want: ['ios', false] },
  { name: 'a remembered ios stays ios and is not written again', in: { search: '', persisted: 'ios' }, want: ['ios', false] },
  { name: 'a remembered desktop after the query was dropped', in: { search: '?x=1', persisted: 'desktop' }, want: ['desktop', false] },
  { name: 'a remembered browser', in: { persisted: 'browser' }, want: ['browser', false] },
  { name: 'a remembered value that is not a surface is ignored', in: { persisted: 'Desktop' }, want: ['browser', false] },
  { name: 'nothing at all (storage unavailable)', in: { search: null, globals: null, persisted: null }, want: ['browser', false] },
  { name: 'no argument', in: undefined, want: ['browser', false] },
  { name: 'the query as a query-parameter object', in: { search: new URLSearchParams('shell=android') }, want: ['android', true] },
  { name: 'the query as a plain object', in: { search: { shell: 'ios' } }, want: ['ios', true] },
];

for (const c of verdicts) {
  test(`detectShell: ${c.name}`, () => {
    const v = detectShell(c.in);
    assert.deepEqual([v.shell, v.persist], c.want);
    assert.equal(typeof v.why, 'string');
    assert.ok(v.why.length > 0);
  });
}

test('detectShell never consults the user agent', () => {
  const globals = { navigator: { userAgent: 'Mozilla/5.0 (iPhone) AppleWebKit Kelvra desktop' } };
  assert.equal(detectShell({ globals }).shell, 'browser');
});

const params = [
  { name: 'a query string with a leading ?', search: '?a=1&shell=ios', want: 'ios' },
  { name: 'a query string without one', search: 'shell=ios', want: 'ios' },
  { name: 'a percent-encoded value', search: '?shell=a%20b%2Bc', want: 'a b+c' },
  { name: 'a missing parameter', search: '?a=1', want: null },
  { name: 'an empty string', search: '', want: null },
  { name: 'undefined', search: undefined, want: null },
  { name: 'an object with get', search: new URLSearchParams('shell=x'), want: 'x' },
  { name: 'an object with get that has nothing', search: { get: () => undefined }, want: null },
  { name: 'a plain object turns the value into text', search: { shell: 7 }, want: '7' },
  { name: 'a plain object: own properties only', search: Object.create({ shell: 'ios' }), want: null },
  { name: 'a plain object without the name', search: {}, want: null },
  { name: 'a number is no query', search: 42, want: null },
];
for (const c of params) test(`readParam: ${c.name}`, () => assert.equal(readParam(c.search, 'shell'), c.want));

const bridges = [
  { name: 'null', globals: null, want: false },
  { name: 'a string', globals: '__KELVRA_BRIDGE__', want: false },
  { name: 'an empty object', globals: {}, want: false },
  { name: 'the private name', globals: { __KELVRA_BRIDGE__: {} }, want: true },
  { name: 'the convenience name', globals: { KelvraBridge: true }, want: true },
];
for (const c of bridges) test(`hasShellBridge: ${c.name}`, () => assert.equal(hasShellBridge(c.globals), c.want));

test('app and mobile shells', () => {
  assert.deepEqual(['desktop', 'ios', 'android', 'browser', 'web'].map(isAppShell), [true, true, true, false, false]);
  assert.deepEqual(['desktop', 'ios', 'android', 'browser'].map(isMobileShell), [false, true, true, false]);
  assert.ok(Object.isFrozen(APP_SHELLS) && Object.isFrozen(SHELL_MOBILE));
});
