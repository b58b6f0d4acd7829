import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BUG_WORDS, SCREENSHOT_LIMIT, apiOriginFor, buildPayload, declaredPlatform, detectPlatform, failureSentence, localToken, pageAddress,
  persistedShell, refusalBeforeSending, wire,
} from '../../web/lib/bug-report.mjs';
import { SHELL_STORAGE_KEY } from '../../web/lib/shell.mjs';
import { LOCAL_MARKER_META, LOCAL_TOKEN_META } from '../../web/lib/local-engine.mjs';
import { DEFAULT_API_BASE } from '../../web/lib/pairing.mjs';

// A document holding only the meta elements named in `metas`.
function docWith(metas = {}) {
  return {
    querySelector(selector) {
      const name = /meta\[name="([^"]+)"\]/.exec(selector)?.[1];
      return name !== undefined && Object.hasOwn(metas, name) ? { getAttribute: () => metas[name] } : null;
    },
  };
}
const ENGINE_PAGE = docWith({ 'kelvra-local': '1', 'kelvra-token': 'tok_en-1' });
const PLAIN_PAGE = docWith();
const CHROME_LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';
const IPAD_AS_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148';

test('the names repeated here stay equal to the modules that own them', () => {
  assert.equal(SHELL_STORAGE_KEY, 'kelvra.shell');
  assert.deepEqual([LOCAL_MARKER_META, LOCAL_TOKEN_META], ['kelvra-local', 'kelvra-token']);
  assert.equal(apiOriginFor({ protocol: 'https:', host: 'app.kelvra.app' }, PLAIN_PAGE), `https://${DEFAULT_API_BASE}`);
  const store = { getItem: (key) => (key === SHELL_STORAGE_KEY ? 'desktop' : null) };
  assert.equal(persistedShell(store), 'desktop');
});

// In falling order of authority: the address, the persisted verdict, the
// engine's marker, and only then the user agent.
const platforms = [
  { name: 'the address says desktop', ua: CHROME_LINUX, search: '?shell=desktop', want: 'desktop' },
  { name: 'the address is trimmed and lower-cased', ua: CHROME_LINUX, search: '?shell=%20IOS%20', want: 'ios' },
  { name: 'the address outranks the persisted verdict', ua: CHROME_LINUX, search: '?shell=android', persisted: 'desktop', want: 'android' },
  { name: 'an in-page navigation dropped the marker: the persisted verdict carries it', ua: CHROME_LINUX, search: '', persisted: 'desktop', want: 'desktop' },
  { name: 'a persisted verdict is trimmed and lower-cased', ua: CHROME_LINUX, persisted: ' Android ', want: 'android' },
  { name: 'the browser marker outranks a stale persisted desktop', ua: CHROME_LINUX, search: '?shell=browser', persisted: 'desktop', want: 'web' },
  { name: 'the browser marker then lets the user agent speak', ua: IPHONE, search: '?shell=browser', persisted: 'desktop', want: 'ios' },
  { name: 'a persisted "browser" is no claim', ua: CHROME_LINUX, persisted: 'browser', want: 'web' },
  { name: 'an unknown shell name is no claim', ua: CHROME_LINUX, search: '?shell=windows', want: 'web' },
  { name: 'the engine marker means desktop', ua: CHROME_LINUX, doc: ENGINE_PAGE, want: 'desktop' },
  { name: 'the engine marker counts even under the browser marker', ua: IPHONE, search: '?shell=browser', doc: ENGINE_PAGE, want: 'desktop' },
  { name: 'a marker other than "1" is no marker', ua: CHROME_LINUX, doc: docWith({ 'kelvra-local': 'true' }), want: 'web' },
  { name: 'an iPhone', ua: IPHONE, want: 'ios' },
  { name: 'an iPad presenting a desktop user agent with several touch points', ua: IPAD_AS_MAC, touchPoints: 5, want: 'ios' },
  { name: 'a Mac with one touch point', ua: IPAD_AS_MAC, touchPoints: 1, want: 'web' },
  { name: 'a desktop browser', ua: CHROME_LINUX, want: 'web' },
  { name: 'no user agent at all', ua: undefined, want: 'web' },
];
for (const c of platforms) {
  test(`detectPlatform: ${c.name}`, () => {
    const facts = { search: c.search ?? '', persisted: c.persisted ?? null, doc: c.doc ?? PLAIN_PAGE, touchPoints: c.touchPoints ?? 0 };
    assert.equal(detectPlatform(c.ua, facts), c.want);
  });
}

test('declaredPlatform: nothing stated is null, never "browser"', () => {
  assert.equal(declaredPlatform({ search: '?shell=browser', persisted: null, doc: PLAIN_PAGE }), null);
  assert.equal(declaredPlatform({}), null);
});

const stores = [
  { name: 'no store', store: null, want: null },
  { name: 'a store that refuses', store: { getItem() { throw new Error('SecurityError'); } }, want: null },
  { name: 'an empty store', store: { getItem: () => null }, want: null },
];
for (const c of stores) test(`persistedShell: ${c.name}`, () => assert.equal(persistedShell(c.store), c.want));

const origins = [
  { name: 'the hosted API itself posts to its own origin', location: { protocol: 'https:', host: 'api.kelvra.app' }, doc: PLAIN_PAGE, want: 'https://api.kelvra.app' },
  { name: 'the engine page posts to its own origin', location: { protocol: 'http:', host: '127.0.0.1:41234' }, doc: ENGINE_PAGE, want: 'http://127.0.0.1:41234' },
  { name: 'the hosted web client posts to the API', location: { protocol: 'https:', host: 'app.kelvra.app' }, doc: PLAIN_PAGE, want: 'https://api.kelvra.app' },
  { name: 'the stored desktop client posts to the API', location: { protocol: 'kelvra:', host: 'app' }, doc: PLAIN_PAGE, want: 'https://api.kelvra.app' },
  { name: 'a file opened from disk, even with the marker, posts to the API', location: { protocol: 'file:', host: '' }, doc: ENGINE_PAGE, want: 'https://api.kelvra.app' },
  { name: 'a loopback page without the marker posts to the API', location: { protocol: 'http:', host: '127.0.0.1:41234' }, doc: PLAIN_PAGE, want: 'https://api.kelvra.app' },
];
for (const c of origins) test(`apiOriginFor: ${c.name}`, () => assert.equal(apiOriginFor(c.location, c.doc), c.want));

const tokens = [
  { name: 'the engine\'s token', doc: ENGINE_PAGE, want: 'tok_en-1' },
  { name: 'trimmed', doc: docWith({ 'kelvra-local': '1', 'kelvra-token': '  abc123  ' }), want: 'abc123' },
  { name: 'a token with other characters is none', doc: docWith({ 'kelvra-local': '1', 'kelvra-token': 'abc\r\nX-Other: 1' }), want: null },
  { name: 'an empty token is none', doc: docWith({ 'kelvra-local': '1', 'kelvra-token': '' }), want: null },
  { name: 'a token without the marker is none', doc: docWith({ 'kelvra-token': 'abc' }), want: null },
];
for (const c of tokens) test(`localToken: ${c.name}`, () => assert.equal(localToken(c.doc), c.want));

const addresses = [
  { name: 'the engine page drops its session token and keeps the rest', url: 'http://127.0.0.1:4000/?shell=desktop&local=1&t=SECRET', want: 'http://127.0.0.1:4000/?shell=desktop&local=1' },
  { name: 'a verification link is dropped', url: 'https://app.kelvra.app/?verify=ONEUSE', want: 'https://app.kelvra.app/' },
  { name: 'a reset link is dropped, the path kept', url: 'https://app.kelvra.app/settings?reset=ONEUSE&x=1#top', want: 'https://app.kelvra.app/settings?x=1#top' },
  { name: 'an address with no query is sent as it stands', url: 'kelvra://app/index.html', want: 'kelvra://app/index.html' },
  { name: 'an unparsable address loses its query', url: 'not a url?t=SECRET', want: 'not a url' },
];
for (const c of addresses) test(`pageAddress: ${c.name}`, () => assert.equal(pageAddress(c.url), c.want));

const png = (size) => new File([new Uint8Array(size)], 'shot.png', { type: 'image/png' });
const BASE = { rating: '4', summary: '  The list froze.  ', url: 'http://127.0.0.1:4000/?t=SECRET', userAgent: CHROME_LINUX, platform: 'desktop' };
const payloads = [
  { name: 'the fields without contact or screenshot', in: BASE, keys: ['platform', 'rating', 'summary', 'meta'], values: { platform: 'desktop', rating: '4', summary: 'The list froze.' } },
  { name: 'a blank reply address sends no contact', in: { ...BASE, contact: '   ' }, keys: ['platform', 'rating', 'summary', 'meta'] },
  { name: 'a reply address is trimmed', in: { ...BASE, contact: ' me@example.org ' }, keys: ['platform', 'rating', 'summary', 'contact', 'meta'], values: { contact: 'me@example.org' } },
  { name: 'an empty file sends no screenshot', in: { ...BASE, screenshot: png(0) }, keys: ['platform', 'rating', 'summary', 'meta'] },
  { name: 'a chosen file is sent', in: { ...BASE, screenshot: png(10) }, keys: ['platform', 'rating', 'summary', 'meta', 'screenshot'] },
  { name: 'no rating sends 3', in: { ...BASE, rating: '' }, keys: ['platform', 'rating', 'summary', 'meta'], values: { rating: '3' } },
  { name: 'without a platform the user agent alone decides', in: { ...BASE, platform: undefined, userAgent: IPHONE }, keys: ['platform', 'rating', 'summary', 'meta'], values: { platform: 'ios' } },
];
for (const c of payloads) {
  test(`buildPayload: ${c.name}`, () => {
    const body = buildPayload(c.in);
    assert.deepEqual([...body.keys()], c.keys);
    for (const [key, value] of Object.entries(c.values ?? {})) assert.equal(body.get(key), value, key);
    const meta = JSON.parse(body.get('meta'));
    assert.deepEqual(meta, { url: 'http://127.0.0.1:4000/', userAgent: c.in.userAgent });
  });
}

const refusals = [
  { name: 'an empty description', in: { summary: '' }, want: BUG_WORDS.empty },
  { name: 'a description of only spaces', in: { summary: ' \n\t ' }, want: BUG_WORDS.empty },
  { name: 'a screenshot of exactly 2 MiB', in: { summary: 'x', screenshot: { size: SCREENSHOT_LIMIT } }, want: null },
  { name: 'a screenshot one byte over', in: { summary: 'x', screenshot: { size: 2_097_153 } }, want: BUG_WORDS.tooLarge },
  { name: 'no screenshot', in: { summary: 'x', screenshot: null }, want: null },
];
for (const c of refusals) test(`refusalBeforeSending: ${c.name}`, () => assert.equal(refusalBeforeSending(c.in), c.want));

const failures = [
  { name: '429 without a body', status: 429, body: null, want: 'That is a lot of reports in a short window. Try again in a few minutes.' },
  { name: '429 with the service\'s sentence', status: 429, body: { error: 'Slow down, please.' }, want: 'Slow down, please.' },
  { name: '500 without a body', status: 500, body: null, want: 'That did not send. Try again, or email support@kelvra.app.' },
  { name: '400 with the service\'s sentence', status: 400, body: { error: '"contact" must be an email address, or left out.' }, want: '"contact" must be an email address, or left out.' },
  { name: '502 with an error that is not text', status: 502, body: { error: { code: 1 } }, want: BUG_WORDS.failed },
];
for (const c of failures) test(`failureSentence: ${c.name}`, () => assert.equal(failureSentence(c.status, c.body), c.want));

test('wire: a page without the markup is not an error', () => {
  assert.equal(wire({ getElementById: () => null }, {}), null);
});
