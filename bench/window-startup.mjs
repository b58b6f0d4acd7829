// How fast the real window comes up, and what the shell process costs in memory,
// against WebKitGTK's own stock browser (MiniBrowser) doing the same work.
//
//   node bench/window-startup.mjs            (starts its own Xvfb when there is no DISPLAY)
//   KELVRA_BENCH_RUNS=9 node bench/window-startup.mjs
//
// Clocks. Every moment is a wall-clock time in milliseconds on this machine:
// - a process's start is the kernel's start time (/proc/<pid>/stat, in 10 ms
//   ticks since boot) placed on the wall clock through /proc/uptime;
// - a page's moments are performance.timeOrigin (its navigation start) plus a
//   paint entry's startTime ("first-contentful-paint"; WebKit reports no
//   "first-paint");
// - the engine's announcement is stamped inside the engine process, by a hook
//   preloaded with node --import that notes the moment each announcement line
//   is written to standard output; the later of the two lines counts;
// - the vault listed is the page's own clock at the first animation frame after
//   the first note row ([data-note]) is in the document: the same hook adds a
//   small module to the engine's page that watches for the rows and reports.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildAssetTable, lookupAsset, mediaType } from '../engine/lib/web-assets.mjs';
import { ENGINE_SCRIPT, makeVault, startEngine } from '../tests/support/engine.mjs';
import { openWindow, sleep } from '../tests/support/webdriver.mjs';
import { startXvfb } from '../tests/support/xvfb.mjs';
import { ENGINE_PAGE, START_URL, fakeApp, startApp } from '../tests/window/app.mjs';

const RUNS = Number(process.env.KELVRA_BENCH_RUNS || 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const WEB_ROOT = fileURLToPath(new URL('../web/', import.meta.url));
const SETTLE_MS = 1000;
const LISTED_TIMEOUT_MS = 30_000;
const FCP = "return performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')?.startTime ?? null";

// Added to the engine's page: the first frame with a note row in it.
const LISTED_WATCHER = `
const listed = () => document.querySelector('[data-note]');
const report = () => requestAnimationFrame(() => fetch('/__listed?at=' + (performance.timeOrigin + performance.now())));
if (listed()) report();
else {
  const watch = new MutationObserver(() => {
    if (!listed()) return;
    watch.disconnect();
    report();
  });
  watch.observe(document.documentElement, { childList: true, subtree: true });
}
`;

// Preloaded into the engine: stamps each announcement line as it is written,
// the first ping request the shell's probe gets through with, and the moment
// the engine's page reports its note rows drawn (the page gets the watcher).
const ANNOUNCE_HOOK = `
import { appendFileSync } from 'node:fs';
import http from 'node:http';
const marks = process.env.KELVRA_BENCH_MARKS;
const stamp = (what, at = performance.timeOrigin + performance.now()) => appendFileSync(marks, what + ' ' + at + '\\n');
const write = process.stdout.write;
process.stdout.write = function stampAnnouncement(chunk, ...rest) {
  for (const m of String(chunk).matchAll(/^KELVRA_APP_(PORT|TOKEN)=/gm)) stamp(m[1]);
  return write.call(this, chunk, ...rest);
};
const WATCHER = ${JSON.stringify(LISTED_WATCHER)};
const emit = http.Server.prototype.emit;
http.Server.prototype.emit = function stampRequests(event, req, res, ...rest) {
  if (event !== 'request') return emit.call(this, event, req, res, ...rest);
  const url = new URL(req.url, 'http://engine');
  if (url.pathname === '/api/ping') stamp('PING');
  if (url.pathname === '/__listed') {
    stamp('LISTED', Number(url.searchParams.get('at')));
    res.writeHead(204).end();
    return true;
  }
  if (url.pathname === '/__watcher.mjs') {
    res.writeHead(200, { 'content-type': 'text/javascript' }).end(WATCHER);
    return true;
  }
  if (url.pathname === '/' || url.pathname === '/index.html') addWatcher(res);
  return emit.call(this, event, req, res, ...rest);
};
function addWatcher(res) {
  const writeHead = res.writeHead;
  res.writeHead = function withoutLength(status, headers) {
    if (headers) delete headers['content-length'];
    return writeHead.call(this, status, headers);
  };
  const end = res.end;
  res.end = function withWatcher(body, ...rest) {
    const tag = '<script type="module" src="/__watcher.mjs"></script></head>';
    return end.call(this, body && String(body).replace('</head>', tag), ...rest);
  };
}
`;

// Added to the reference page: reports its first contentful paint to the server.
const BEACON = `
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) {
    if (e.name === 'first-contentful-paint') fetch('/__paint?at=' + (performance.timeOrigin + e.startTime));
  }
}).observe({ type: 'paint', buffered: true });
`;

const xvfb = process.env.DISPLAY ? null : await startXvfb();
if (xvfb) process.env.DISPLAY = xvfb.display;
try {
  const samples = { paint: [], refPaint: [], probe: [], nav: [], refNav: [], navPaint: [], refNavPaint: [], hwm: [], refHwm: [], listed: [], refListed: [] };
  for (let i = 0; i < RUNS; i += 1) {
    samples.listed.push(await vaultListed());
    samples.refListed.push(await referenceVaultListed());
    samples.paint.push(await storedClientFirstPaint());
    const landing = await engineLanding();
    samples.probe.push(landing.probe);
    samples.nav.push(landing.nav);
    samples.navPaint.push(landing.paint);
    samples.hwm.push(landing.hwmKb);
    const ref = await referenceStart();
    samples.refPaint.push(ref.paint);
    samples.refHwm.push(ref.hwmKb);
    const refNav = await referenceNavigation();
    samples.refNav.push(refNav.nav);
    samples.refNavPaint.push(refNav.paint);
    process.stderr.write(`run ${i + 1}/${RUNS} done\n`);
  }
  report(samples);
} finally {
  await xvfb?.stop();
}

// Ours: the app beside an engine that never announces, so the window stays on
// the stored client; process start → that page's first contentful paint.
async function storedClientFirstPaint() {
  const app = fakeApp('exec sleep 600');
  const win = await startApp({ binary: app.binary });
  try {
    const started = processStartMs(win.appPid());
    await win.waitForUrl((url) => url === START_URL);
    const paint = await win.waitForScript(FCP);
    const origin = await win.executeScript('return performance.timeOrigin');
    return origin + paint - started;
  } finally {
    await win.close();
    app.remove();
  }
}

// Ours: the app with the real engine, its announcement stamped by a preloaded
// hook; announcement → the engine page's navigation start and first paint, and
// the shell's peak resident memory once the page has settled.
async function engineLanding() {
  const vault = makeVault({ 'welcome.md': '# Welcome\n\nA note.\n' });
  const app = hookedEngineApp();
  const { marks } = app;
  const win = await startApp({ binary: app.binary, vault: vault.dir, env: { KELVRA_BENCH_MARKS: marks } });
  try {
    await win.waitForUrl((url) => ENGINE_PAGE.test(url));
    const paint = await win.waitForScript(FCP);
    const origin = await win.executeScript('return performance.timeOrigin');
    const stamps = readStamps(marks);
    const announced = Math.max(stamps.PORT, stamps.TOKEN);
    await sleep(SETTLE_MS);
    return {
      probe: stamps.PING - announced,
      nav: origin - announced,
      paint: origin + paint - announced,
      hwmKb: peakMemoryKb(win.appPid()),
    };
  } finally {
    await win.close();
    app.remove();
    vault.cleanup();
  }
}

// Ours, as a person starts it (no WebDriver): the app with the real engine;
// process start → the engine's page has drawn its first note rows.
async function vaultListed() {
  const vault = makeVault({ 'welcome.md': '# Welcome\n\nA note.\n' });
  const app = hookedEngineApp();
  const child = spawn(app.binary, [], {
    stdio: 'ignore',
    env: { ...process.env, KELVRA_VAULT: vault.dir, KELVRA_BENCH_MARKS: app.marks },
  });
  try {
    const listed = await waitForStamp(app.marks, 'LISTED');
    return listed - processStartMs(child.pid);
  } finally {
    await stopProcess(child);
    app.remove();
    vault.cleanup();
  }
}

// Reference: MiniBrowser started directly on a running engine's page (the
// same engine, the same hook); process start → the note rows drawn.
async function referenceVaultListed() {
  const vault = makeVault({ 'welcome.md': '# Welcome\n\nA note.\n' });
  const app = hookedEngineApp();
  const engine = await startEngine({
    vault: vault.dir,
    env: { NODE_OPTIONS: `--import=${join(app.dir, 'announce-hook.mjs')}`, KELVRA_BENCH_MARKS: app.marks },
  });
  const child = spawn(MINIBROWSER, [`${engine.url}?shell=desktop&local=1&t=${engine.token}`], { stdio: 'ignore', env: process.env });
  try {
    const listed = await waitForStamp(app.marks, 'LISTED');
    return listed - processStartMs(child.pid);
  } finally {
    await stopProcess(child);
    await engine.stop();
    app.remove();
    vault.cleanup();
  }
}

// A copy of the app whose sidecar preloads the stamping hook into the real engine.
function hookedEngineApp() {
  // The hook sits beside the sidecar; the copied app resolves its engine script
  // to a link to the real one, which keeps finding the repository's web/ tree.
  const app = fakeApp(`exec "${process.execPath}" --import "$(dirname "$0")/announce-hook.mjs" "$@"`, { engineScript: ENGINE_SCRIPT });
  const marks = join(app.dir, 'marks.txt');
  writeFileSync(join(app.dir, 'announce-hook.mjs'), ANNOUNCE_HOOK);
  writeFileSync(marks, '');
  return { ...app, marks };
}

async function waitForStamp(marks, what) {
  const deadline = Date.now() + LISTED_TIMEOUT_MS;
  for (;;) {
    const at = existsSync(marks) ? readStamps(marks)[what] : undefined;
    if (at !== undefined) return at;
    if (Date.now() > deadline) throw new Error(`no ${what} stamp within ${LISTED_TIMEOUT_MS} ms`);
    await sleep(20);
  }
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// Reference: MiniBrowser started on the same client tree served over loopback
// HTTP, with a beacon module that posts the page's first contentful paint.
async function referenceStart() {
  const server = await beaconServer();
  const child = spawn(MINIBROWSER, [`${server.url}index.html?shell=desktop`], { stdio: 'ignore', env: process.env });
  try {
    const started = processStartMs(child.pid);
    const paint = await server.firstPaint;
    await sleep(SETTLE_MS);
    return { paint: paint - started, hwmKb: peakMemoryKb(child.pid) };
  } finally {
    child.kill('SIGKILL');
    await server.close();
  }
}

// Reference: MiniBrowser under WebDriver, on the client from another site
// first (as our window is on its stored client, so WebKit swaps the web
// process for the engine's page in both), then sent to a running engine's
// page; the request → that page's navigation start and first paint.
async function referenceNavigation() {
  const vault = makeVault({ 'welcome.md': '# Welcome\n\nA note.\n' });
  const engine = await startEngine({ vault: vault.dir });
  const server = await beaconServer();
  const win = await openWindow({ binary: MINIBROWSER, args: ['--automation'] });
  try {
    await win.navigate(`${server.url.replace('127.0.0.1', 'localhost')}index.html?shell=desktop`);
    await sleep(SETTLE_MS);
    const asked = Date.now();
    await win.navigate(`${engine.url}?shell=desktop&local=1&t=${engine.token}`);
    const paint = await win.waitForScript(FCP);
    const origin = await win.executeScript('return performance.timeOrigin');
    return { nav: origin - asked, paint: origin + paint - asked };
  } finally {
    await win.close();
    await server.close();
    await engine.stop();
    vault.cleanup();
  }
}

function beaconServer() {
  const table = buildAssetTable(WEB_ROOT);
  let painted;
  const firstPaint = new Promise((resolve) => { painted = resolve; });
  const server = createServer((req, res) => {
    const { pathname, searchParams } = new URL(req.url, 'http://host');
    if (pathname === '/__paint') {
      painted(Number(searchParams.get('at')));
      res.writeHead(204).end();
      return;
    }
    if (pathname === '/__beacon.mjs') {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(BEACON);
      return;
    }
    const served = lookupAsset(table, pathname);
    let body = readFileSync(table.get(served));
    if (served === '/index.html') body = String(body).replace('</head>', '<script type="module" src="/__beacon.mjs"></script></head>');
    res.writeHead(200, { 'content-type': mediaType(served, body) }).end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      firstPaint,
      close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// The first stamp of each kind.
function readStamps(file) {
  const stamps = {};
  for (const line of readFileSync(file, 'utf8').trim().split('\n')) {
    if (!line) continue;
    const [what, at] = line.split(' ');
    stamps[what] ??= Number(at);
  }
  return stamps;
}

function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptimeMs = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  const bootMs = Date.now() - uptimeMs;
  return bootMs + ticks * 10;
}

function peakMemoryKb(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(line.replace(/\D+/g, ''));
}

function report(s) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rows = [
    ['process start → the vault listed on the engine page (note rows drawn)', s.listed, s.refListed, 'ms', 'MiniBrowser started on the same engine page'],
    ['process start → stored client first paint', s.paint, s.refPaint, 'ms', 'MiniBrowser started on the same client over loopback HTTP'],
    ['announcement → window on the engine page (navigation start)', s.nav, s.refNav, 'ms', 'MiniBrowser sent to the same engine page by WebDriver'],
    ['announcement → engine page first paint', s.navPaint, s.refNavPaint, 'ms', 'as above'],
    ['shell process peak memory (VmHWM)', s.hwm.map((kb) => kb / 1024), s.refHwm.map((kb) => kb / 1024), 'MB', 'MiniBrowser UI process on the same client'],
  ];
  console.log(`Window start-up, median of ${RUNS} runs (WebKitGTK under Xvfb)`);
  for (const [name, ours, ref, unit, what] of rows) {
    const [a, b] = [median(ours), median(ref)];
    console.log(`${name}: ${a.toFixed(0)} ${unit}; reference ${b.toFixed(0)} ${unit} (${what}); ratio ${(a / b).toFixed(2)}`);
  }
  console.log(`  of which announcement → the shell's ping reaches the engine: ${median(s.probe).toFixed(0)} ms (the rest is WebKit loading the page)`);
}
