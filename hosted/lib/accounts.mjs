// Accounts, sessions and one-use links over the state store. Every answer is
// an outcome: { ok: true, ...facts } or { ok: false, code, error }.
import { createHash, randomBytes } from 'node:crypto';
import { hashPassword, passwordMatches, passwordProblem } from './passwords.mjs';

export const ACCOUNT_ID = /^acct_[0-9a-f]{16}$/;
export const DEFAULT_CAP_CENTS = 500;
const RESET_TTL_MS = 30 * 60 * 1000;
const VERIFY_TTL_MS = 24 * 60 * 60 * 1000;
const MAX_EMAIL = 254;

const BAD_LOGIN = 'That email and password do not match an account.';
const BAD_LINK = 'That link is no longer valid. Request a new one.';

// 256 random bits; only their digest is kept, so a copied state folder
// hands nobody a working token.
export function mintSecret() {
  return randomBytes(32).toString('base64url');
}

export function secretDigest(secret) {
  return createHash('sha256').update(String(secret)).digest('hex');
}

// → the address trimmed and lower-cased, or null when it is not one.
export function normaliseEmail(value) {
  if (typeof value !== 'string') return null;
  const email = value.trim().toLowerCase();
  return email.length <= MAX_EMAIL && /^[^\s@<>]+@[^\s@<>]+\.[^\s@<>]+$/.test(email) ? email : null;
}

export function publicFacts(account) {
  return { email: account.email, verified: account.verified };
}

// `onMailFailure(error)` hears of a letter that could not be written; the
// answers never change for it, because the service never says whether a
// letter went.
export function createAccounts({ store, outbox, linkBase, now = Date.now, onMailFailure = () => {} }) {
  const fail = (code, error) => ({ ok: false, code, error });
  const findByEmail = (state, email) => Object.values(state.accounts).find((a) => a.email === email) ?? null;

  function addSession(state, accountId, kind) {
    const token = mintSecret();
    state.sessions[secretDigest(token)] = { accountId, kind, createdAt: now() };
    return token;
  }

  function addLink(state, accountId, purpose, ttlMs) {
    const at = now();
    for (const [key, link] of Object.entries(state.links)) if (link.expiresAt <= at) delete state.links[key];
    const token = mintSecret();
    state.links[secretDigest(token)] = { accountId, purpose, expiresAt: at + ttlMs };
    return token;
  }

  // Takes the link whatever it turns out to be: a token is spent by its
  // first use, right or wrong purpose.
  // → { spent, account }: `spent` when the token named a link (now gone),
  // `account` only when it was a live link for this purpose.
  function spendLink(state, token, purpose) {
    const key = secretDigest(token);
    const link = Object.hasOwn(state.links, key) ? state.links[key] : null;
    if (!link) return { spent: false, account: null };
    delete state.links[key];
    const account = state.accounts[link.accountId];
    return { spent: true, account: link.purpose === purpose && link.expiresAt > now() && account ? account : null };
  }

  async function mail(letter) {
    try {
      await outbox.send(letter);
    } catch (error) {
      onMailFailure(error);
    }
  }

  function mailVerify(email, token) {
    return mail({
      to: email,
      subject: 'Confirm your Kelvra email',
      text: `Confirm this address for your Kelvra account (the link works once, for 24 hours):\n${linkBase}/?verify=${token}`,
    });
  }

  async function createAccount({ email: given, password, verified, capCents = DEFAULT_CAP_CENTS, withKey = false }) {
    const email = normaliseEmail(given);
    if (!email) return fail('bad-request', 'Type a whole email address, like name@example.com.');
    const problem = passwordProblem(password);
    if (problem) return fail('bad-request', problem);
    const passwordHash = await hashPassword(password);
    return store.update((state) => {
      if (findByEmail(state, email)) return { result: fail('exists', 'An account with that email already exists. Log in, or reset its password.') };
      const id = `acct_${randomBytes(8).toString('hex')}`;
      const account = { id, email, passwordHash, verified, capCents, spentCents: 0, createdAt: now() };
      state.accounts[id] = account;
      const token = addSession(state, id, withKey ? 'key' : 'session');
      const verifyToken = verified ? null : addLink(state, id, 'verify', VERIFY_TTL_MS);
      return { state, result: { ok: true, account, token, verifyToken } };
    });
  }

  async function register({ email, password }) {
    const made = await createAccount({ email, password, verified: false });
    if (!made.ok) return made;
    await mailVerify(made.account.email, made.verifyToken);
    return { ok: true, token: made.token, account: publicFacts(made.account) };
  }

  async function login({ email: given, password }) {
    const email = normaliseEmail(given);
    if (!email || typeof password !== 'string' || password.length > 1024) return fail('unauthenticated', BAD_LOGIN);
    const account = findByEmail(await store.read(), email);
    if (!(await passwordMatches(account?.passwordHash ?? null, password))) return fail('unauthenticated', BAD_LOGIN);
    return store.update((state) => {
      if (!state.accounts[account.id]) return { result: fail('unauthenticated', BAD_LOGIN) };
      return { state, result: { ok: true, token: addSession(state, account.id, 'session'), account: publicFacts(state.accounts[account.id]) } };
    });
  }

  const RESET_SENT = 'If that address has an account, a reset link is on its way. It works once and expires in 30 minutes.';

  // One answer whether or not the address has an account.
  async function resetRequest({ email: given }) {
    const email = normaliseEmail(given);
    if (!email) return fail('bad-request', 'Type a whole email address, like name@example.com.');
    const token = await store.update((state) => {
      const account = findByEmail(state, email);
      return account ? { state, result: addLink(state, account.id, 'reset', RESET_TTL_MS) } : { result: null };
    });
    if (token) {
      await mail({
        to: email,
        subject: 'Reset your Kelvra password',
        text: `Someone asked to reset the password of this Kelvra account. If it was you, choose a new one here (the link works once, for 30 minutes):\n${linkBase}/?reset=${token}\nIf it was not you, ignore this letter: nothing changes.`,
      });
    }
    return { ok: true, message: RESET_SENT };
  }

  // A new password signs out every session and key of the account: whoever
  // had the old password keeps nothing. The caller gets one fresh session.
  async function resetConfirm({ token, newPassword }) {
    if (typeof token !== 'string' || token === '') return fail('link-invalid', BAD_LINK);
    const problem = passwordProblem(newPassword);
    if (problem) return fail('bad-request', problem);
    const passwordHash = await hashPassword(newPassword);
    return store.update((state) => {
      const { spent, account } = spendLink(state, token, 'reset');
      if (!account) return { state: spent ? state : undefined, result: fail('link-invalid', BAD_LINK) };
      // Any other reset letter still out there dies with this one.
      for (const [key, link] of Object.entries(state.links)) if (link.accountId === account.id && link.purpose === 'reset') delete state.links[key];
      let sessionsRevoked = 0;
      for (const [key, session] of Object.entries(state.sessions)) {
        if (session.accountId !== account.id) continue;
        delete state.sessions[key];
        sessionsRevoked += 1;
      }
      account.passwordHash = passwordHash;
      // The letter reached its owner: the address is proven.
      account.verified = true;
      const fresh = addSession(state, account.id, 'session');
      return { state, result: { ok: true, token: fresh, account: publicFacts(account), sessionsRevoked } };
    });
  }

  async function verify({ token }) {
    if (typeof token !== 'string' || token === '') return fail('link-invalid', BAD_LINK);
    return store.update((state) => {
      const { spent, account } = spendLink(state, token, 'verify');
      if (!account) return { state: spent ? state : undefined, result: fail('link-invalid', BAD_LINK) };
      account.verified = true;
      return { state, result: { ok: true, account: publicFacts(account) } };
    });
  }

  async function verifyResend(bearer) {
    const made = await store.update((state) => {
      const account = sessionAccount(state, bearer);
      if (!account) return { result: null };
      if (account.verified) return { result: { account } };
      return { state, result: { account, token: addLink(state, account.id, 'verify', VERIFY_TTL_MS) } };
    });
    if (!made) return fail('unauthenticated', 'Log in again: this session is no longer valid.');
    if (made.token) await mailVerify(made.account.email, made.token);
    return { ok: true, message: made.token ? 'If that address can receive mail, the confirmation is on its way.' : 'That address is already confirmed.' };
  }

  async function signOut(bearer) {
    const key = secretDigest(bearer);
    await store.update((state) => {
      if (!Object.hasOwn(state.sessions, key)) return { result: null };
      delete state.sessions[key];
      return { state, result: null };
    });
    return { ok: true };
  }

  // → the account a bearer token belongs to, or null.
  async function accountOf(bearer) {
    if (typeof bearer !== 'string' || bearer === '') return null;
    return sessionAccount(await store.read(), bearer);
  }

  async function authenticate(accountId, token) {
    if (typeof accountId !== 'string' || !ACCOUNT_ID.test(accountId)) return false;
    const account = await accountOf(token);
    return account?.id === accountId;
  }

  async function setCap(accountId, capCents) {
    return store.update((state) => {
      if (!ACCOUNT_ID.test(accountId) || !Object.hasOwn(state.accounts, accountId)) return { result: fail('not-found', `There is no account ${accountId}.`) };
      state.accounts[accountId].capCents = capCents;
      return { state, result: { ok: true, account: state.accounts[accountId] } };
    });
  }

  // Records `costCents` against the account unless it would pass the cap.
  async function charge(accountId, costCents) {
    return store.update((state) => {
      const account = state.accounts[accountId];
      if (!account) return { result: fail('unauthenticated', 'That Kelvra key is not valid any more.') };
      const remainingCents = Math.max(0, account.capCents - account.spentCents);
      if (costCents > remainingCents) {
        return { result: { ok: false, code: 'spend-cap', error: `This request would pass your spending cap: it costs ${cents(costCents)} and ${cents(remainingCents)} is left. Raise the cap to go on.`, remainingCents } };
      }
      account.spentCents += costCents;
      return { state, result: { ok: true, remainingCents: remainingCents - costCents } };
    });
  }

  return { createAccount, register, login, resetRequest, resetConfirm, verify, verifyResend, signOut, accountOf, authenticate, setCap, charge };
}

function sessionAccount(state, bearer) {
  const key = secretDigest(bearer);
  const session = Object.hasOwn(state.sessions, key) ? state.sessions[key] : null;
  return session && Object.hasOwn(state.accounts, session.accountId) ? state.accounts[session.accountId] : null;
}

function cents(value) {
  return `${(value / 100).toFixed(2)} USD`;
}
