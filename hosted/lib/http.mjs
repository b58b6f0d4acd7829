// Small HTTP helpers of the stand-in: capped body reads, JSON in and out.

const JSON_HEADERS = Object.freeze({
  'content-type': 'application/json; charset=utf-8',
  'cache-control': 'no-store',
  'x-content-type-options': 'nosniff',
});

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { ...JSON_HEADERS, ...headers, 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// → { ok: true, bytes } or { ok: false, tooLarge: true }. Past the cap the
// rest is read and dropped rather than kept, so the sender still gets the
// answer instead of a broken connection.
export function readBody(req, cap) {
  return new Promise((resolve) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= cap) chunks.push(chunk);
      else chunks.length = 0;
    });
    req.on('error', () => resolve({ ok: false, tooLarge: false }));
    req.on('end', () => resolve(size > cap ? { ok: false, tooLarge: true } : { ok: true, bytes: Buffer.concat(chunks) }));
  });
}

export function mediaTypeOf(req) {
  return String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
}

// → { ok: true, value } (an object) or { ok: false, error }. An empty body
// is an empty object: the routes that take none are posted that way.
export function parseJsonObject(bytes) {
  if (bytes.length === 0) return { ok: true, value: {} };
  let value;
  try {
    value = JSON.parse(bytes.toString('utf8'));
  } catch {
    return { ok: false, error: 'The request body is not valid JSON.' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return { ok: false, error: 'The request body must be a JSON object.' };
  return { ok: true, value };
}

export function bearerOf(req) {
  const match = /^Bearer\s+(\S+)$/i.exec(String(req.headers.authorization ?? ''));
  return match ? match[1] : null;
}
