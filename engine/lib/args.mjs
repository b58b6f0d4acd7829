// The engine's command line, read into a plain record. Unknown words are
// refused rather than ignored: a mistyped flag must not start a server on a
// vault the person did not mean.

export const USAGE = [
  'usage: kelvra.mjs serve-app --port 0 [--vault DIR] [--hosted URL]',
  '       kelvra.mjs ui [--port N] [--vault DIR] [--hosted URL]',
].join('\n');

const COMMANDS = Object.freeze(['serve-app', 'ui']);
const HELP_WORDS = Object.freeze(['help', '--help', '-h']);
const FLAGS = Object.freeze(['--port', '--vault', '--hosted']);

// → { ok: true, command, port, vault, hosted } (vault and hosted null when
//   not given),
//   { ok: true, command: 'help' }, or { ok: false, error }.
export function parseArgs(argv) {
  const [command, ...rest] = argv;
  if (HELP_WORDS.includes(command)) return { ok: true, command: 'help' };
  if (!COMMANDS.includes(command)) {
    return { ok: false, error: command ? `unknown command "${command}"` : 'no command given' };
  }
  const values = {};
  for (let i = 0; i < rest.length; i += 1) {
    const [flag, inline] = splitFlag(rest[i]);
    if (!FLAGS.includes(flag)) return { ok: false, error: `unknown option "${rest[i]}"` };
    const value = inline ?? rest[++i];
    if (value === undefined || value === '') return { ok: false, error: `${flag} needs a value` };
    values[flag] = value;
  }
  const port = values['--port'] === undefined ? 0 : readPort(values['--port']);
  if (port === null) return { ok: false, error: `--port must be a number from 0 to 65535, not "${values['--port']}"` };
  return { ok: true, command, port, vault: values['--vault'] ?? null, hosted: values['--hosted'] ?? null };
}

function splitFlag(word) {
  const eq = word.indexOf('=');
  return word.startsWith('--') && eq > 0 ? [word.slice(0, eq), word.slice(eq + 1)] : [word, undefined];
}

function readPort(text) {
  if (!/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port <= 65535 ? port : null;
}
