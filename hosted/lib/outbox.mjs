// "Mail": the stand-in sends nothing; each letter is a file in the outbox
// folder under the state folder, where a person or a test reads the link.
import { randomBytes } from 'node:crypto';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

export function createOutbox(dir, now = Date.now) {
  return {
    dir,
    // → the letter's path. Private: a letter carries a one-use token.
    async send({ to, subject, text }) {
      await mkdir(dir, { recursive: true, mode: 0o700 });
      const file = join(dir, `${now()}-${randomBytes(6).toString('hex')}.eml`);
      const letter = [`To: ${to}`, `Subject: ${subject}`, '', text, ''].join('\n');
      await writeFile(file, letter, { mode: 0o600, flag: 'wx' });
      return file;
    },
  };
}
