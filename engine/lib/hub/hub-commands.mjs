// The hub's one-shot commands: `hub pair`, `halt [reason]` and `resume`.
// → { code, out } for the caller to print.
import { engageHalt, releaseHalt } from './governance-files.mjs';
import { loadHubAccount } from './hub-account.mjs';
import { mintPairingCode, pairingInstructions } from './pairing-codes.mjs';

export async function runHubCommand(args, { dir, env, now = new Date() }) {
  if (args.command === 'hub' && args.action === 'pair') {
    const account = await loadHubAccount({ dir, env });
    if (!account.ok) return { code: 1, out: account.error };
    const minted = await mintPairingCode({ dir, accountId: account.accountId, now: now.getTime() });
    return { code: 0, out: pairingInstructions({ accountId: account.accountId, token: account.token, ...minted }) };
  }
  if (args.command === 'halt') {
    const path = await engageHalt(dir, { reason: args.reason, now });
    return { code: 0, out: `Halted: ${path} exists, so nothing new runs on this machine. Run \`kelvra resume\` to lift it.` };
  }
  if (args.command === 'resume') {
    const lifted = await releaseHalt(dir);
    return { code: 0, out: lifted ? 'Resumed: the kill switch is gone.' : 'The kill switch was not engaged; nothing changed.' };
  }
  throw new Error(`runHubCommand: not a hub command: ${args.command}`);
}
