// The built desktop app, started for real under WebKitWebDriver, plus copies of
// it beside fake engines, a look at which engine processes are still alive, and
// the waits and typing the journeys share.
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow } from '../support/webdriver.mjs';

export const APP_PATH = fileURLToPath(new URL('../../build/kelvra', import.meta.url));
export const START_URL = 'kelvra://app/index.html?shell=desktop';
export const ENGINE_PAGE = /^http:\/\/127\.0\.0\.1:(\d{1,5})\/\?shell=desktop&local=1&t=([^&#]*)$/;
export const TOKEN_FORM = /^[A-Za-z0-9_-]+$/;
export const LANDING_TIMEOUT_MS = 30_000;

// Opens the app's window. `vault` doubles as the marker that finds the app's
// engine processes later: every process it starts inherits KELVRA_VAULT.
// Each window gets a profile of its own (the page's storage lives there), so no
// test sees what an earlier one stored and the person's own profile is untouched.
export async function startApp({ binary = APP_PATH, vault, env = {}, acceptInsecureCerts = false } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the app first (cmake --build build)`);
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the window tests under xvfb-run -a');
  const profile = mkdtempSync(join(tmpdir(), 'kelvra-window-profile-'));
  const removeProfile = () => rmSync(profile, { recursive: true, force: true });
  let session;
  try {
    session = await openWindow({
      binary,
      env: {
        KELVRA_AUTOMATION: '1',
        XDG_DATA_HOME: join(profile, 'data'),
        XDG_CACHE_HOME: join(profile, 'cache'),
        XDG_STATE_HOME: join(profile, 'state'),
        ...(vault ? { KELVRA_VAULT: vault } : {}),
        ...env,
      },
      acceptInsecureCerts,
    });
  } catch (err) {
    removeProfile();
    throw err;
  }
  const close = session.close.bind(session);
  session.close = async () => {
    await close();
    removeProfile();
  };
  return session;
}

// A copy of the app in a temp folder beside a fake `kelvra-sidecar` shell script
// and an engine script (a placeholder, or a link to `engineScript`). The shell
// finds both from its own executable, so the copy runs them.
export function fakeApp(sidecarScript, { engineScript = null } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvra-fake-app-'));
  const binary = join(dir, 'kelvra');
  copyFileSync(APP_PATH, binary);
  chmodSync(binary, 0o755);
  writeFileSync(join(dir, 'kelvra-sidecar'), `#!/bin/sh\n${sidecarScript}\n`, { mode: 0o755 });
  mkdirSync(join(dir, 'resources', 'bin'), { recursive: true });
  const script = join(dir, 'resources', 'bin', 'kelvra.mjs');
  if (engineScript) symlinkSync(engineScript, script);
  else writeFileSync(script, '// not run: the fake sidecar ignores its script\n');
  return { binary, dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Live processes, other than the app, the driver and WebKit's own helpers,
// whose environment carries KELVRA_VAULT=vault: the app's engine and anything
// the engine started.
export function engineProcesses(vault) {
  const marker = `KELVRA_VAULT=${vault}\0`;
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || !isAlive(name)) continue;
    const info = readProcess(name);
    if (!info || !info.environ.includes(marker)) continue;
    if (/\/webkit2gtk-[^/]+\/|WebKitWebDriver|\/kelvra$/.test(info.exe)) continue;
    found.push({ pid: Number(name), cmdline: info.cmdline });
  }
  return found;
}

// The live (non-zombie) processes of a process group.
export function groupMembers(group) {
  const members = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(pgrp) === group && state !== 'Z') members.push(Number(name));
    } catch {
      // gone while we looked
    }
  }
  return members;
}

// A zombie has exited already; it only waits for its parent to reap it.
export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return false;
  }
}

function readProcess(pid) {
  try {
    return {
      environ: `${readFileSync(`/proc/${pid}/environ`, 'utf8')}\0`,
      cmdline: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim(),
      exe: readLinkSafe(`/proc/${pid}/exe`),
    };
  } catch {
    return null;
  }
}

function readLinkSafe(path) {
  try {
    return readlinkSync(path);
  } catch {
    return '';
  }
}

const js = (value) => JSON.stringify(value);

// Waits for an element to say `text`; a timeout names what it said instead.
export async function waitForText(win, id, text, timeoutMs = 30_000) {
  const said = `(document.getElementById(${js(id)})?.textContent ?? null)`;
  try {
    await win.waitForScript(`return ${said} === ${js(text)}`, timeoutMs);
  } catch (err) {
    const last = await win.executeScript(`return ${said}`).catch(() => 'unreadable');
    throw new Error(`#${id} said ${js(last)}, not ${js(text)}: ${err.message}`);
  }
}

// Types as a person would, after emptying the field of any default address.
export async function typeInto(win, css, text) {
  const element = await win.findElement(css);
  await win.clear(element);
  await win.sendKeys(element, text);
  assert.equal(await win.executeScript(`return document.querySelector(${js(css)}).value`), text);
}
