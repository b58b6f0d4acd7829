// What the hub answers to each operation a paired device may ask. Every
// operation here reads; a change to the vault, the governance or an
// approval is refused by name, so a remote device is a window on this
// machine, never a lever.
import { appendFile } from 'node:fs/promises';
import { HUB_OPS } from '../../../web/lib/hub-protocol.mjs';
import { readApprovals } from './approvals-file.mjs';
import { governancePaths, readGovernance, readHalt } from './governance-files.mjs';
import { RESPONDER_MODEL, lastQuestion, respond } from './local-responder.mjs';
import { ensureStateDir } from './state-file.mjs';

// The newest notes the responder looks through; a larger vault is answered
// from these rather than read whole for every question.
export const RESPONDER_NOTE_LIMIT = 500;

// Operations that would change something on this machine.
const MUTATIONS = new Set(['vault.write']);
const STORE_CODES = new Set(['not-found', 'bad-path']);

export const READ_ONLY_WORDS = 'Your hub answers questions about your vault from other devices, but it will not change anything. Edits happen on the machine itself.';
export const HALTED_WORDS = 'This machine is halted: its kill switch is on, so nothing new runs here, the hub\'s answers included. Run `kelvra resume` on the machine to lift it.';

// store: the engine's note store; dir: the engine's state folder;
// fragmentPaceMs: a pause after each streamed fragment (0: none).
// → answer(op, payload, { deviceId, emit }) resolving to { ok: true, payload }
//   or { ok: false, code, message }. `emit(delta)` streams a fragment.
export function createHubAnswers({ store, dir, now = () => new Date(), fragmentPaceMs = 0 }) {
  const ops = {
    ping: async () => ({ ok: true, payload: { pong: true, at: now().getTime() } }),
    'vault.list': async () => {
      const listed = await store.list();
      if (!listed.ok) return storeRefusal(listed);
      const { notes, total, truncated, skipped, skippedWhy } = listed.value;
      return { ok: true, payload: { notes: notes.map((n) => ({ path: n.path, mtimeMs: n.mtimeMs, size: n.bytes })), total, truncated, skipped, skippedWhy } };
    },
    'vault.read': async (payload) => {
      const read = await store.read(typeof payload.path === 'string' ? payload.path : '');
      if (!read.ok) return storeRefusal(read);
      const { path, content, frontmatter } = read.value;
      // No fingerprint: nothing may be saved against it from over here.
      return { ok: true, payload: { path, content, frontmatter, bytes: content.length } };
    },
    chat: (payload, context) => chat(payload, context),
    'governance.read': async () => ({ ok: true, payload: await readGovernance(dir) }),
    'approvals.list': async () => {
      const read = await readApprovals(dir);
      return read.ok ? { ok: true, payload: read.value } : read;
    },
  };

  async function chat(payload, { deviceId, emit }) {
    const halt = await readHalt(governancePaths(dir).haltPath);
    if (halt.halted) return { ok: false, code: 'halted', message: HALTED_WORDS };
    await recordSpawn(dir, { deviceId, when: now() });
    const answer = respond({ question: lastQuestion(payload.messages), notes: await readNotes(store) });
    for (const fragment of answer.fragments) {
      emit(fragment);
      if (fragmentPaceMs > 0) await new Promise((resolve) => setTimeout(resolve, fragmentPaceMs));
    }
    return { ok: true, payload: { text: answer.text, model: RESPONDER_MODEL, requestId: null, quoted: answer.quoted } };
  }

  return async function answer(op, payload, context) {
    if (MUTATIONS.has(op)) return { ok: false, code: 'read-only', message: READ_ONLY_WORDS };
    if (!HUB_OPS.includes(op) || !Object.hasOwn(ops, op)) {
      return { ok: false, code: 'unsupported-op', message: `This hub does not answer "${String(op)}".` };
    }
    return ops[op](payload && typeof payload === 'object' ? payload : {}, context);
  };
}

// A question to the hub starts a session, and every session is written to
// the spawn ledger with who asked.
async function recordSpawn(dir, { deviceId, when }) {
  await ensureStateDir(dir);
  const line = { type: 'spawn', at: when.getTime(), iso: when.toISOString(), agentId: 'hub-chat', origin: `device:${deviceId}`, site: 'hub' };
  await appendFile(governancePaths(dir).logPath, `${JSON.stringify(line)}\n`, { mode: 0o600 });
}

async function readNotes(store) {
  const listed = await store.list();
  if (!listed.ok) return [];
  const notes = [];
  for (const row of listed.value.notes.slice(0, RESPONDER_NOTE_LIMIT)) {
    const read = await store.read(row.path);
    if (read.ok) notes.push({ path: read.value.path, content: read.value.content });
  }
  return notes;
}

function storeRefusal(outcome) {
  return { ok: false, code: STORE_CODES.has(outcome.code) ? outcome.code : 'hub-error', message: outcome.error };
}
