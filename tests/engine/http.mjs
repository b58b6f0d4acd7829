// Plain node:http requests to a started engine; unlike fetch they may set any
// Host header, which the DNS-rebinding check is about.
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';

export function request(engine, path, { method = 'GET', headers = {}, body, token = engine.token } = {}) {
  return new Promise((resolve, reject) => {
    const req = httpRequest({
      host: '127.0.0.1',
      port: engine.port,
      method,
      path,
      headers: {
        ...(token ? { 'x-kelvra-token': token } : {}),
        ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
        ...headers,
      },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.end(body === undefined || typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body));
  });
}

export const readNote = (engine, path) => request(engine, `/api/note?path=${encodeURIComponent(path)}`);
export const writeNote = (engine, body) => request(engine, '/api/note', { method: 'POST', body });

// Raw bytes over a socket; resolves with everything read once the engine
// closes the connection (rejects when it does not within the time limit).
export function rawExchange(port, text, { timeoutMs = 2_000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let data = '';
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`the connection stayed open; read so far: ${data}`));
    }, timeoutMs);
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => { data += chunk; });
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
    socket.on('end', () => { clearTimeout(timer); socket.destroy(); resolve(data); });
    socket.write(text);
  });
}
