// The bug report: the footline's "Report a bug" dialog and the request it sends.
// Loaded as its own module script and importing nothing, so it still works on a
// page whose application failed to boot, which is when people reach for it. The
// names below repeat those of surface detection and the local engine client and
// must stay equal to theirs.

export const DEFAULT_API_HOST = 'api.kelvra.app';
export const SUPPORT_EMAIL = 'support@kelvra.app';
export const SCREENSHOT_LIMIT = 2 * 1024 * 1024;
export const CLOSE_AFTER_MS = 1_600;

const SHELL_PARAM = 'shell';
const SHELL_STORAGE_KEY = 'kelvra.shell';
const LOCAL_MARKER_META = 'kelvra-local';
const LOCAL_TOKEN_META = 'kelvra-token';
const TOKEN_HEADER = 'X-Kelvra-Token';
const APP_SHELLS = Object.freeze(['desktop', 'ios', 'android']);
const TOKEN_SHAPE = /^[A-Za-z0-9_-]+$/;
const IOS_DEVICES = /iPhone|iPad|iPod/;
const DEFAULT_RATING = '3';
// The engine's session token and the one-use account links: none of them may
// travel to the hosted service inside the report's page address.
const SECRET_PARAMS = Object.freeze(['t', 'verify', 'reset']);

export const BUG_WORDS = Object.freeze({
  ratingOf: (value) => `${value} of 5`,
  empty: 'Say what happened first — even one line helps.',
  tooLarge: 'That screenshot is over 2 MB. Try a smaller one, or send it without.',
  sending: 'Sending',
  send: 'Send report',
  sent: 'Sent. Thank you — we read every one of these.',
  rateLimited: 'That is a lot of reports in a short window. Try again in a few minutes.',
  failed: `That did not send. Try again, or email ${SUPPORT_EMAIL}.`,
  unreachable: `Could not reach Kelvra. Check your connection, or email ${SUPPORT_EMAIL}.`,
});

// ---- where it goes and who may send it

function metaContent(doc, name) {
  const el = doc?.querySelector?.(`meta[name="${name}"]`);
  return el ? el.getAttribute('content') : null;
}

function servedByLocalEngine(doc) {
  return metaContent(doc, LOCAL_MARKER_META) === '1';
}

// Only the meta markers count: the query and global signals prove nothing here.
export function localToken(doc) {
  if (!servedByLocalEngine(doc)) return null;
  const token = (metaContent(doc, LOCAL_TOKEN_META) ?? '').trim();
  return TOKEN_SHAPE.test(token) ? token : null;
}

export function apiOriginFor(location, document) {
  const hosted = `https://${DEFAULT_API_HOST}`;
  if (location?.host === DEFAULT_API_HOST && location.protocol) return `${location.protocol}//${location.host}`;
  // The engine forwards /api/bugs; the loopback origin is never on the hosted allow-list.
  if (servedByLocalEngine(document) && location?.protocol && location.host) return `${location.protocol}//${location.host}`;
  return hosted;
}

// ---- which platform, by falling authority

function normalised(value) {
  return typeof value === 'string' ? value.trim().toLowerCase() : null;
}

function paramOf(search, name) {
  try {
    return new URLSearchParams(search ?? '').get(name);
  } catch {
    return null;
  }
}

export function persistedShell(store) {
  if (!store) return null;
  try {
    return store.getItem(SHELL_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function declaredPlatform({ search = '', persisted = null, doc = null } = {}) {
  const stated = normalised(paramOf(search, SHELL_PARAM));
  if (APP_SHELLS.includes(stated)) return stated;
  // "browser" outranks a stale persisted app shell, so a desktop build's own
  // front door can be looked at as a browser.
  const remembered = normalised(persisted);
  if (stated !== 'browser' && APP_SHELLS.includes(remembered)) return remembered;
  if (servedByLocalEngine(doc)) return 'desktop';
  return null;
}

// The user agent only tells iOS from the web; a tablet may present itself as a Mac.
export function detectPlatform(userAgent, { search, persisted, doc, touchPoints = 0 } = {}) {
  const declared = declaredPlatform({ search, persisted, doc });
  if (declared) return declared;
  const ua = typeof userAgent === 'string' ? userAgent : '';
  if (IOS_DEVICES.test(ua) || (ua.includes('Macintosh') && touchPoints > 1)) return 'ios';
  return 'web';
}

// ---- what it sends

export function pageAddress(url) {
  const text = String(url ?? '');
  let parsed;
  try {
    parsed = new URL(text);
  } catch {
    // Nothing parsable can be stripped with certainty, so no query goes at all.
    return text.split(/[?#]/)[0];
  }
  for (const name of SECRET_PARAMS) parsed.searchParams.delete(name);
  return parsed.href;
}

function ratingText(rating) {
  const n = Number(rating);
  return Number.isInteger(n) && n >= 1 && n <= 5 ? String(n) : DEFAULT_RATING;
}

function chosenFile(screenshot) {
  return screenshot && typeof screenshot === 'object' && screenshot.size > 0 ? screenshot : null;
}

export function buildPayload({ rating, summary, contact, screenshot, url, userAgent, platform } = {}) {
  const body = new FormData();
  body.append('platform', platform ?? detectPlatform(userAgent));
  body.append('rating', ratingText(rating));
  body.append('summary', String(summary ?? '').trim());
  const replyTo = String(contact ?? '').trim();
  if (replyTo) body.append('contact', replyTo);
  body.append('meta', JSON.stringify({ url: pageAddress(url), userAgent: String(userAgent ?? '') }));
  const file = chosenFile(screenshot);
  if (file) body.append('screenshot', file);
  return body;
}

// → the sentence that stops the report before it leaves, or null.
export function refusalBeforeSending({ summary, screenshot }) {
  if (String(summary ?? '').trim() === '') return BUG_WORDS.empty;
  if (chosenFile(screenshot) && screenshot.size > SCREENSHOT_LIMIT) return BUG_WORDS.tooLarge;
  return null;
}

// The service's own sentence when it gave one; waiting is the one thing to do about a 429.
export function failureSentence(status, body) {
  const said = body && typeof body === 'object' && typeof body.error === 'string' ? body.error.trim() : '';
  if (said) return said;
  return status === 429 ? BUG_WORDS.rateLimited : BUG_WORDS.failed;
}

// ---- the dialog

const IDS = Object.freeze([
  'bugTrigger', 'bugDialog', 'bugForm', 'bugRating', 'bugRatingOut', 'bugSummary', 'bugShot', 'bugContact', 'bugCancel', 'bugSubmit', 'bugSaid',
]);

export function wire(document, { fetchImpl, location, userAgent, sessionStore = null, touchPoints = 0, setTimer = setTimeout } = {}) {
  const el = Object.fromEntries(IDS.map((id) => [id, document.getElementById(id)]));
  if (!el.bugTrigger || !el.bugDialog || !el.bugForm) return null;
  let sending = false;

  function showRating() {
    if (el.bugRatingOut) el.bugRatingOut.textContent = BUG_WORDS.ratingOf(el.bugRating?.value || DEFAULT_RATING);
  }

  function say(text, tone) {
    if (!el.bugSaid) return;
    el.bugSaid.textContent = text;
    el.bugSaid.className = tone ? `said ${tone}` : 'said';
    el.bugSaid.hidden = text === '';
  }

  function open() {
    if (typeof el.bugDialog.showModal === 'function') {
      if (!el.bugDialog.open) el.bugDialog.showModal();
    } else {
      el.bugDialog.setAttribute('open', '');
    }
    say('');
    el.bugSummary?.focus();
  }

  function close() {
    if (typeof el.bugDialog.close === 'function') el.bugDialog.close();
    else el.bugDialog.removeAttribute('open');
  }

  function typed() {
    return {
      rating: el.bugRating?.value || DEFAULT_RATING,
      summary: el.bugSummary?.value ?? '',
      contact: el.bugContact?.value ?? '',
      screenshot: el.bugShot?.files?.[0] ?? null,
    };
  }

  function markSending(on) {
    if (!el.bugSubmit) return;
    el.bugSubmit.disabled = on;
    el.bugSubmit.textContent = on ? BUG_WORDS.sending : BUG_WORDS.send;
  }

  async function submit(event) {
    // On every path: a dialog-method form would close and drop the reader's text.
    event.preventDefault();
    if (sending) return;
    const report = typed();
    const refusal = refusalBeforeSending(report);
    if (refusal) return say(refusal, 'bad');
    sending = true;
    markSending(true);
    say('');
    try {
      await send(report);
    } finally {
      sending = false;
      markSending(false);
    }
  }

  async function send(report) {
    // Resolved now: the application's boot may have persisted the shell verdict after this module ran.
    const platform = detectPlatform(userAgent, { search: location?.search, persisted: persistedShell(sessionStore), doc: document, touchPoints });
    const body = buildPayload({ ...report, url: location?.href, userAgent, platform });
    const token = localToken(document);
    let response;
    try {
      response = await fetchImpl(`${apiOriginFor(location, document)}/api/bugs`, {
        method: 'POST',
        body,
        headers: token ? { [TOKEN_HEADER]: token } : {},
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
      });
    } catch {
      return say(BUG_WORDS.unreachable, 'bad');
    }
    if (!response.ok) return say(failureSentence(response.status, await jsonOf(response)), 'bad');
    el.bugForm.reset();
    showRating();
    say(BUG_WORDS.sent, 'good');
    setTimer(close, CLOSE_AFTER_MS);
  }

  el.bugRating?.addEventListener('input', showRating);
  el.bugTrigger.addEventListener('click', open);
  el.bugCancel?.addEventListener('click', close);
  el.bugForm.addEventListener('submit', submit);
  showRating();
  return { open, close };
}

async function jsonOf(response) {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

function sessionStorageOrNull() {
  try {
    return globalThis.sessionStorage;
  } catch {
    return null;
  }
}

if (typeof document !== 'undefined') {
  wire(document, {
    fetchImpl: (...args) => fetch(...args),
    location: globalThis.location,
    userAgent: globalThis.navigator?.userAgent ?? '',
    sessionStore: sessionStorageOrNull(),
    touchPoints: globalThis.navigator?.maxTouchPoints ?? 0,
  });
}
