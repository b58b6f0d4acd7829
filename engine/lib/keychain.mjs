// Provider keys in this machine's keychain, through the Secret Service with
// libsecret's `secret-tool`. A key travels on the tool's standard input only:
// never on a command line, in a log or in a file of ours.
import { spawn } from 'node:child_process';

export const PROVIDERS = Object.freeze([
  Object.freeze({ id: 'openai', label: 'OpenAI', keyPage: 'https://platform.openai.com/api-keys' }),
  Object.freeze({ id: 'anthropic', label: 'Anthropic', keyPage: 'https://console.anthropic.com/settings/keys' }),
  Object.freeze({ id: 'google', label: 'Google Gemini', keyPage: 'https://aistudio.google.com/app/apikey' }),
  Object.freeze({ id: 'mistral', label: 'Mistral', keyPage: 'https://console.mistral.ai/api-keys' }),
  Object.freeze({ id: 'openrouter', label: 'OpenRouter', keyPage: 'https://openrouter.ai/keys' }),
]);

const SERVICE = 'kelvra-desktop';
const TOOL_TIMEOUT_MS = 10_000;

// Nothing falls back to a plain file when the keychain is away: the answer
// says so and nothing is kept.
export function keychainUnreachable(what) {
  return {
    ok: false,
    code: 'keychain-unreachable',
    error: `This computer's keychain could not be reached, so ${what}. Kelvra keeps provider keys only in the keychain (the Secret Service): unlock it, or start one, and try again.`,
  };
}

// → { list(), store(provider, key), remove(provider) }; each resolves to an
// outcome: { ok: true, ... } or { ok: false, code, error }.
export function createKeychain({ env = process.env, tool = 'secret-tool' } = {}) {
  const attributes = (provider) => ['service', SERVICE, 'provider', provider];

  // Standard output is not read at all: a lookup prints the key, and the
  // engine only needs to know whether there is one.
  function run(args, input = '') {
    return new Promise((resolve) => {
      let child;
      try {
        child = spawn(tool, args, { env, stdio: ['pipe', 'ignore', 'pipe'], timeout: TOOL_TIMEOUT_MS });
      } catch {
        resolve({ code: null, stderr: '' });
        return;
      }
      let stderr = '';
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (chunk) => { stderr += chunk; });
      child.on('error', () => resolve({ code: null, stderr }));
      child.on('close', (code) => resolve({ code, stderr }));
      child.stdin.on('error', () => {});
      child.stdin.end(input);
    });
  }

  // A lookup that finds nothing exits 1 and says nothing; one that cannot
  // reach the Secret Service says why on standard error.
  async function hasKey(provider) {
    const { code, stderr } = await run(['lookup', ...attributes(provider)]);
    if (code === 0) return { ok: true, connected: true };
    if (code === 1 && stderr.trim() === '') return { ok: true, connected: false };
    return keychainUnreachable('Kelvra cannot tell which keys it holds');
  }

  async function list() {
    const providers = [];
    for (const { id, label, keyPage } of PROVIDERS) {
      const found = await hasKey(id);
      if (!found.ok) return found;
      providers.push({ id, label, keyPage, connected: found.connected });
    }
    return { ok: true, providers };
  }

  async function store(provider, key) {
    const known = PROVIDERS.find((p) => p.id === provider);
    const { code } = await run(['store', `--label=Kelvra: ${known.label} API key`, ...attributes(provider)], key);
    if (code !== 0) return keychainUnreachable('the key was not stored');
    // The tool can exit 0 after a keyring refused the item; believe only a
    // lookup.
    const found = await hasKey(provider);
    if (!found.ok || !found.connected) return keychainUnreachable('the key was not stored');
    return { ok: true };
  }

  async function remove(provider) {
    const { code } = await run(['clear', ...attributes(provider)]);
    const found = code === 0 ? await hasKey(provider) : null;
    if (!found?.ok || found.connected) return keychainUnreachable('the key was not deleted');
    return { ok: true };
  }

  return { list, store, remove };
}
