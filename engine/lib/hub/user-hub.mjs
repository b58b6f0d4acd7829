// Putting this engine on the relay as the user's hub, from what the command
// line and the environment say: the relay address (--relay, else
// KELVRA_RELAY_URL), the account kept in the state folder, the vault.
// KELVRA_HUB_FRAGMENT_PACE_MS slows the chat stream down (tests catch it mid-answer).
import { buildRelayEndpoint } from '../../../web/lib/pairing.mjs';
import { createNoteStore } from '../note-store.mjs';
import { startHub } from './hub.mjs';
import { loadHubAccount } from './hub-account.mjs';
import { claimHubLock } from './hub-lock.mjs';

export const NO_RELAY_WORDS = 'No relay address: pass --relay URL or set KELVRA_RELAY_URL.';

// → the relay address to use, or null when none is configured.
export function chooseRelayBase({ flag, env }) {
  const base = (flag ?? env.KELVRA_RELAY_URL ?? '').trim();
  return base === '' ? null : base;
}

// → { ok: true, hub } or { ok: false, error }.
export async function connectUserHub({ relayBase, vaultRoot, dir, env, say, log }) {
  const account = await loadHubAccount({ dir, env });
  if (!account.ok) return account;
  // The same rule as every device: a token never goes onto a plaintext
  // socket to another machine.
  const endpoint = buildRelayEndpoint(relayBase, account.accountId);
  if (!endpoint.ok) return { ok: false, error: endpoint.error };
  const lock = await claimHubLock(dir);
  if (!lock.ok) return lock;
  const hub = await startHub({
    dir,
    store: createNoteStore(vaultRoot),
    endpoint: endpoint.endpoint,
    accountId: account.accountId,
    token: account.token,
    say,
    log,
    fragmentPaceMs: fragmentPace(env),
  }).catch((error) => {
    lock.release();
    throw error;
  });
  return {
    ok: true,
    hub: {
      ...hub,
      stop() {
        hub.stop();
        lock.release();
      },
    },
  };
}

function fragmentPace(env) {
  const ms = Number(env.KELVRA_HUB_FRAGMENT_PACE_MS ?? 0);
  return Number.isFinite(ms) && ms > 0 ? ms : 0;
}
