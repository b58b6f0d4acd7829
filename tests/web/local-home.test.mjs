// The local home's rules: which pasted addresses count as this machine, what
// the probe concludes from a real server on a free port, and the sentence each
// state shows.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import {
  INSTALL_COMMAND, PASTE_WORDS, STATE, assertLoopback, identifyKelvraPing, identifyKelvraUi, isLoopbackHost,
  localHome, normaliseEndpoint, probeUi,
} from '../../web/lib/local-home.mjs';

const refusing = (host) => `refusing "${host}" as a local address — local mode is loopback only, and this host is not this machine`;

const PASTES = [
  { name: 'a bare address and port', raw: '127.0.0.1:52413', origin: 'http://127.0.0.1:52413' },
  { name: 'the full address with a path', raw: '  http://127.0.0.1:52413/?t=1  ', origin: 'http://127.0.0.1:52413' },
  { name: 'localhost with a path', raw: 'localhost:3000/notes', origin: 'http://localhost:3000' },
  { name: 'any letter case', raw: 'HTTP://LocalHost:8080', origin: 'http://localhost:8080' },
  { name: 'https kept', raw: 'HTTPS://127.0.0.1:9443', origin: 'https://127.0.0.1:9443' },
  { name: 'the IPv6 loopback in brackets', raw: '[::1]:7000', origin: 'http://[::1]:7000' },
  { name: 'the IPv6 loopback spelled long', raw: 'http://[0:0:0:0:0:0:0:1]:7000', origin: 'http://[::1]:7000' },
  { name: 'elsewhere in 127/8', raw: '127.8.9.10:80', origin: 'http://127.8.9.10' },
  { name: 'loopback in decimal', raw: 'http://2130706433:5000', origin: 'http://127.0.0.1:5000' },
  { name: 'loopback in hex and short form', raw: 'http://0x7f.1:5000', origin: 'http://127.0.0.1:5000' },
  { name: 'user-info in front of the loopback', raw: 'http://evil.example@127.0.0.1:5000', origin: 'http://127.0.0.1:5000' },
  { name: 'empty', raw: '   ', error: PASTE_WORDS },
  { name: 'a LAN address', raw: '192.168.1.5:3000', error: refusing('192.168.1.5') },
  { name: 'a LAN address in decimal', raw: 'http://3232235781:3000', error: refusing('192.168.1.5') },
  { name: 'a LAN address in hex', raw: 'http://0xC0A80105', error: refusing('192.168.1.5') },
  { name: 'a public host', raw: 'evil.example:80', error: refusing('evil.example') },
  { name: 'loopback as user-info before another host', raw: 'http://127.0.0.1@evil.example', error: refusing('evil.example') },
  { name: 'loopback as user-info with a port', raw: 'http://127.0.0.1:5000@evil.example/', error: refusing('evil.example') },
  { name: 'loopback behind a fragment', raw: 'http://evil.example#@127.0.0.1', error: refusing('evil.example') },
  { name: 'loopback as a subdomain', raw: 'http://127.0.0.1.evil.example', error: refusing('127.0.0.1.evil.example') },
  { name: 'loopback with an encoded dot', raw: 'http://127.0.0.1%2eevil.example', error: refusing('127.0.0.1.evil.example') },
  { name: 'every address', raw: 'http://0.0.0.0:5000', error: refusing('0.0.0.0') },
  { name: 'the IPv6 unspecified address', raw: 'http://[::]:5000', error: refusing('[::]') },
  { name: 'another IPv6 machine', raw: 'http://[fe80::1]:5000', error: refusing('[fe80::1]') },
  { name: 'a mapped IPv4 LAN address', raw: 'http://[::ffff:192.168.1.5]', error: refusing('[::ffff:c0a8:105]') },
  { name: 'ftp on the loopback', raw: 'ftp://127.0.0.1', error: 'local mode speaks http(s) only, got ftp://' },
  { name: 'a file address', raw: 'file:///etc/passwd', error: 'local mode speaks http(s) only, got file://' },
  { name: 'the bare scheme', raw: 'http://', error: 'not a URL: http://' },
];

for (const c of PASTES) {
  test(`a pasted address: ${c.name}`, () => {
    const got = normaliseEndpoint(c.raw);
    assert.deepEqual(got, c.error ? { ok: false, error: c.error } : { ok: true, origin: c.origin });
  });
}

test('host names judged alone', () => {
  const cases = [
    ['127.0.0.1', true], [' LOCALHOST ', true], ['[::1]', true], ['::1', true], ['127.255.0.1', true],
    ['128.0.0.1', false], ['1127.0.0.1', false], ['127.0.0', false], ['localhost.evil.example', false], ['', false], [null, false],
  ];
  for (const [host, want] of cases) assert.equal(isLoopbackHost(host), want, String(host));
});

test('assertLoopback hands back the parsed address', () => {
  assert.equal(assertLoopback('http://127.0.0.1:9/x').origin, 'http://127.0.0.1:9');
  assert.throws(() => assertLoopback('nonsense'), { message: 'not a URL: nonsense' });
});

test('identity: only the ping answer of the local interface, or its token refusal', () => {
  const cases = [
    { fn: identifyKelvraPing, status: 200, body: { service: 'kelvra-ui' }, want: true },
    { fn: identifyKelvraPing, status: 200, body: { service: 'ollama' }, want: false },
    { fn: identifyKelvraPing, status: 500, body: { service: 'kelvra-ui' }, want: false },
    { fn: identifyKelvraPing, status: 200, body: null, want: false },
    { fn: identifyKelvraUi, status: 401, body: { error: 'missing or wrong session token' }, want: true },
    { fn: identifyKelvraUi, status: 401, body: { error: 'go away' }, want: false },
    { fn: identifyKelvraUi, status: 403, body: { error: 'missing or wrong session token' }, want: false },
  ];
  for (const c of cases) assert.equal(c.fn(c.status, c.body), c.want, `${c.fn.name} ${c.status} ${JSON.stringify(c.body)}`);
});

// One real server whose answer each case chooses by path prefix; the probe's
// requests are kept to check what they carried.
const seen = [];
let mode = 'kelvra';
const server = createServer((req, res) => {
  seen.push(req.headers);
  if (mode === 'hang') return;
  const json = (status, body) => res.writeHead(status, { 'content-type': 'application/json' }).end(body);
  if (mode === 'kelvra') json(200, JSON.stringify({ service: 'kelvra-ui', version: '1' }));
  if (mode === 'other') json(200, JSON.stringify({ service: 'something-else' }));
  if (mode === 'missing') json(404, 'not json');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
after(() => {
  server.closeAllConnections();
  server.close();
});

const PROBES = [
  { mode: 'kelvra', want: { origin, up: true } },
  { mode: 'other', want: { origin, up: false, reason: `something answered on ${origin}, but not as Kelvra (HTTP 200).` } },
  { mode: 'missing', want: { origin, up: false, reason: `something answered on ${origin}, but not as Kelvra (HTTP 404).` } },
];
for (const c of PROBES) {
  test(`probe: a server answering as ${c.mode}`, async () => {
    mode = c.mode;
    seen.length = 0;
    // Generous here: what is judged is the answer, and the clock has its own case below.
    assert.deepEqual(await probeUi(`${origin}/some/path`, { timeoutMs: 10_000 }), c.want);
    assert.equal(seen.length, 1);
    assert.equal(seen[0]['x-kelvra-token'], undefined, 'the probe carries no token');
    assert.equal(seen[0].accept, 'application/json');
  });
}

test('probe: a server that never answers is given up on at the timeout', async () => {
  mode = 'hang';
  const got = await probeUi(origin, { timeoutMs: 50 });
  assert.equal(got.up, false);
  assert.ok(got.reason.startsWith(`nothing answered on ${origin}: `), got.reason);
});

test('probe: a closed port reads as nothing answering', async () => {
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const port = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  const got = await probeUi(`http://127.0.0.1:${port}`, { timeoutMs: 10_000 });
  assert.equal(got.up, false);
  assert.match(got.reason, new RegExp(`^nothing answered on http://127\\.0\\.0\\.1:${port}: `));
});

test('probe: another machine is refused before any request', async () => {
  let asked = false;
  await assert.rejects(probeUi('http://127.0.0.1@evil.example', { fetchImpl: () => { asked = true; } }), { message: refusing('evil.example') });
  assert.equal(asked, false);
});

test('the local home says one true thing per state', () => {
  const at = 'http://127.0.0.1:5000';
  const cases = [
    { name: 'nothing known', in: {}, state: STATE.ABSENT, headline: 'Kelvra runs on this machine, not in this window.', endpoint: null, install: true },
    { name: 'checking', in: { endpoint: at, probing: true }, state: STATE.CHECKING, headline: 'Looking for Kelvra on this machine…', endpoint: at, detail: `Asking ${at} whether it is Kelvra.` },
    { name: 'running', in: { endpoint: at, probe: { origin: at, up: true } }, state: STATE.RUNNING, headline: 'Kelvra is running on this machine.', endpoint: at, open: at },
    {
      name: 'not answering, with the reason',
      in: { endpoint: at, probe: { origin: at, up: false, reason: 'nothing answered on x: refused' } },
      state: STATE.ABSENT,
      headline: 'Kelvra is not answering on this machine.',
      endpoint: at,
      install: true,
      detail: 'nothing answered on x: refused Start it with `kelvra ui` in a terminal, then paste the address it prints.',
    },
    { name: 'known but never probed', in: { endpoint: at }, state: STATE.ABSENT, headline: 'Kelvra is not answering on this machine.', endpoint: at, install: true, detail: `${at} was not reachable. Start it` },
  ];
  for (const c of cases) {
    const got = localHome(c.in);
    assert.equal(got.state, c.state, c.name);
    assert.equal(got.headline, c.headline, c.name);
    assert.equal(got.endpoint, c.endpoint, c.name);
    assert.equal(got.install?.command ?? null, c.install ? INSTALL_COMMAND : null, c.name);
    assert.equal(got.open?.href ?? null, c.open ?? null, c.name);
    assert.equal(got.open?.cta ?? null, c.open ? 'Open the local surface' : null, c.name);
    if (c.detail) assert.ok(got.detail.startsWith(c.detail), `${c.name}: ${got.detail}`);
    assert.equal(got.pair.action, 'pair', c.name);
  }
});
