// The run command on a machine with no display: the real window runs on a
// private X server, driven by WebKitWebDriver so we can tell where it landed
// and take a picture of it. It keeps running until Ctrl-C.
import { homedir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb } from '../tests/support/xvfb.mjs';
import { ENGINE_PAGE, START_URL, isAlive, startApp } from '../tests/window/app.mjs';
import { sleep } from '../tests/support/webdriver.mjs';

const LANDING_TIMEOUT_MS = 60_000;
const SCREENSHOT_DIR = fileURLToPath(new URL('../build/screenshots/', import.meta.url));
const FALLBACK_PREFIX = `${START_URL}&fallback=`;

const say = (line) => console.log(line);
let xvfb;
let win;
let stopping = null;

const stopAsked = () => { say('Stopping Kelvra…'); stop(0); };
process.once('SIGINT', stopAsked);
process.once('SIGTERM', stopAsked);
try {
  await main();
} catch (err) {
  await stop(1, `Kelvra's window did not come up: ${err.message.split('\n')[0]}`);
}

async function main() {
  say('No display found (DISPLAY and WAYLAND_DISPLAY are unset): running the window on a private X server (Xvfb).');
  xvfb = await startXvfb();
  process.env.DISPLAY = xvfb.display;
  say(`Vault: ${process.env.KELVRA_VAULT || join(homedir(), 'Kelvra')}`);
  say(`Starting Kelvra on display ${xvfb.display}…`);
  win = await startApp();

  const url = await win.waitForUrl((u) => ENGINE_PAGE.test(u) || u.startsWith(FALLBACK_PREFIX), LANDING_TIMEOUT_MS)
    .catch(() => stop(1, `Kelvra's window did not land on the engine's page within ${LANDING_TIMEOUT_MS / 1000} s.`));
  say(describeLanding(url));

  await settle();
  const file = join(SCREENSHOT_DIR, `window-${new Date().toISOString().replace(/[:.]/g, '-')}.png`);
  say(`Screenshot: ${await win.screenshot(file)}`);
  say('Kelvra is running. Press Ctrl-C to stop it.');
  await watchApp(win.appPid());
}

// The token is a secret: the address is reported without it.
function describeLanding(url) {
  const engine = ENGINE_PAGE.exec(url);
  if (engine) return `The window is on the engine's page at http://127.0.0.1:${engine[1]}/.`;
  const reason = decodeURIComponent(url.slice(FALLBACK_PREFIX.length));
  return `The engine did not start, so the window shows the stored client with the reason: ${reason}`;
}

// The address changes before the new page has drawn; wait for the document,
// its first frame (the boot state gone), its fonts and two painted frames so
// the picture shows what a person would see.
async function settle() {
  await win.waitForScript("return document.readyState === 'complete' && !document.querySelector('#view .boot')")
    .catch(() => {});
  await win.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
  `).catch(() => {});
}

async function watchApp(pid) {
  for (;;) {
    await sleep(1000);
    if (!pid || !isAlive(pid)) await stop(1, "Kelvra's window closed on its own.");
  }
}

function stop(code, message) {
  stopping ??= (async () => {
    if (message) console.error(message);
    await win?.close();
    await xvfb?.stop();
    process.exit(code);
  })();
  return stopping;
}
