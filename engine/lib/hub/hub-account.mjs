// Which account the hub serves. The account key is a bearer token, so it is
// never taken from the command line (where every process listing shows it):
// KELVRA_ACCOUNT_ID and KELVRA_ACCOUNT_TOKEN are read from the environment
// once and kept in the state folder, and later runs read them from there.
import { readStateRecord, writeStateRecord } from './state-file.mjs';

export const ACCOUNT_FILE = 'hub-account.json';

export const NO_ACCOUNT_WORDS = 'This hub has no account yet. Run it once with KELVRA_ACCOUNT_ID and KELVRA_ACCOUNT_TOKEN set in its environment; it keeps them in its state folder after that.';

// → { ok: true, accountId, token } or { ok: false, error }.
export async function loadHubAccount({ dir, env }) {
  const accountId = env.KELVRA_ACCOUNT_ID?.trim() ?? '';
  const token = env.KELVRA_ACCOUNT_TOKEN?.trim() ?? '';
  if (accountId !== '' && token !== '') {
    const saved = await readStateRecord(dir, ACCOUNT_FILE).catch(() => null);
    if (saved?.accountId !== accountId || saved?.token !== token) await writeStateRecord(dir, ACCOUNT_FILE, { accountId, token });
    return { ok: true, accountId, token };
  }
  if (accountId !== '' || token !== '') {
    return { ok: false, error: 'Set both KELVRA_ACCOUNT_ID and KELVRA_ACCOUNT_TOKEN, or neither to use the account this hub already keeps.' };
  }
  const saved = await readStateRecord(dir, ACCOUNT_FILE);
  if (typeof saved?.accountId !== 'string' || typeof saved?.token !== 'string' || !saved.accountId || !saved.token) {
    return { ok: false, error: NO_ACCOUNT_WORDS };
  }
  return { ok: true, accountId: saved.accountId, token: saved.token };
}
