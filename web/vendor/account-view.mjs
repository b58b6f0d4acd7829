// The account panel, its recovery screens and the provider-keys list, as
// models: which screen shows, what it says and which route it posts to.
// Shared with the engine's own interface, so "logged in" means one thing on
// every surface. No document, no requests: the caller sends and paints.

export const ACCOUNT_COPY = Object.freeze({
  loginTitle: 'Log in',
  createTitle: 'Create an account',
  emailLabel: 'Email',
  emailPlaceholder: 'you@example.com',
  passwordLabel: 'Password',
  passwordPlaceholder: 'Your password',
  passwordHint: 'At least 8 characters.',
  loginCta: 'Log in',
  createCta: 'Create account',
  toCreate: 'New here? Create an account',
  toLogin: 'Already have an account? Log in',
  optional: 'Logging in is optional. Kelvra works on this machine without it. Log in when you want Managed or to sync a device.',
  failed: 'That did not work. Check your email and password and try again.',
  unreachable: 'Kelvra could not be reached. Nothing was saved, so try again in a moment.',
  signOut: 'Sign out',
  forgot: 'Forgot your password?',
  resetTitle: 'Reset your password',
  resetIntro: 'Type the email on your Kelvra account and we will send a link to set a new password.',
  resetCta: 'Send the reset link',
  resetSentTitle: 'Check your email',
  resetSentBody: 'If that address has an account, we have sent a reset link. It works once and expires in 30 minutes. If nothing arrives within a few minutes, check your spam folder or contact support.',
  resetSentSupport: 'Contact support',
  resetSupportHref: '/support',
  backToLogin: 'Back to log in',
  newPasswordTitle: 'Choose a new password',
  newPasswordIntro: 'This link works once. Pick a password you have not used anywhere else.',
  newPasswordLabel: 'New password',
  newPasswordPlaceholder: 'Your new password',
  newPasswordCta: 'Save the new password',
  resetDoneTitle: 'Password changed',
  resetDoneBody: 'You are signed in here. Every other device and every agent token on this account was signed out, so anyone who had the old password no longer has anything.',
  resetDoneAgents: 'If you were running agent tokens, mint them again in Settings.',
  resetExpired: 'That link is no longer valid. Request a new one.',
  verifiedLabel: 'Email confirmed',
  unverifiedLabel: 'Email not confirmed',
  unverifiedWhy: 'Confirming your address is what lets you reset your password by email. Everything you have paid for works right now either way.',
  verifyResend: 'Send the confirmation email again',
  verifyResendSent: 'If that address can receive mail, the confirmation is on its way.',
  verifyingTitle: 'Confirming your email',
  verifiedTitle: 'Email confirmed',
  verifiedBody: 'Thanks. We can reach you about your account now.',
  verifyFailedTitle: 'That link did not work',
  verifyFailedBody: 'Confirmation links work once and expire after 24 hours. Log in and send yourself a new one from Settings.',
});

export const KEYS_COPY = Object.freeze({
  title: 'AI keys',
  intro: 'The models Kelvra can reach through your keys.',
  none: 'No keys connected yet.',
  add: 'Add a key',
  addHint: "Keys are stored in this computer's keychain. No screen in Kelvra can read one back.",
  remove: 'Delete',
  removeConfirm: 'Delete this key? Kelvra can no longer reach that provider until you add it again.',
  remoteTitle: 'Manage keys on your machine',
  remoteWhy: "A key lives in a computer's keychain, and a browser has no keychain to put one in. Add and delete keys from the Kelvra app on the machine your notes live on.",
});

export const RECOVERY_MODES = Object.freeze(['reset', 'reset-sent', 'reset-new', 'reset-done', 'verify']);
// The surfaces that are the machine itself, where a keychain is within reach.
export const KEY_SURFACES = Object.freeze(['ui', 'desktop']);

export const AUTH_ENDPOINTS = Object.freeze({
  login: '/api/auth/login',
  register: '/api/auth/register',
  resetRequest: '/api/auth/reset-request',
  resetConfirm: '/api/auth/reset-confirm',
  verify: '/api/auth/verify',
  verifyResend: '/api/auth/verify-resend',
});

const C = ACCOUNT_COPY;
const BACK = Object.freeze({ label: C.backToLogin, to: 'login' });
const EMAIL_FIELD = Object.freeze({ label: C.emailLabel, placeholder: C.emailPlaceholder, type: 'email' });

// A request that never arrived is not a rejection, and is never worded as one.
function failure(status, body, transportError) {
  if (transportError || status === 0) return { ok: false, message: C.unreachable, rateLimited: false };
  const said = typeof body?.error === 'string' ? body.error.trim() : '';
  return { ok: false, message: said || C.failed, rateLimited: status === 429 };
}

const succeeded = (status, transportError) => !transportError && status >= 200 && status <= 299;
const tokenOf = (body) => (typeof body?.token === 'string' && body.token !== '' ? body.token : null);
const accountOf = (body) => (body?.account !== null && typeof body?.account === 'object' ? body.account : null);

// The service's own sentence is used verbatim: it says one thing for an
// unknown address and a wrong password, and rewording it here is how a login
// form becomes a way to learn who has an account.
export function authOutcome(status, body, transportError = false) {
  if (!succeeded(status, transportError)) return failure(status, body, transportError);
  return { ok: true, token: tokenOf(body), account: accountOf(body) };
}

// Never turns a success into a claim that a letter was delivered.
export function recoveryOutcome(status, body, transportError = false) {
  if (!succeeded(status, transportError)) return failure(status, body, transportError);
  const message = typeof body?.message === 'string' && body.message.trim() !== '' ? body.message.trim() : '';
  const revoked = Number(body?.sessionsRevoked);
  return {
    ok: true,
    message,
    token: tokenOf(body),
    account: accountOf(body),
    sessionsRevoked: Number.isFinite(revoked) && revoked > 0 ? revoked : 0,
  };
}

// → { screen: "reset" | "verify" | null, token }; a reset link outranks a
// verify link in the same address.
export function recoveryFromQuery(search) {
  let params;
  try {
    params = new URLSearchParams(String(search ?? '').replace(/^\?/, ''));
  } catch {
    return { screen: null, token: '' };
  }
  for (const screen of ['reset', 'verify']) {
    const token = (params.get(screen) ?? '').trim();
    if (token) return { screen, token };
  }
  return { screen: null, token: '' };
}

// A mode this panel cannot draw would leave a blank account screen, and the
// recovery flow is the one place that must never happen.
export function accountModeFor(requested) {
  return requested === 'create' || RECOVERY_MODES.includes(requested) ? requested : 'login';
}

export const isRecoveryMode = (mode) => RECOVERY_MODES.includes(mode);

// The public facts only: whichever side holds the account, the page learns
// nothing it could sign in with.
export function accountFacts({ account = null, session = null } = {}) {
  if (account) return account;
  if (session?.mode === 'managed') return { loggedIn: true, email: typeof session.email === 'string' ? session.email : '', verified: session.verified === true };
  return { loggedIn: false };
}

export function accountAuthModel({ account, mode } = {}) {
  if (account?.loggedIn) {
    return {
      state: 'in',
      email: typeof account.email === 'string' ? account.email : '',
      verified: account.verified === true,
      verification: verificationRowModel(account),
      signOut: C.signOut,
    };
  }
  const create = mode === 'create';
  return {
    state: 'out',
    mode: create ? 'create' : 'login',
    title: create ? C.createTitle : C.loginTitle,
    intro: C.optional,
    fields: {
      email: EMAIL_FIELD,
      password: { label: C.passwordLabel, placeholder: C.passwordPlaceholder, type: 'password', hint: create ? C.passwordHint : '' },
    },
    cta: create ? C.createCta : C.loginCta,
    endpoint: create ? AUTH_ENDPOINTS.register : AUTH_ENDPOINTS.login,
    toggle: create ? { to: 'login', label: C.toLogin } : { to: 'create', label: C.toCreate },
    // On the create form there is no password to have forgotten.
    forgot: create ? null : { label: C.forgot, to: 'reset' },
  };
}

// Nothing is withheld until the address is confirmed, so nothing here says so.
export function verificationRowModel(account) {
  if (account?.verified === true) return { verified: true, label: C.verifiedLabel };
  return {
    verified: false,
    label: C.unverifiedLabel,
    why: C.unverifiedWhy,
    resend: { label: C.verifyResend, endpoint: AUTH_ENDPOINTS.verifyResend, sent: C.verifyResendSent },
  };
}

export function resetRequestModel({ stage } = {}) {
  if (stage === 'sent') {
    return {
      title: C.resetSentTitle,
      body: C.resetSentBody,
      support: { label: C.resetSentSupport, href: C.resetSupportHref },
      back: BACK,
    };
  }
  return { title: C.resetTitle, intro: C.resetIntro, field: EMAIL_FIELD, cta: C.resetCta, endpoint: AUTH_ENDPOINTS.resetRequest, back: BACK };
}

// The count of revoked sessions decides a hint but is never printed.
export function resetConfirmModel({ token, stage, sessionsRevoked } = {}) {
  if (stage === 'done') {
    return { title: C.resetDoneTitle, body: C.resetDoneBody, agents: Number(sessionsRevoked) > 1 ? C.resetDoneAgents : '' };
  }
  if (stage === 'invalid' || typeof token !== 'string' || token === '') {
    return { title: C.resetTitle, body: C.resetExpired, again: { label: C.resetCta, to: 'reset' }, back: BACK };
  }
  return {
    title: C.newPasswordTitle,
    intro: C.newPasswordIntro,
    field: { label: C.newPasswordLabel, placeholder: C.newPasswordPlaceholder, type: 'password', hint: C.passwordHint },
    cta: C.newPasswordCta,
    endpoint: AUTH_ENDPOINTS.resetConfirm,
    back: BACK,
  };
}

export function verifyLandingModel({ stage } = {}) {
  if (stage === 'done') return { title: C.verifiedTitle, body: C.verifiedBody };
  if (stage === 'failed') return { title: C.verifyFailedTitle, body: C.verifyFailedBody, back: BACK };
  return { title: C.verifyingTitle, body: '' };
}

// The entries hold no field a key could sit in: only id, label and whether
// one is connected.
export function keysModel({ providers, surface } = {}) {
  const canManage = KEY_SURFACES.includes(surface);
  const keys = (Array.isArray(providers) ? providers : []).filter((p) => p && typeof p.id === 'string' && p.id !== '').map((p) => {
    const connected = p.connected === true;
    return {
      id: p.id,
      label: typeof p.label === 'string' && p.label !== '' ? p.label : p.id,
      connected,
      add: canManage && !connected ? { label: KEYS_COPY.add } : null,
      remove: canManage && connected ? { label: KEYS_COPY.remove, confirm: KEYS_COPY.removeConfirm } : null,
    };
  });
  const connectedCount = keys.filter((k) => k.connected).length;
  return {
    title: KEYS_COPY.title,
    intro: KEYS_COPY.intro,
    canManage,
    why: canManage ? '' : KEYS_COPY.remoteWhy,
    remoteTitle: canManage ? '' : KEYS_COPY.remoteTitle,
    empty: connectedCount === 0 ? KEYS_COPY.none : '',
    addHint: canManage ? KEYS_COPY.addHint : '',
    connectedCount,
    keys,
  };
}
