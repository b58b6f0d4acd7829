// The conversation with the engine that served this page. The engine answers
// one JSON object a line: fragments as they are written, then the reply (or a
// refusal), so the page can paint an answer while it is being written.

import { TOKEN_HEADER } from './local-engine.mjs';

export const LOCAL_CHAT_PATH = '/api/chat';
const ENGINE_GONE = 'Kelvra’s engine on this machine stopped answering before the answer was finished.';
const NO_REPLY = 'Kelvra’s engine ended the answer without a reply.';

// → { chat({ model, messages, onDelta, signal }) } resolving like the hub link's
// chat: ok with text and model, or ok false with an error; never rejecting.
export function createLocalChat({ base = '', token = null, fetchImpl = (...args) => globalThis.fetch(...args) } = {}) {
  async function chat({ model = '', messages = [], onDelta, signal } = {}) {
    let res;
    try {
      res = await fetchImpl(base + LOCAL_CHAT_PATH, {
        method: 'POST',
        headers: { 'content-type': 'application/json', ...(token ? { [TOKEN_HEADER]: token } : {}) },
        body: JSON.stringify({ model, messages }),
        signal,
      });
    } catch (err) {
      return failure('disconnected', ENGINE_GONE, err);
    }
    if (!res.ok) return failure('hub-error', await errorSentence(res));
    try {
      return await readLines(res.body, onDelta) ?? failure('disconnected', NO_REPLY);
    } catch (err) {
      return failure('disconnected', ENGINE_GONE, err);
    }
  }
  return { chat };
}

// The first line that ends the answer decides it; fragments before it are handed on.
async function readLines(body, onDelta) {
  const decoder = new TextDecoder();
  let buffered = '';
  for await (const chunk of body) {
    buffered += decoder.decode(chunk, { stream: true });
    let cut = buffered.indexOf('\n');
    while (cut >= 0) {
      const settled = takeLine(buffered.slice(0, cut), onDelta);
      if (settled) return settled;
      buffered = buffered.slice(cut + 1);
      cut = buffered.indexOf('\n');
    }
  }
  return takeLine(buffered + decoder.decode(), onDelta);
}

function takeLine(text, onDelta) {
  if (text.trim() === '') return null;
  const line = JSON.parse(text);
  if (typeof line.delta === 'string') {
    if (typeof onDelta === 'function') onDelta(line.delta);
    return null;
  }
  if (line.error) return failure(line.error.code || 'hub-error', line.error.message || NO_REPLY);
  if (typeof line.text === 'string') {
    return line.text === ''
      ? failure('empty', 'The model returned no message content.')
      : { ok: true, text: line.text, model: line.model ?? null, requestId: null, costCents: null, remainingCents: null };
  }
  return null;
}

async function errorSentence(res) {
  try {
    const body = JSON.parse(await res.text());
    if (typeof body?.error === 'string' && body.error !== '') return body.error;
  } catch {
    // Not JSON: the status says it.
  }
  return `the local engine answered HTTP ${res.status}`;
}

function failure(code, message, err) {
  return { ok: false, error: { code, message, ...(err ? { detail: String(err?.message ?? err) } : {}) } };
}
