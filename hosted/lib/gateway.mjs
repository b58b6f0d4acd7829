// The managed gateway's "model": a deterministic local responder that says
// plainly it is a stand-in, priced per model from the lengths of the texts
// so that metering, the cap and the cost headers are real.

// Cents per thousand tokens. "auto" is answered by the small model.
export const PRICES = Object.freeze({
  'kelvra-standin-small': Object.freeze({ input: 1, output: 2 }),
  'kelvra-standin-large': Object.freeze({ input: 5, output: 15 }),
});
export const AUTO_MODEL = 'kelvra-standin-small';
export const PRICING_VERSION = '2026-12-01';
export const SUPPORTED_MODELS = Object.freeze(['auto', ...Object.keys(PRICES)]);
const ROLES = Object.freeze(['system', 'user', 'assistant']);
const MAX_MESSAGES = 200;
const QUOTE_CHARS = 200;

// → { ok: true, model, messages, maxTokens } or { ok: false, error }.
export function readChatRequest(body) {
  const { model, messages, max_tokens: maxTokens } = body;
  if (typeof model !== 'string' || !SUPPORTED_MODELS.includes(model)) {
    return { ok: false, error: `Choose one of the models this service answers: ${SUPPORTED_MODELS.join(', ')}.` };
  }
  if (!Array.isArray(messages) || messages.length === 0) return { ok: false, error: '`messages` must be a list with at least one message.' };
  if (messages.length > MAX_MESSAGES) return { ok: false, error: `A conversation can carry at most ${MAX_MESSAGES} messages.` };
  for (const message of messages) {
    if (!message || !ROLES.includes(message.role) || typeof message.content !== 'string') {
      return { ok: false, error: 'Every message needs a `role` (system, user or assistant) and a text `content`.' };
    }
  }
  if (maxTokens !== undefined && !(Number.isInteger(maxTokens) && maxTokens > 0)) {
    return { ok: false, error: '`max_tokens` must be a positive whole number when given.' };
  }
  return { ok: true, model: model === 'auto' ? AUTO_MODEL : model, messages, maxTokens: maxTokens ?? null };
}

// → { text, inputTokens, outputTokens, costCents }. Tokens are estimated
// from characters (about four to a token), which is why the cost is
// reported as estimated.
export function respond({ model, messages, maxTokens }) {
  const lastUser = [...messages].reverse().find((m) => m.role === 'user')?.content ?? '';
  const quoted = lastUser.length > QUOTE_CHARS ? `${lastUser.slice(0, QUOTE_CHARS)}…` : lastUser;
  let text = `[Kelvra stand-in] This answer comes from the local stand-in of the hosted service, not from a model. `
    + `You sent ${messages.length} message${messages.length === 1 ? '' : 's'}; the last one said: "${quoted}"`;
  if (maxTokens !== null) text = text.slice(0, maxTokens * 4);
  const inputTokens = estimateTokens(messages.reduce((sum, m) => sum + m.content.length, 0));
  const outputTokens = estimateTokens(text.length);
  return { text, inputTokens, outputTokens, costCents: costCents(model, inputTokens, outputTokens) };
}

// At least a cent: a request is never free, so the cap always bites.
export function costCents(model, inputTokens, outputTokens) {
  const price = PRICES[model];
  return Math.max(1, Math.ceil((inputTokens * price.input + outputTokens * price.output) / 1000));
}

function estimateTokens(chars) {
  return Math.ceil(chars / 4);
}
