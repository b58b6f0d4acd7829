// Reads a request body up to a cap. Past the cap the rest is read and dropped
// rather than kept: answering before the sender has finished would break its
// connection, and a page that sees a broken connection takes the server for gone.
// The hosted stand-in reads its bodies with it too.

// → { ok: true, bytes }, { ok: false, tooLarge: true }, or { ok: false, tooLarge: false }
//   when the body did not arrive whole.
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
