// The relay journey in a browser: the hosted-style page on a loopback origin the
// relay stand-in admits, the stand-in with one account, the engine's hub on a
// temporary vault, and Chromium, for the whole file. The hub can be stopped and
// started again on the same state, as a machine that sleeps and wakes; the relay
// can be restarted on its port, with or without a shared store behind it.
import { after, before } from 'node:test';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { HOSTED_CONNECT_SRC } from '../../engine/lib/web-assets.mjs';
import { startRedis } from '../hosted/relay-harness.mjs';
import { launchBrowser } from './browser.mjs';
import { removeDir, startHostedProcess } from './hosted.mjs';
import { hubEnv, makeHubStateDir, pairCommand, startHubProcess, startRelayWithAccount } from './hub.mjs';
import { openPage } from './pages.mjs';
import { startStaticServer } from './static-server.mjs';

export const READY_TEXT = 'Connected to your hub.';

// files: the hub's vault. redis: the relay keeps its frames in a redis-server
// of its own. hubVars: more environment for the hub process.
export function useRelayHub(files, { redis = false, hubVars = {} } = {}) {
  const fx = { browser: null, server: null, relay: null, hub: null, vault: null, hubState: null, env: null, accountId: null, token: null, redis: null };

  fx.startHub = async () => {
    fx.hub = await startHubProcess({ vault: fx.vault, stateDir: fx.hubState, relayUrl: fx.relay.url, env: fx.env });
  };
  fx.stopHub = async () => {
    await fx.hub?.stop();
    fx.hub = null;
  };
  // What `kelvra hub pair` printed: account, one-time code and key.
  fx.pair = () => pairCommand(fx.env);
  fx.pairedDevices = () => JSON.parse(readFileSync(join(fx.hubState, 'hub-devices.json'), 'utf8')).devices;

  // The relay stopped and started again on its port and state. `redis: false`
  // brings it back on memory alone, a relay that lost every frame it kept.
  fx.restartRelay = async ({ redis: keepStore = Boolean(fx.redis) } = {}) => {
    const port = new URL(fx.relay.url).port;
    await fx.relay.stop();
    const args = ['--port', port, '--state', fx.relay.stateDir, '--allow-origin', new URL(fx.server.url).origin];
    if (keepStore) args.push('--redis', fx.redis.url);
    fx.relay = { ...fx.relay, ...(await startHostedProcess(args)) };
  };

  // A plain browser on the pairing screen, with every subtitle it shows, and the label
  // of every notice the notes pane draws, recorded in order.
  fx.openPairing = async (t) => {
    const opened = await openPage(t, fx.browser, { url: fx.server.url, waitFor: '#view [data-pair]' });
    const logged = [];
    opened.page.on('console', (msg) => logged.push(msg.text()));
    const sockets = [];
    opened.page.on('websocket', (ws) => sockets.push(ws));
    await opened.page.evaluate(() => {
      window.subtitles = [];
      new MutationObserver(() => {
        const said = document.getElementById('subtitle').textContent;
        if (window.subtitles.at(-1) !== said) window.subtitles.push(said);
      }).observe(document.getElementById('subtitle'), { childList: true, characterData: true, subtree: true });
      window.notices = [];
      new MutationObserver(() => {
        for (const label of document.querySelectorAll('#homeNotes .notice .label')) window.notices.push(label.textContent);
      }).observe(document.getElementById('view'), { childList: true, subtree: true });
    });
    await opened.page.click('#view [data-pair]');
    await opened.page.waitForSelector('#pairForm');
    return { ...opened, logged, sockets };
  };

  fx.typePairing = async (page, { accountId, code, token, relayBase = fx.relay.url, apiBase = fx.relay.url }) => {
    await page.fill('#accountId', accountId);
    await page.fill('#code', code);
    await page.fill('#token', token);
    await page.click('#pairForm summary');
    await page.fill('#relayBase', relayBase);
    await page.fill('#apiBase', apiBase);
    await page.click('#pairForm button[type="submit"]');
  };

  // Paired through the form with a fresh code, and READY.
  fx.pairThroughForm = async (t) => {
    const opened = await fx.openPairing(t);
    const printed = await fx.pair();
    await fx.typePairing(opened.page, printed);
    await subtitleIs(opened.page, READY_TEXT);
    return { ...opened, printed };
  };

  // A fresh page paired through the form with what `kelvra hub pair` printed,
  // once the link says the hub is there.
  fx.pairedPage = async (t, options = {}) => {
    const opened = await openPage(t, fx.browser, { url: fx.server.url, waitFor: '#view [data-pair]', ...options });
    const { page } = opened;
    await page.click('#view [data-pair]');
    await fx.typePairing(page, await fx.pair());
    await page.waitForFunction(() => document.getElementById('railStatus').textContent === 'Reading your machine');
    return opened;
  };

  before(async () => {
    // The stand-in's relay and API on this machine speak plain ws and http, which the
    // hosted policy does not admit by itself (a deployment admits its own API host).
    fx.server = await startStaticServer({ connectSrc: [...HOSTED_CONNECT_SRC, 'ws://127.0.0.1:*', 'http://127.0.0.1:*'] });
    if (redis) fx.redis = await startRedis();
    fx.relay = await startRelayWithAccount({ allowOrigins: [new URL(fx.server.url).origin], redisUrl: fx.redis?.url });
    ({ accountId: fx.accountId, token: fx.token } = fx.relay);
    fx.vault = mkdtempSync(join(tmpdir(), 'kelvra-pair-vault-'));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(fx.vault, path)), { recursive: true });
      writeFileSync(join(fx.vault, path), text);
    }
    fx.hubState = makeHubStateDir();
    fx.env = { ...hubEnv({ stateDir: fx.hubState, accountId: fx.accountId, token: fx.token }), ...hubVars };
    await fx.startHub();
    fx.browser = await launchBrowser();
  });

  after(async () => {
    await fx.browser?.close();
    await fx.stopHub();
    await fx.relay?.stop();
    await fx.redis?.stop();
    await fx.server?.close();
    for (const dir of [fx.vault, fx.hubState]) if (dir) rmSync(dir, { recursive: true, force: true });
    if (fx.relay) removeDir(fx.relay.stateDir);
  });
  return fx;
}

export const subtitleIs = (page, text, timeout) => page.waitForFunction((s) => document.getElementById('subtitle').textContent === s, text, { timeout });
