// A TLS front for a plain loopback server: a self-signed certificate for
// 127.0.0.1 made at start, and each connection piped as bytes to `target`.
// Pages whose policy admits only https:/wss: beyond loopback http can then
// reach a test server that speaks plain http/ws.
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:tls';
import { promisify } from 'node:util';

export async function startTlsProxy({ targetPort, targetHost = '127.0.0.1' }) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvra-tls-'));
  try {
    const keyFile = join(dir, 'key.pem');
    const certFile = join(dir, 'cert.pem');
    await promisify(execFile)('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-days', '1',
      '-keyout', keyFile, '-out', certFile,
    ]);
    const cert = readFileSync(certFile, 'utf8');
    const sockets = new Set();
    const track = (socket) => {
      sockets.add(socket);
      socket.once('close', () => sockets.delete(socket));
    };
    const server = createServer({ key: readFileSync(keyFile), cert }, (front) => {
      track(front);
      const back = connect(targetPort, targetHost);
      track(back);
      // Either side ending or failing ends both: nothing is left half open.
      const endBoth = () => { front.destroy(); back.destroy(); };
      front.on('error', endBoth).on('close', endBoth);
      back.on('error', endBoth).on('close', endBoth);
      front.pipe(back).pipe(front);
    });
    // A client that refuses the certificate only fails its own handshake.
    server.on('tlsClientError', () => {});
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    return {
      port,
      cert,
      httpsUrl: `https://127.0.0.1:${port}`,
      wssUrl: `wss://127.0.0.1:${port}`,
      async stop() {
        for (const socket of sockets) socket.destroy();
        await new Promise((resolve) => server.close(resolve));
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}
