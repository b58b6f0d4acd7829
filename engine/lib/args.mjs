// The engine's command line, read into a plain record. Unknown words are
// refused rather than ignored: a mistyped flag must not start a server on a
// vault the person did not mean.

export const USAGE = [
  'usage: kelvra.mjs serve-app --port 0 [--vault DIR] [--hosted URL] [--relay URL]',
  '       kelvra.mjs ui [--port N] [--vault DIR] [--hosted URL] [--relay URL]',
  '       kelvra.mjs log [--vault DIR] [PATH]     the change record, newest first',
  '       kelvra.mjs undo [--vault DIR] ID        put back the version a write replaced',
  '       kelvra.mjs hub [--vault DIR] [--relay URL]   be the hub your other devices reach',
  '       kelvra.mjs hub pair                     a one-time code to pair another device',
  '       kelvra.mjs halt [REASON]                engage the kill switch: nothing new runs',
  '       kelvra.mjs resume                       lift the kill switch',
  '       kelvra.mjs detect                       which local model runtimes answer on this machine',
  '       kelvra.mjs connect PROVIDER             store a provider key (read from standard input) in the keychain',
].join('\n');

const SERVERS = Object.freeze(['serve-app', 'ui']);
const HUB_ACTIONS = Object.freeze(['pair']);
const HELP_WORDS = Object.freeze(['help', '--help', '-h']);
// What each command takes: its flags and the name of its one word, if any.
const SHAPES = Object.freeze({
  'serve-app': { flags: ['--port', '--vault', '--hosted', '--relay'], word: null },
  'ui': { flags: ['--port', '--vault', '--hosted', '--relay'], word: null },
  'log': { flags: ['--vault'], word: 'path', optional: true },
  'undo': { flags: ['--vault'], word: 'id', optional: false },
  'hub': { flags: ['--vault', '--relay'], word: 'action', optional: true },
  // The reason is free text: every word after the command is part of it.
  'halt': { flags: [], word: 'reason', optional: true, rest: true },
  'resume': { flags: [], word: null },
  'detect': { flags: [], word: null },
  'connect': { flags: [], word: 'provider', optional: false },
});

// → { ok: true, command, port, vault, hosted, relay } for the servers (vault,
//   hosted and relay null when not given), { ok: true, command: 'log', vault, path } (path null for all),
//   { ok: true, command: 'undo', vault, id }, { ok: true, command: 'hub', vault, relay, action }
//   (action 'pair' or null), { ok: true, command: 'halt', reason }, { ok: true, command: 'resume' },
//   { ok: true, command: 'detect' }, { ok: true, command: 'connect', provider },
//   { ok: true, command: 'help' }, or { ok: false, error }.
export function parseArgs(argv) {
  const [command, ...rest] = argv;
  if (HELP_WORDS.includes(command)) return { ok: true, command: 'help' };
  if (!Object.hasOwn(SHAPES, command)) {
    return { ok: false, error: command ? `unknown command "${command}"` : 'no command given' };
  }
  const shape = SHAPES[command];
  const values = {};
  const words = [];
  for (let i = 0; i < rest.length; i += 1) {
    const [flag, inline] = splitFlag(rest[i]);
    if (shape.word && !flag.startsWith('-')) {
      words.push(rest[i]);
      continue;
    }
    if (!shape.flags.includes(flag)) return { ok: false, error: `unknown option "${rest[i]}"` };
    const value = inline ?? rest[++i];
    if (value === undefined || value === '') return { ok: false, error: `${flag} needs a value` };
    values[flag] = value;
  }
  const vault = values['--vault'] ?? null;
  const relay = values['--relay'] ?? null;
  if (command === 'resume' || command === 'detect') return { ok: true, command };
  if (command === 'connect') {
    return words.length === 1 ? { ok: true, command, provider: words[0] } : { ok: false, error: 'connect takes one provider, such as "kelvra connect openai"' };
  }
  if (shape.rest) return { ok: true, command, [shape.word]: words.join(' ') };
  if (command === 'hub') {
    if (words.length > 1 || (words.length === 1 && !HUB_ACTIONS.includes(words[0]))) {
      return { ok: false, error: `hub takes no word but "pair", not "${words.join(' ')}"` };
    }
    return { ok: true, command, vault, relay, action: words[0] ?? null };
  }
  if (!SERVERS.includes(command)) {
    if (words.length > 1) return { ok: false, error: `${command} takes one ${shape.word}, not ${words.length}` };
    if (words.length === 0 && !shape.optional) return { ok: false, error: `${command} needs the ${shape.word} of a change (the log command lists them)` };
    return { ok: true, command, vault, [shape.word]: words[0] ?? null };
  }
  const port = values['--port'] === undefined ? 0 : readPort(values['--port']);
  if (port === null) return { ok: false, error: `--port must be a number from 0 to 65535, not "${values['--port']}"` };
  return { ok: true, command, port, vault, hosted: values['--hosted'] ?? null, relay };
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
