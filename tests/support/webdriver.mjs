// A small W3C WebDriver client for WebKitWebDriver, over fetch. It drives the
// real desktop window: the driver starts the app (which inherits the driver's
// environment) and talks to it over WebKit's automation channel.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

export const DRIVER_PATH = '/usr/bin/WebKitWebDriver';
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const STATUS_TIMEOUT_MS = 10_000;
const POLL_MS = 50;

// Starts the driver and a session whose browser is `binary`. Everything after
// this call must end in `close()`, which never throws and always kills the driver.
// `acceptInsecureCerts` lets the window trust a test server's self-signed certificate.
export async function openWindow({ binary, args = [], env = {}, acceptInsecureCerts = false, timeoutMs = 60_000 }) {
  const driver = await startDriver(env);
  try {
    const sessionId = await createSession(driver.base, { binary, args, acceptInsecureCerts }, timeoutMs);
    return windowSession(driver, sessionId);
  } catch (err) {
    await driver.stop();
    throw new Error(`${err.message}${driver.stderr() ? `\nWebKitWebDriver said: ${driver.stderr().trim()}` : ''}`);
  }
}

// The free port is only free when it was asked for; another process may take
// it before the driver binds, so a driver that exits at start gets another go.
async function startDriver(env, attemptsLeft = 3) {
  try {
    return await startDriverOnce(env);
  } catch (err) {
    if (!err.exitedAtStart || attemptsLeft <= 1) throw err;
    return startDriver(env, attemptsLeft - 1);
  }
}

async function startDriverOnce(env) {
  const port = await freePort();
  // Its own process group, so the teardown can take the app the driver
  // started with it even when the session could not be deleted.
  const child = spawn(DRIVER_PATH, [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr = (stderr + chunk).slice(-4000); });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const spawned = await new Promise((resolve) => {
    child.once('spawn', () => resolve(null));
    child.once('error', resolve);
  });
  if (spawned) throw new Error(`${DRIVER_PATH} could not be started (${spawned.message}); install webkit2gtk-driver`);
  // A caller that dies without its teardown still takes the driver and the app with it.
  const killNow = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ } };
  process.once('exit', killNow);
  const driver = {
    base: `http://127.0.0.1:${port}`,
    pid: child.pid,
    stderr: () => stderr,
    stop: async () => {
      process.off('exit', killNow);
      if (child.exitCode === null && child.signalCode === null) {
        killNow();
        await exited;
      }
    },
  };
  try {
    await waitForStatus(driver.base, child);
  } catch (err) {
    await driver.stop();
    throw Object.assign(new Error(`${err.message}${stderr ? `\n${stderr.trim()}` : ''}`), { exitedAtStart: err.exitedAtStart });
  }
  return driver;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForStatus(base, child) {
  const deadline = Date.now() + STATUS_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw Object.assign(new Error('WebKitWebDriver exited at start'), { exitedAtStart: true });
    }
    try {
      const res = await fetch(`${base}/status`);
      const body = await res.json();
      if (body.value?.ready) return;
    } catch { /* not listening yet */ }
    await sleep(POLL_MS);
  }
  throw new Error(`WebKitWebDriver did not answer /status within ${STATUS_TIMEOUT_MS} ms`);
}

async function createSession(base, { binary, args, acceptInsecureCerts }, timeoutMs) {
  const capabilities = { alwaysMatch: { acceptInsecureCerts, 'webkitgtk:browserOptions': { binary, args } } };
  const value = await command(base, 'POST', '/session', { capabilities }, timeoutMs);
  return value.sessionId;
}

// One WebDriver command; a WebDriver error becomes an exception naming it.
async function command(base, method, path, body, timeoutMs = 30_000) {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const payload = await res.json().catch(() => ({ value: { error: 'bad response', message: `HTTP ${res.status}` } }));
  const value = payload.value ?? null;
  if (!res.ok || value?.error) {
    throw new Error(`WebDriver ${method} ${path}: ${value?.error || res.status}: ${value?.message || ''}`.trim());
  }
  return value;
}

function windowSession(driver, sessionId) {
  const at = (path) => `/session/${sessionId}${path}`;
  const call = (method, path, body, timeoutMs) => command(driver.base, method, at(path), body, timeoutMs);
  let closed = false;

  const session = {
    sessionId,
    currentUrl: () => call('GET', '/url'),
    navigate: (url) => call('POST', '/url', { url }),
    windowHandles: () => call('GET', '/window/handles'),
    windowRect: () => call('GET', '/window/rect'),
    setWindowRect: (rect) => call('POST', '/window/rect', rect),
    executeScript: (script, ...args) => call('POST', '/execute/sync', { script, args }),
    executeAsyncScript: (script, ...args) => call('POST', '/execute/async', { script, args }),
    setTimeouts: (timeouts) => call('POST', '/timeouts', timeouts),
    async findElement(css) {
      const value = await call('POST', '/element', { using: 'css selector', value: css });
      return value[ELEMENT_KEY];
    },
    click: (elementId) => call('POST', `/element/${elementId}/click`, {}),
    // Finds and clicks in one go, again while the page is still replacing the
    // element (a repaint between the find and the click makes it stale).
    async clickSelector(css, timeoutMs = 10_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        try {
          return await session.click(await session.findElement(css));
        } catch (err) {
          if (!/stale element|no such element/.test(err.message) || Date.now() > deadline) throw err;
          await sleep(POLL_MS * 2);
        }
      }
    },
    clear: (elementId) => call('POST', `/element/${elementId}/clear`, {}),
    sendKeys: (elementId, text) => call('POST', `/element/${elementId}/value`, { text }),
    async screenshot(file) {
      const base64 = await call('GET', '/screenshot');
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, Buffer.from(base64, 'base64'));
      return file;
    },
    // Polls the window's address until `predicate` holds; returns that address.
    async waitForUrl(predicate, timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      let url = '';
      while (Date.now() < deadline) {
        url = await call('GET', '/url').catch(() => url);
        if (predicate(url)) return url;
        await sleep(POLL_MS * 2);
      }
      throw new Error(`the window did not reach the expected address within ${timeoutMs} ms (last: ${url || 'none'})`);
    },
    // Polls a script until it returns a truthy value; returns that value. A
    // failing call counts as not yet: the page may be between two documents.
    async waitForScript(script, timeoutMs = 15_000) {
      const deadline = Date.now() + timeoutMs;
      let last;
      while (Date.now() < deadline) {
        try {
          last = await call('POST', '/execute/sync', { script, args: [] });
          if (last) return last;
        } catch (err) {
          last = err.message;
        }
        await sleep(POLL_MS * 2);
      }
      throw new Error(`not met within ${timeoutMs} ms: ${script} (last: ${JSON.stringify(last)})`);
    },
    // The app process the driver started: a direct child of the driver.
    appPid: () => childPids(driver.pid)[0] ?? null,
    deleteSession: () => call('DELETE', '', undefined, 15_000),
    // Never throws: deletes the session when it still can, then kills the driver's group.
    async close() {
      if (closed) return;
      closed = true;
      await session.deleteSession().catch(() => {});
      await driver.stop();
    },
  };
  return session;
}

export function childPids(parentPid) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const ppid = readPpid(name);
    if (ppid === parentPid) pids.push(Number(name));
  }
  return pids;
}

function readPpid(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses; fields resume after the last ")".
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
