// Debian's Chromium driven by playwright-core: nothing here may download a browser,
// so every browser test starts the system build through this one function.
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = process.env.KELVRA_CHROMIUM || '/usr/bin/chromium';

// Flags: root needs --no-sandbox; the closed network refuses Chromium's own
// background connections, so those are switched off rather than left to fail.
const FLAGS = Object.freeze([
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]);

export function launchBrowser({ args = [], ...options } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    ...options,
    args: [...FLAGS, ...args],
  });
}
