// Approvals waiting on this machine, as the engine's state folder keeps
// them: a JSON file holding { approvals: [...] } (or the bare list). The hub
// only reads it; approvals are answered on the machine itself.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fsWords } from '../fs-words.mjs';

export const APPROVALS_FILE = 'approvals.json';

// → { ok: true, value: { approvals } } or { ok: false, code, message }.
export async function readApprovals(dir) {
  const path = join(dir, APPROVALS_FILE);
  let text;
  try {
    text = await readFile(path, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return { ok: true, value: { approvals: [] } };
    return { ok: false, code: 'hub-error', message: `The approvals at ${path} could not be read: ${fsWords(error)}.` };
  }
  let record;
  try {
    record = JSON.parse(text);
  } catch {
    return { ok: false, code: 'hub-error', message: `The approvals file ${path} is not valid JSON, so nothing waiting can be shown.` };
  }
  const list = Array.isArray(record) ? record : record?.approvals;
  if (!Array.isArray(list)) return { ok: false, code: 'hub-error', message: `The approvals file ${path} holds no list of approvals.` };
  return { ok: true, value: { approvals: list.filter((a) => a && typeof a === 'object' && !Array.isArray(a)) } };
}
