// Seal + open of one relay frame (1 KB and 64 KB) against the bare AES-GCM encrypt +
// decrypt of the same bytes with a key made once, in Node and in Chromium. The
// difference is what a frame pays for: a key derived afresh on each side (ECDH, then
// HKDF) and the base64 of the wire form.
// Run: node bench/relay-seal.mjs
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../tests/support/browser.mjs';

const SIZES = Object.freeze([{ label: '1 KB', bytes: 1024, frames: 400 }, { label: '64 KB', bytes: 65536, frames: 150 }]);
const CRYPTO_PATH = '/web/vendor/relay/crypto.mjs';
const ROOT = fileURLToPath(new URL('..', import.meta.url));

// Runs as it stands in Node and, serialised, inside the page: it takes the module's
// address and returns median microseconds per frame for ours and the reference.
async function measure(cryptoUrl, sizes) {
  const relay = await import(cryptoUrl);
  const subtle = globalThis.crypto.subtle;
  const [sender, recipient] = [await relay.generateDeviceKeyPair(), await relay.generateDeviceKeyPair()];
  const senderB64 = await relay.exportPublicKey(sender.publicKey);
  const bareKey = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  // Timed in batches: a page's clock is coarsened to a tenth of a millisecond or so.
  const BATCH = 10;
  const perFrameUs = async (frames, work) => {
    for (let i = 0; i < 20; i += 1) await work();
    const times = [];
    for (let i = 0; i < frames / BATCH; i += 1) {
      const start = performance.now();
      for (let j = 0; j < BATCH; j += 1) await work();
      times.push(((performance.now() - start) * 1000) / BATCH);
    }
    return median(times);
  };
  const out = [];
  for (const { label, bytes, frames } of sizes) {
    const plaintext = globalThis.crypto.getRandomValues(new Uint8Array(bytes));
    const ours = await perFrameUs(frames, async () => {
      const sealed = await relay.seal(plaintext, { myPrivateKey: sender.privateKey, myPublicKeyB64: senderB64, theirPublicKey: recipient.publicKey });
      await relay.open(sealed, { myPrivateKey: recipient.privateKey, theirPublicKey: sender.publicKey, asString: false });
    });
    const bare = await perFrameUs(frames, async () => {
      const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
      const ct = await subtle.encrypt({ name: 'AES-GCM', iv }, bareKey, plaintext);
      await subtle.decrypt({ name: 'AES-GCM', iv }, bareKey, ct);
    });
    out.push({ label, ours, bare });
  }
  return out;
}

function print(runtime, rows) {
  for (const { label, ours, bare } of rows) {
    console.log(`${runtime.padEnd(8)} ${label.padEnd(6)} seal+open ${ours.toFixed(0).padStart(6)} µs/frame   bare AES-GCM ${bare.toFixed(0).padStart(5)} µs/frame   ratio ${(ours / bare).toFixed(1)}`);
  }
}

print('Node', await measure(new URL(`..${CRYPTO_PATH}`, import.meta.url).href, SIZES));

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  // localhost is a secure context; the route serves the one module from the working tree.
  await page.route('http://localhost/**', async (route) => {
    const { pathname } = new URL(route.request().url());
    if (pathname === CRYPTO_PATH) return route.fulfill({ contentType: 'text/javascript', body: await readFile(`${ROOT}${CRYPTO_PATH.slice(1)}`) });
    return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bench</title>' });
  });
  await page.goto('http://localhost/');
  print('Chromium', await page.evaluate(`(${measure.toString()})(${JSON.stringify(CRYPTO_PATH)}, ${JSON.stringify(SIZES)})`));
} finally {
  await browser.close();
}
