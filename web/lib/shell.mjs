// Which surface the page runs in, decided from facts the host states (a marker
// in the start address, the desktop shell's script bridge, a verdict remembered
// for this browser session), never from the user agent, which any browser can forge.

export const SHELL_DESKTOP = 'desktop';
export const SHELL_BROWSER = 'browser';
export const SHELL_IOS = 'ios';
export const SHELL_ANDROID = 'android';
export const SHELL_MOBILE = Object.freeze([SHELL_IOS, SHELL_ANDROID]);
export const APP_SHELLS = Object.freeze([SHELL_DESKTOP, SHELL_IOS, SHELL_ANDROID]);
export const SHELL_PARAM = 'shell';
export const SHELL_STORAGE_KEY = 'kelvra.shell';

// The desktop shell publishes only the first; the second is the name the bridge
// would take if it were ever published for convenience.
const BRIDGE_NAMES = Object.freeze(['__KELVRA_BRIDGE__', 'KelvraBridge']);
const SURFACES = Object.freeze([SHELL_BROWSER, ...APP_SHELLS]);

export function isAppShell(shell) {
  return APP_SHELLS.includes(shell);
}

export function isMobileShell(shell) {
  return SHELL_MOBILE.includes(shell);
}

// `search` is a query string, anything with a `get` method, or a plain object.
export function readParam(search, name) {
  if (!search) return null;
  if (typeof search === 'string') {
    try {
      return new URLSearchParams(search).get(name);
    } catch {
      return null;
    }
  }
  if (typeof search !== 'object') return null;
  if (typeof search.get === 'function') return asText(search.get(name));
  return Object.hasOwn(search, name) ? asText(search[name]) : null;
}

export function hasShellBridge(globals) {
  return typeof globals === 'object' && globals !== null && BRIDGE_NAMES.some((name) => Boolean(globals[name]));
}

export function detectShell({ search = null, globals = null, persisted = null } = {}) {
  const marker = readParam(search, SHELL_PARAM);
  if (SURFACES.includes(marker)) {
    return { shell: marker, persist: true, why: `the address says ${SHELL_PARAM}=${marker}` };
  }
  // Backs up the marker for a host that drops the query from its start address.
  if (hasShellBridge(globals)) {
    return { shell: SHELL_DESKTOP, persist: true, why: "the desktop shell's script bridge is on the page" };
  }
  if (SURFACES.includes(persisted)) {
    return { shell: persisted, persist: false, why: 'remembered for this browser session' };
  }
  return { shell: SHELL_BROWSER, persist: false, why: 'no marker, no bridge and nothing remembered' };
}

function asText(value) {
  return value === null || value === undefined ? null : String(value);
}
