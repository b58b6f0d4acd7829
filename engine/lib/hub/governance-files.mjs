// The machine's governance, as files in the engine's state folder: the kill
// switch (while the file exists, nothing new may spawn) and the spawn
// ledger (one JSON record per line, appended by whoever spawns). The hub
// reports them as they are; what the lines mean is decided by the client.
import { open, readFile, rm, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { writeFileAtomic } from '../atomic-write.mjs';
import { fsWords } from '../fs-words.mjs';
import { ensureStateDir } from './state-file.mjs';

export const HALT_FILE = 'HALT';
export const LEDGER_FILE = 'spawn-ledger.jsonl';
// Far more than the newest few hundred records the client keeps.
export const LEDGER_TAIL_BYTES = 256 * 1024;

export function governancePaths(dir) {
  return { haltPath: join(dir, HALT_FILE), logPath: join(dir, LEDGER_FILE) };
}

// → the payload of "governance.read": { halt, ledgerText?, paths }.
export async function readGovernance(dir) {
  const paths = governancePaths(dir);
  const [halt, ledgerText] = await Promise.all([readHalt(paths.haltPath), readLedgerTail(paths.logPath)]);
  return { halt, ...(ledgerText === null ? {} : { ledgerText }), paths };
}

// A switch that exists but cannot be read counts as on: the runtime fails closed.
export async function readHalt(path) {
  let text;
  try {
    text = await readFile(path, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return { halted: false, path };
    return { halted: true, unreadable: true, path, reason: `The halt file could not be read: ${fsWords(error)}.` };
  }
  const { reason, at } = parseHaltText(text);
  return { halted: true, path, ...(reason ? { reason } : {}), ...(at ? { at } : {}) };
}

// The switch is written by `kelvra halt`, but a person may also just create
// the file; any text in it that is not our record is its reason.
function parseHaltText(text) {
  try {
    const record = JSON.parse(text);
    if (record && typeof record === 'object') {
      return { reason: typeof record.reason === 'string' ? record.reason : '', at: typeof record.at === 'string' ? record.at : '' };
    }
  } catch {
    // Not our record: the words are the reason.
  }
  return { reason: text.trim(), at: '' };
}

// → the ledger's last lines as text, or null when it cannot be read. A cut
// through the middle of a line drops that partial line.
export async function readLedgerTail(path, { maxBytes = LEDGER_TAIL_BYTES } = {}) {
  let handle;
  try {
    handle = await open(path, 'r');
  } catch {
    return null;
  }
  try {
    const { size } = await handle.stat();
    const start = Math.max(0, size - maxBytes);
    const buffer = Buffer.alloc(size - start);
    await handle.read(buffer, 0, buffer.length, start);
    const text = buffer.toString('utf8');
    return start === 0 ? text : text.slice(text.indexOf('\n') + 1);
  } catch {
    return null;
  } finally {
    await handle.close();
  }
}

export async function engageHalt(dir, { reason = '', now = new Date() } = {}) {
  await ensureStateDir(dir);
  const { haltPath } = governancePaths(dir);
  await writeFileAtomic(haltPath, `${JSON.stringify({ reason, at: now.toISOString() })}\n`, { mode: 0o600 });
  return haltPath;
}

// → true when a switch was removed, false when none was engaged.
export async function releaseHalt(dir) {
  const { haltPath } = governancePaths(dir);
  const there = await stat(haltPath).then(() => true, () => false);
  await rm(haltPath, { force: true, recursive: true });
  return there;
}
