// The stand-in's command line, read into a plain record. Unknown words are
// refused, not ignored.

export const USAGE = [
  'usage: kelvra-hosted.mjs [--port N] [--state DIR] [--redis URL] [--allow-origin ORIGIN]...',
  '       kelvra-hosted.mjs account --state DIR --email ADDRESS [--cap-cents N] [--password P]',
  '       kelvra-hosted.mjs cap --state DIR --account ID --cap-cents N',
].join('\n');

// The hosted web client's own origin; never the loopback engine's, which
// reaches the service through its own forwarding instead.
export const DEFAULT_ALLOW_ORIGINS = Object.freeze(['https://app.kelvra.example']);
export const DEFAULT_STATE_DIR = '.kelvra-hosted';

const COMMANDS = Object.freeze({
  serve: { flags: ['--port', '--state', '--redis', '--allow-origin'], required: [] },
  account: { flags: ['--state', '--email', '--cap-cents', '--password'], required: ['--state', '--email'] },
  cap: { flags: ['--state', '--account', '--cap-cents'], required: ['--state', '--account', '--cap-cents'] },
});
const HELP_WORDS = Object.freeze(['help', '--help', '-h']);

// → { ok: true, command, port, state, redis, allowOrigins, email, capCents,
//   password, account } or { ok: true, command: 'help' } or { ok: false, error }.
// `env` supplies KELVRA_HOSTED_ALLOW_ORIGINS (comma-separated) when no
// --allow-origin is given.
export function parseArgs(argv, env = {}) {
  if (HELP_WORDS.includes(argv[0])) return { ok: true, command: 'help' };
  const command = Object.hasOwn(COMMANDS, argv[0] ?? '') && argv[0] !== 'serve' ? argv[0] : 'serve';
  const rest = command === 'serve' ? argv : argv.slice(1);
  const { flags, required } = COMMANDS[command];
  const values = { '--allow-origin': [] };
  for (let i = 0; i < rest.length; i += 1) {
    const [flag, inline] = splitFlag(rest[i]);
    if (!flags.includes(flag)) return { ok: false, error: `unknown option "${rest[i]}" for ${command}` };
    const value = inline ?? rest[++i];
    if (value === undefined || value === '') return { ok: false, error: `${flag} needs a value` };
    if (flag === '--allow-origin') values[flag].push(value);
    else values[flag] = value;
  }
  const missing = required.find((flag) => values[flag] === undefined);
  if (missing) return { ok: false, error: `${command} needs ${missing}` };

  const port = values['--port'] === undefined ? 0 : wholeNumber(values['--port'], 65535);
  if (port === null) return { ok: false, error: `--port must be a number from 0 to 65535, not "${values['--port']}"` };
  const capCents = values['--cap-cents'] === undefined ? null : wholeNumber(values['--cap-cents'], Number.MAX_SAFE_INTEGER);
  if (capCents === null && values['--cap-cents'] !== undefined) return { ok: false, error: `--cap-cents must be a whole number of cents, not "${values['--cap-cents']}"` };
  const allowOrigins = readOrigins(values['--allow-origin'].length ? values['--allow-origin'] : splitList(env.KELVRA_HOSTED_ALLOW_ORIGINS));
  if (!allowOrigins.ok) return allowOrigins;
  return {
    ok: true,
    command,
    port,
    state: values['--state'] ?? DEFAULT_STATE_DIR,
    redis: values['--redis'] ?? null,
    allowOrigins: allowOrigins.origins.length ? allowOrigins.origins : [...DEFAULT_ALLOW_ORIGINS],
    email: values['--email'] ?? null,
    capCents,
    password: values['--password'] ?? null,
    account: values['--account'] ?? null,
  };
}

// An origin is compared as the browser sends it: scheme, host and port,
// nothing after. Anything else in the list is a mistake worth stopping for.
function readOrigins(list) {
  const origins = [];
  for (const text of list) {
    let url;
    try {
      url = new URL(text);
    } catch {
      return { ok: false, error: `"${text}" is not an origin like https://app.example.com` };
    }
    const origin = originOf(url);
    if (!origin || origin !== text.replace(/\/$/, '')) {
      return { ok: false, error: `"${text}" is not an origin like https://app.example.com` };
    }
    origins.push(origin);
  }
  return { ok: true, origins };
}

// The desktop window's stored client is served as kelvra://app, an origin
// URL spells "null" for any scheme it does not know, so it is built by hand.
function originOf(url) {
  if (['http:', 'https:'].includes(url.protocol)) return url.origin;
  if (url.protocol === 'kelvra:' && url.host && !url.username && !url.password) return `${url.protocol}//${url.host}`;
  return null;
}

function splitList(text) {
  return String(text ?? '').split(',').map((part) => part.trim()).filter(Boolean);
}

function splitFlag(word) {
  const eq = word.indexOf('=');
  return word.startsWith('--') && eq > 0 ? [word.slice(0, eq), word.slice(eq + 1)] : [word, undefined];
}

function wholeNumber(text, max) {
  if (!/^\d{1,16}$/.test(text)) return null;
  const value = Number(text);
  return value <= max ? value : null;
}
