// The conversation of the page this engine served: the same answers the hub
// gives a paired device, written as newline-delimited JSON (a line for each
// fragment, then the reply or the refusal), so the page paints an answer
// while it is being written.
import { createHubAnswers } from './hub/hub-answers.mjs';
import { reply } from './api-routes.mjs';

// The spawn ledger names who asked; here it is this machine's own window.
export const LOCAL_ASKER = 'this-machine';

// store: the note store; dir: the engine's state folder.
// → run({ body }) for a body route, answering { status, stream } or a refusal.
export function createLocalChat({ store, dir }) {
  const answer = createHubAnswers({ store, dir });
  return async function run({ body }) {
    if (!Array.isArray(body.messages)) return reply(400, { error: 'A conversation needs "messages", a list of role and content pairs.' });
    const payload = { model: typeof body.model === 'string' ? body.model : '', messages: body.messages };
    return {
      status: 200,
      stream: async (write) => {
        const settled = await answer('chat', payload, { deviceId: LOCAL_ASKER, emit: (delta) => write({ delta: String(delta) }) });
        if (settled.ok) write({ text: settled.payload.text, model: settled.payload.model });
        else write({ error: { code: settled.code, message: settled.message } });
      },
    };
  };
}
