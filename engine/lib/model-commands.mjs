// The two commands the front door hands a person: `detect` says which local
// model runtimes answer on this machine, and `connect <provider>` puts a
// provider key into the machine's keychain. The key is read from standard
// input, never from the command line, where any process could read it.
import { PROVIDERS } from './keychain.mjs';

// Each runtime's own default port and its list-models route on loopback.
export const RUNTIMES = Object.freeze([
  Object.freeze({ id: 'ollama', label: 'Ollama', origin: 'http://127.0.0.1:11434', path: '/api/tags', models: (body) => body?.models?.map((m) => m.name) }),
  Object.freeze({ id: 'lmstudio', label: 'LM Studio', origin: 'http://127.0.0.1:1234', path: '/v1/models', models: (body) => body?.data?.map((m) => m.id) }),
]);

const DETECT_TIMEOUT_MS = 1_500;

// → [{ id, label, origin, up, models, reason }]: one line of fact per runtime.
export async function detectRuntimes({ runtimes = RUNTIMES, fetchImpl = globalThis.fetch, timeoutMs = DETECT_TIMEOUT_MS } = {}) {
  return Promise.all(runtimes.map((runtime) => askRuntime(runtime, fetchImpl, timeoutMs)));
}

async function askRuntime(runtime, fetchImpl, timeoutMs) {
  const { id, label, origin } = runtime;
  try {
    const res = await fetchImpl(origin + runtime.path, { signal: AbortSignal.timeout(timeoutMs), headers: { accept: 'application/json' } });
    const body = await res.json().catch(() => null);
    const models = res.ok ? runtime.models(body) : null;
    if (!Array.isArray(models)) return { id, label, origin, up: false, models: [], reason: `something answered, but not as ${label} (HTTP ${res.status})` };
    return { id, label, origin, up: true, models: models.map(String), reason: null };
  } catch (error) {
    return { id, label, origin, up: false, models: [], reason: `nothing answered (${error?.cause?.code ?? error?.message ?? error})` };
  }
}

export function detectReport(found) {
  const lines = found.map((r) => {
    if (!r.up) return `${r.label} at ${r.origin}: ${r.reason}.`;
    const models = r.models.length === 0 ? 'no models pulled yet' : r.models.join(', ');
    return `${r.label} at ${r.origin}: running, with ${models}.`;
  });
  const any = found.some((r) => r.up);
  lines.push(any
    ? 'Kelvra can think with what is running here; nothing leaves this machine.'
    : 'No model is running on this machine. Start Ollama or LM Studio, then run kelvra detect again.');
  return { code: 0, out: lines.join('\n') };
}

// → { code, out }. `readKey` resolves to the text typed or piped in.
export async function connectProvider(providerId, { keychain, readKey }) {
  const provider = PROVIDERS.find((p) => p.id === providerId);
  if (!provider) {
    return { code: 2, out: `Kelvra does not know the provider "${providerId}". Choose one of ${PROVIDERS.map((p) => p.id).join(', ')}.` };
  }
  const key = String((await readKey(`Paste your ${provider.label} key (it is not shown) and press Enter: `)) ?? '').trim();
  if (!key) return { code: 1, out: `No key was given, so nothing was stored. Make one at ${provider.keyPage}.` };
  const stored = await keychain.store(provider.id, key);
  if (!stored.ok) return { code: 1, out: stored.error };
  return { code: 0, out: `Your ${provider.label} key is in this computer's keychain. No screen in Kelvra can read it back.` };
}

// A terminal gets a prompt and no echo; a pipe is read to its first line.
export function readSecretLine(prompt, { stdin = process.stdin, stderr = process.stderr } = {}) {
  return new Promise((resolve) => {
    let text = '';
    const finish = () => {
      if (stdin.isTTY) {
        stdin.setRawMode(false);
        stderr.write('\n');
      }
      stdin.pause();
      stdin.removeListener('data', onData);
      stdin.removeListener('end', finish);
      resolve(text.split(/\r?\n/)[0]);
    };
    const onData = (chunk) => {
      for (const ch of chunk) {
        if (ch === '\u0003') return finish(text = '');
        if (ch === '\r' || ch === '\n') return finish();
        if (stdin.isTTY && (ch === '\u007f' || ch === '\b')) text = text.slice(0, -1);
        else text += ch;
      }
      return undefined;
    };
    if (stdin.isTTY) {
      stderr.write(prompt);
      stdin.setRawMode(true);
    }
    stdin.setEncoding('utf8');
    stdin.on('data', onData);
    stdin.on('end', finish);
    stdin.resume();
  });
}
