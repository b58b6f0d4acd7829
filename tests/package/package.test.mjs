// The Debian package as a person meets it: built from this tree, passed by
// lintian, installed with apt-get, started from its launcher with a vault of
// its own, and removed again without a trace. It installs on this machine, so
// it needs root; whatever happens, the package is purged at the end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeVault } from '../support/engine.mjs';
import { ENGINE_PAGE, LANDING_TIMEOUT_MS, engineProcesses, startApp } from '../window/app.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const VERSION = JSON.parse(readFileSync(join(ROOT, 'package.json'), 'utf8')).version;
const DEB = join(ROOT, 'build', `kelvra-desktop_${VERSION}_amd64.deb`);
const PACKAGE = 'kelvra-desktop';
const APP_DIR = '/usr/lib/kelvra';
const LAUNCHER = '/usr/bin/kelvra-desktop';
const ENTRY = '/usr/share/applications/app.kelvra.desktop.desktop';
const ICON_SIZES = ['32x32', '128x128', '256x256'];
// Another apt-get or dpkg on the machine holds the lock; wait for it rather than fail.
const APT = ['apt-get', '-y', '-q', '-o', 'DPkg::Lock::Timeout=600'];

function run(command, args, { env } = {}) {
  const result = spawnSync(command, args, {
    cwd: ROOT,
    encoding: 'utf8',
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive', ...env },
    maxBuffer: 64 * 1024 * 1024,
  });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}${result.error ? result.error.message : ''}`;
  return { ok: result.status === 0, output };
}

// The same, in the background: lintian reads the package while apt-get installs it.
function runInBackground(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => { output += chunk; });
    child.on('error', (error) => resolve({ ok: false, output: `${output}${error.message}` }));
    child.on('close', (code) => resolve({ ok: code === 0, output }));
  });
}

function mustRun(command, args) {
  const result = run(command, args);
  assert.ok(result.ok, `${command} ${args.join(' ')} failed:\n${result.output.slice(-4000)}`);
  return result.output;
}

function packageStatus() {
  const result = run('dpkg-query', ['-W', '-f=${Status}', PACKAGE]);
  return result.ok ? result.output : 'not-installed';
}

function installed() {
  return packageStatus() === 'install ok installed';
}

function purge() {
  return run(APT[0], [...APT.slice(1), 'purge', PACKAGE]);
}

// The launcher entry's keys, as the desktop reads them.
function readEntry(file) {
  const keys = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0 && !line.startsWith('#')) keys[line.slice(0, at)] = line.slice(at + 1);
  }
  return keys;
}

// The title and class (["name", "class"]) of every X window on screen; the
// toolkit's unmapped helper windows are left out, as the desktop leaves them.
function shownWindows() {
  const tree = mustRun('xwininfo', ['-root', '-tree']);
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)/gm)]
    .filter(([, id]) => mustRun('xwininfo', ['-id', id]).includes('Map State: IsViewable'))
    .map(([, , title, name, klass]) => ({ title, wmClass: [name, klass] }));
}

describe('the Debian package', () => {
  assert.equal(process.getuid(), 0, 'installing the package needs root');
  const vault = makeVault({ 'packaged.md': '# Packaged\n\nWritten before the installed app first started.\n' });
  let win;
  let lintian;
  let packageFiles = [];

  before(() => {
    mustRun('cmake', ['--build', 'build', '--target', 'package']);
    lintian = runInBackground('lintian', [DEB]);
  });
  after(async () => {
    await win?.close();
    await lintian;
    // Half-installed or left as config files counts too: nothing may stay.
    if (!packageStatus().endsWith('not-installed')) purge();
    vault.cleanup();
  });

  test('it is built under the version package.json holds', () => {
    assert.ok(existsSync(DEB), `${DEB} was not built`);
    assert.equal(mustRun('dpkg-deb', ['--field', DEB, 'Version']).trim(), VERSION);
  });

  test('it depends on the Node.js runtime and on the libraries the shell links', () => {
    const depends = mustRun('dpkg-deb', ['--field', DEB, 'Depends']).split(',').map((d) => d.trim().split(' ')[0]);
    for (const name of ['nodejs', 'libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libbrotli1']) {
      assert.ok(depends.includes(name), `Depends lacks ${name}: ${depends.join(', ')}`);
    }
  });

  test('apt-get installs it from the file', () => {
    mustRun(APT[0], [...APT.slice(1), 'install', '--reinstall', DEB]);
    assert.ok(installed());
    packageFiles = mustRun('dpkg-query', ['-L', PACKAGE]).split('\n').filter(Boolean);
  });

  test('lintian finds no error and no warning', async () => {
    const report = await lintian;
    const findings = report.output.split('\n').filter((line) => /^[EW]: /.test(line));
    assert.deepEqual(findings, []);
    assert.ok(report.ok, report.output);
  });

  test('the launcher entry starts the launcher on the PATH and names installed icons', () => {
    const entry = readEntry(ENTRY);
    assert.equal(entry.Type, 'Application');
    assert.equal(entry.Name, 'Kelvra');
    assert.ok(entry.Comment && entry.Categories, 'a comment and categories');
    assert.equal(mustRun('sh', ['-c', `command -v ${entry.Exec}`]).trim(), LAUNCHER);
    for (const size of ICON_SIZES) {
      const icon = `/usr/share/icons/hicolor/${size}/apps/${entry.Icon}.png`;
      assert.ok(existsSync(icon), `${icon} is missing`);
    }
  });

  test('the installed launcher opens the window on the engine page, served from the installed files', async () => {
    win = await startApp({ binary: LAUNCHER, vault: vault.dir });
    await win.waitForUrl((url) => ENGINE_PAGE.test(url), LANDING_TIMEOUT_MS);
    await win.waitForScript("return document.querySelector('#homeNotes [data-note=\"packaged.md\"]') !== null");
    const engines = engineProcesses(vault.dir).map((p) => p.cmdline);
    assert.ok(
      engines.some((cmdline) => cmdline.startsWith(`${APP_DIR}/kelvra-sidecar ${APP_DIR}/resources/bin/kelvra.mjs serve-app`)),
      `no engine from ${APP_DIR} among ${JSON.stringify(engines)}`,
    );
  });

  test('the window carries the class the launcher entry groups it by', () => {
    const { StartupWMClass } = readEntry(ENTRY);
    const windows = shownWindows().filter((w) => w.title === 'Kelvra');
    assert.deepEqual(windows.map((w) => w.wmClass), [[StartupWMClass, StartupWMClass]]);
  });

  test('purging it leaves nothing of it behind', async () => {
    await win.close();
    win = null;
    const result = purge();
    assert.ok(result.ok, result.output);
    assert.ok(!installed());
    assert.ok(!existsSync(APP_DIR), `${APP_DIR} is still there`);
    const left = packageFiles.filter((path) => {
      try {
        return !lstatSync(path).isDirectory();
      } catch {
        return false;
      }
    });
    assert.deepEqual(left, []);
  });
});
