// The relay journey in a browser: the hosted-style page on a loopback origin the
// relay stand-in admits, the stand-in with one account, the engine's hub on a
// temporary vault, and Chromium, for the whole file. The hub can be stopped and
// started again on the same state, as a machine that sleeps and wakes.
import { after, before } from 'node:test';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { HOSTED_CONNECT_SRC } from '../../engine/lib/web-assets.mjs';
import { launchBrowser } from './browser.mjs';
import { removeDir } from './hosted.mjs';
import { hubEnv, makeHubStateDir, pairCommand, startHubProcess, startRelayWithAccount } from './hub.mjs';
import { startStaticServer } from './static-server.mjs';

export function useRelayHub(files) {
  const fx = { browser: null, server: null, relay: null, hub: null, vault: null, hubState: null, env: null, accountId: null, token: null };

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

  before(async () => {
    // A relay on this machine speaks plain ws, which the hosted policy does not admit by itself.
    fx.server = await startStaticServer({ connectSrc: [...HOSTED_CONNECT_SRC, 'ws://127.0.0.1:*'] });
    fx.relay = await startRelayWithAccount({ allowOrigins: [new URL(fx.server.url).origin] });
    ({ accountId: fx.accountId, token: fx.token } = fx.relay);
    fx.vault = mkdtempSync(join(tmpdir(), 'kelvra-pair-vault-'));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(fx.vault, path)), { recursive: true });
      writeFileSync(join(fx.vault, path), text);
    }
    fx.hubState = makeHubStateDir();
    fx.env = hubEnv({ stateDir: fx.hubState, accountId: fx.accountId, token: fx.token });
    await fx.startHub();
    fx.browser = await launchBrowser();
  });

  after(async () => {
    await fx.browser?.close();
    await fx.stopHub();
    await fx.relay?.stop();
    await fx.server?.close();
    for (const dir of [fx.vault, fx.hubState]) if (dir) rmSync(dir, { recursive: true, force: true });
    if (fx.relay) removeDir(fx.relay.stateDir);
  });
  return fx;
}
