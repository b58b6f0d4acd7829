// The engine's change record inside the vault: a forced write first keeps
// the version it is about to overwrite, with the reason and the time, so
// "keep mine" never destroys anybody's writing for good.
import { randomBytes } from 'node:crypto';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { writeFileAtomic } from './atomic-write.mjs';
import { CONTROL_FOLDER } from './note-path.mjs';

export const CHANGES_FOLDER = join(CONTROL_FOLDER, 'changes');

// One JSON file per kept version; returns its vault-relative name. The text
// is kept as text when the bytes are valid UTF-8, else as base64, so the
// record is always the exact bytes that were on disk.
export async function keepOverwritten(root, { path, bytes, hash, reason, time }) {
  const folder = join(root, CHANGES_FOLDER);
  await mkdir(folder, { recursive: true });
  const name = `${time.toISOString().replaceAll(':', '-')}-${randomBytes(4).toString('hex')}.json`;
  const text = bytes.toString('utf8');
  const body = Buffer.from(text, 'utf8').equals(bytes) ? { content: text } : { contentBase64: bytes.toString('base64') };
  const entry = { time: time.toISOString(), path, reason, hash, ...body };
  await writeFileAtomic(join(folder, name), `${JSON.stringify(entry, null, 2)}\n`);
  return join(CHANGES_FOLDER, name);
}
