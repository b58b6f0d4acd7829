// One-time pairing codes. `kelvra hub pair` mints one into the state folder
// and the running hub reads it when a device's first proof arrives. A code
// is used once: consuming it renames the waiting file away, and a rename
// succeeds for exactly one taker, even across two hub processes.
import { rename } from 'node:fs/promises';
import { join } from 'node:path';
import { createPairingCode } from '../../../web/vendor/relay/crypto.mjs';
import { readStateRecord, writeStateRecord } from './state-file.mjs';

export const WAITING_FILE = 'pairing-code.json';
export const SPENT_FILE = 'pairing-code.spent.json';

// → { code, secret, expiresAt }. A new code replaces any code still waiting.
export async function mintPairingCode({ dir, accountId, now = Date.now() }) {
  const minted = createPairingCode({ accountId, now });
  await writeStateRecord(dir, WAITING_FILE, { secret: minted.secret, expiresAt: minted.expiresAt, mintedAt: now });
  return { code: minted.code, secret: minted.secret, expiresAt: minted.expiresAt };
}

// → { waiting, spent }: each { secret, expiresAt } or null.
export async function readPairingCodes(dir) {
  const [waiting, spent] = await Promise.all([readCode(dir, WAITING_FILE), readCode(dir, SPENT_FILE)]);
  return { waiting, spent };
}

// → true when this call took the waiting code `secret`, false when it was
// already taken or replaced.
export async function consumePairingCode(dir, secret) {
  const waiting = await readCode(dir, WAITING_FILE);
  if (waiting?.secret !== secret) return false;
  try {
    await rename(join(dir, WAITING_FILE), join(dir, SPENT_FILE));
  } catch (error) {
    if (error.code === 'ENOENT') return false;
    throw error;
  }
  return true;
}

async function readCode(dir, name) {
  const record = await readStateRecord(dir, name).catch(() => null);
  if (typeof record?.secret !== 'string' || !Number.isFinite(record?.expiresAt)) return null;
  return { secret: record.secret, expiresAt: record.expiresAt };
}

// The words `kelvra hub pair` prints: three things a person copies into the
// pairing form, and how long the code lasts.
export function pairingInstructions({ accountId, code, token, expiresAt }) {
  const until = new Date(expiresAt).toISOString().slice(11, 16);
  return [
    'To connect another device, open Kelvra there, choose "Connect another device" and type these three things:',
    '',
    `  Account:          ${accountId}`,
    `  One-time code:    ${code}`,
    `  Your Kelvra key:  ${token}`,
    '',
    `The code works once and lasts five minutes (until ${until} UTC). Keep the key to yourself: it opens your account.`,
  ].join('\n');
}
