// Bug reports: the form's fields and nothing else, checked, then stored as
// a folder per report under the state folder.
import { randomBytes } from 'node:crypto';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

export const SCREENSHOT_CAP = 2 * 1024 * 1024;
export const SUMMARY_CAP = 2_000;
// The whole form: the screenshot, the texts and the multipart framing.
export const BUG_BODY_CAP = SCREENSHOT_CAP + 64 * 1024;
export const SCREENSHOT_TOO_LARGE = 'That screenshot is over 2 MB. Send a smaller one, or the report without it.';

const FIELDS = Object.freeze(['platform', 'rating', 'summary', 'contact', 'meta', 'screenshot']);
const PLATFORMS = Object.freeze(['desktop', 'ios', 'android', 'web']);
const IMAGE_TYPES = Object.freeze({ 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' });
const META_TEXT_CAP = 2_048;

// → { ok: true, report, screenshot } or { ok: false, status, error }.
export async function readBugForm(bytes, contentType) {
  let form;
  try {
    form = await new Response(bytes, { headers: { 'content-type': contentType } }).formData();
  } catch {
    return bad('The report must be sent as a multipart form.');
  }
  const names = [...form.keys()];
  const stranger = names.find((name) => !FIELDS.includes(name));
  if (stranger !== undefined) return bad(`The report has a field this service does not take: "${stranger.slice(0, 40)}".`);
  const twice = names.find((name, i) => names.indexOf(name) !== i);
  if (twice !== undefined) return bad(`The report carries "${twice}" more than once.`);

  const text = (name) => (typeof form.get(name) === 'string' ? form.get(name).trim() : null);
  const platform = text('platform');
  if (!PLATFORMS.includes(platform)) return bad(`"platform" must be one of ${PLATFORMS.join(', ')}.`);
  const rating = text('rating');
  if (!/^[1-5]$/.test(rating ?? '')) return bad('"rating" must be a whole number from 1 to 5.');
  const summary = text('summary');
  if (!summary) return bad('Say what happened: the summary is empty.');
  if (summary.length > SUMMARY_CAP) return bad(`The summary can have at most ${SUMMARY_CAP.toLocaleString('en')} characters.`);
  const contact = form.has('contact') ? text('contact') : '';
  if (contact === null || contact.length > 254 || (contact !== '' && !/^[^\s@<>]+@[^\s@<>]+$/.test(contact))) {
    return bad('"contact" must be an email address, or left out.');
  }
  const meta = readMeta(text('meta'));
  if (!meta) return bad('"meta" must be JSON text with the page\'s `url` and the browser\'s `userAgent`.');

  let screenshot = null;
  if (form.has('screenshot')) {
    const file = form.get('screenshot');
    if (typeof file === 'string') return bad('"screenshot" must be a file.');
    if (file.size > SCREENSHOT_CAP) return { ok: false, status: 413, error: SCREENSHOT_TOO_LARGE };
    const extension = IMAGE_TYPES[file.type];
    if (!extension) return bad('The screenshot must be a PNG, JPEG, WebP or GIF image.');
    if (file.size > 0) screenshot = { extension, bytes: Buffer.from(await file.arrayBuffer()) };
  }
  return { ok: true, report: { platform, rating: Number(rating), summary, contact: contact || null, meta }, screenshot };
}

// → the report's id. The name is made here, never taken from the sender.
export async function storeBug(dir, { report, screenshot }, now = Date.now) {
  const id = `bug_${new Date(now()).toISOString().slice(0, 10)}_${randomBytes(6).toString('hex')}`;
  const folder = join(dir, id);
  await mkdir(folder, { recursive: true, mode: 0o700 });
  if (screenshot) await writeFile(join(folder, `screenshot.${screenshot.extension}`), screenshot.bytes, { mode: 0o600 });
  const record = { id, receivedAt: new Date(now()).toISOString(), ...report, screenshot: screenshot ? `screenshot.${screenshot.extension}` : null };
  await writeFile(join(folder, 'report.json'), `${JSON.stringify(record, null, 2)}\n`, { mode: 0o600 });
  return id;
}

function readMeta(textValue) {
  let value;
  try {
    value = JSON.parse(textValue ?? '');
  } catch {
    return null;
  }
  const ok = value && typeof value === 'object' && !Array.isArray(value)
    && typeof value.url === 'string' && typeof value.userAgent === 'string'
    && value.url.length <= META_TEXT_CAP && value.userAgent.length <= META_TEXT_CAP;
  return ok ? { url: value.url, userAgent: value.userAgent } : null;
}

function bad(error) {
  return { ok: false, status: 400, error };
}
