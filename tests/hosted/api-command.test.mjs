// The stand-in's command line: serving with its address on a line of its
// own, the account and cap commands against a running server on the same
// state folder, refusals, and stopping on Ctrl-C, SIGTERM and stdin's end.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { WebSocket } from 'ws';
import { after, before, test } from 'node:test';
import { api, makeStateDir, removeDir, runHosted, startHostedProcess } from '../support/hosted.mjs';

let dir;
let server;
before(async () => {
  dir = makeStateDir();
  server = await startHostedProcess(['--port', '0', '--state', dir]);
});
after(async () => {
  await server?.stop();
  removeDir(dir);
});

const lineOf = (stdout, name) => new RegExp(`^${name}=(.+)$`, 'm').exec(stdout)?.[1];
const hi = { model: 'auto', messages: [{ role: 'user', content: 'hi' }] };

test('an account made by the command is usable at once by the running server', async () => {
  const made = await runHosted(['account', '--state', dir, '--email', 'cli@example.com', '--cap-cents', '3']);
  assert.equal(made.code, 0, made.stderr);
  const id = lineOf(made.stdout, 'KELVRA_ACCOUNT_ID');
  const token = lineOf(made.stdout, 'KELVRA_ACCOUNT_TOKEN');
  const password = lineOf(made.stdout, 'KELVRA_ACCOUNT_PASSWORD');
  assert.match(id, /^acct_[0-9a-f]{16}$/);
  assert.ok(token && password);
  const login = await api(server.url, '/api/auth/login', { method: 'POST', body: { email: 'cli@example.com', password } });
  assert.equal(login.status, 200);
  assert.equal(login.json.account.verified, true);
  const meter = await api(server.url, `/api/subscription?token=${encodeURIComponent(token)}`);
  assert.equal(meter.json.capCents, 3);

  for (let i = 0; i < 3; i += 1) assert.equal((await api(server.url, '/api/gateway/chat', { method: 'POST', token, body: hi })).status, 200);
  assert.equal((await api(server.url, '/api/gateway/chat', { method: 'POST', token, body: hi })).status, 402);
  const raised = await runHosted(['cap', '--state', dir, '--account', id, '--cap-cents', '10']);
  assert.equal(raised.code, 0, raised.stderr);
  assert.equal((await api(server.url, '/api/gateway/chat', { method: 'POST', token, body: hi })).status, 200);
});

test('a password given on the command line is not printed back', async () => {
  const made = await runHosted(['account', '--state', dir, '--email', 'given@example.com', '--password', 'my own password']);
  assert.equal(made.code, 0, made.stderr);
  assert.equal(lineOf(made.stdout, 'KELVRA_ACCOUNT_PASSWORD'), undefined);
  assert.ok(!made.stdout.includes('my own password'));
  assert.equal((await api(server.url, '/api/auth/login', { method: 'POST', body: { email: 'given@example.com', password: 'my own password' } })).status, 200);
});

const refusals = [
  { name: 'an unknown option', args: () => ['--verbose'], code: 2, error: /unknown option/ },
  { name: 'a port out of range', args: () => ['--port', '70000'], code: 2, error: /--port must be/ },
  { name: 'an origin with a path', args: () => ['--allow-origin', 'https://app.example/x'], code: 2, error: /not an origin/ },
  { name: 'an app origin with a path', args: () => ['--allow-origin', 'kelvra://app/index.html'], code: 2, error: /not an origin/ },
  { name: 'an origin of a scheme no page is served from', args: () => ['--allow-origin', 'ftp://app.example'], code: 2, error: /not an origin/ },
  { name: 'account without an address', args: () => ['account', '--state', dir], code: 2, error: /needs --email/ },
  { name: 'account with a bad address', args: () => ['account', '--state', dir, '--email', 'nobody'], code: 1, error: /email address/ },
  { name: 'a second account for one address', args: () => ['account', '--state', dir, '--email', 'given@example.com'], code: 1, error: /already exists/ },
  { name: 'cap for an unknown account', args: () => ['cap', '--state', dir, '--account', 'acct_0000000000000000', '--cap-cents', '5'], code: 1, error: /no account/ },
  { name: 'cap with a path trick for an id', args: () => ['cap', '--state', dir, '--account', '../state', '--cap-cents', '5'], code: 1, error: /no account/ },
  { name: 'cap that is not a number', args: () => ['cap', '--state', dir, '--account', 'acct_0000000000000000', '--cap-cents', '-5'], code: 2, error: /whole number/ },
];
for (const c of refusals) {
  test(`the command refuses ${c.name}`, async () => {
    const res = await runHosted(c.args());
    assert.equal(res.code, c.code);
    assert.match(res.stderr, c.error);
    assert.equal(res.stdout, '');
  });
}

test('an upgrade anywhere but /relay/<account> is answered 404', async () => {
  const { port } = new URL(server.url);
  const status = await new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path: '/api/pricing', headers: { connection: 'Upgrade', upgrade: 'websocket' } });
    req.on('response', (res) => resolve(res.statusCode));
    req.on('upgrade', () => reject(new Error('upgraded')));
    req.on('error', reject);
    req.end();
  });
  assert.equal(status, 404);
});

test('a relay socket from a page on an origin not allowed is refused before the relay sees it', async () => {
  const address = `${server.url.replace('http', 'ws')}/relay/acct_0000000000000000?device=d1&role=client&token=x`;
  const outcome = (origin) => new Promise((resolve) => {
    const socket = new WebSocket(address, origin ? { origin } : {});
    socket.on('unexpected-response', (req, res) => resolve(`HTTP ${res.statusCode}`));
    socket.on('open', () => socket.once('close', (code) => resolve(`closed ${code}`)));
    socket.on('error', () => {});
  });
  assert.equal(await outcome('https://evil.example'), 'HTTP 403');
  // Allowed, the relay itself judges the (wrong) token: a policy close.
  assert.equal(await outcome('https://app.kelvra.example'), 'closed 1008');
  assert.equal(await outcome(null), 'closed 1008');
});

const stops = [
  { name: 'SIGTERM', stop: (p) => p.child.kill('SIGTERM') },
  { name: 'SIGINT (Ctrl-C)', stop: (p) => p.child.kill('SIGINT') },
  { name: 'the end of standard input', stop: (p) => p.child.stdin.end() },
];
for (const c of stops) {
  test(`it stops cleanly on ${c.name}`, async () => {
    const own = makeStateDir();
    try {
      const started = await startHostedProcess(['--port', '0', '--state', own]);
      c.stop(started);
      assert.deepEqual(await started.exited, { code: 0, signal: null });
    } finally {
      removeDir(own);
    }
  });
}

test('standard input from /dev/null does not stop it; SIGTERM does', async () => {
  const own = makeStateDir();
  try {
    const started = await startHostedProcess(['--port', '0', '--state', own], { stdio: 'ignore' });
    assert.equal((await api(started.url, '/api/pricing')).status, 200);
    assert.equal(started.child.exitCode, null);
    started.child.kill('SIGTERM');
    assert.deepEqual(await started.exited, { code: 0, signal: null });
  } finally {
    removeDir(own);
  }
});
