// The relay cryptography inside Chromium: the same public vectors as in Node, run
// on the browser's own Web Crypto, and sealed frames crossing between Node and the
// page in both directions, as they do between the hub and a browser.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../support/browser.mjs';
import { relayVectorChecks } from '../support/relay-vectors.mjs';
import { exportPublicKey, generateDeviceKeyPair, importPublicKey, open, seal } from '../../web/vendor/relay/crypto.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
// localhost is a secure context, so the page has crypto.subtle; the route answers
// from the working tree and nothing goes to the network.
const ORIGIN = 'http://localhost';
const SERVED = Object.freeze(['/web/vendor/', '/tests/support/relay-vectors.mjs']);
const TYPES = Object.freeze({ '.mjs': 'text/javascript', '.html': 'text/html' });

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/relay/${name}`, import.meta.url), 'utf8'));
const VECTORS = { hkdf: fixture('hkdf-sha256.json'), gcm: fixture('aes-256-gcm.json'), ecdh: fixture('ecdh-p256-jwk.json') };

let browser;
let page;
let pageResults;

before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.route(`${ORIGIN}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    if (pathname === '/') return route.fulfill({ contentType: TYPES['.html'], body: '<!doctype html><title>relay</title>' });
    if (!SERVED.some((prefix) => pathname.startsWith(prefix)) || pathname.includes('..')) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: TYPES[extname(pathname)] ?? 'text/plain', body: await readFile(`${ROOT}${pathname.slice(1)}`) });
  });
  await page.goto(`${ORIGIN}/`);
  pageResults = await page.evaluate(async (vectors) => {
    const relay = await import('/web/vendor/relay/crypto.mjs');
    const { relayVectorChecks: checks } = await import('/tests/support/relay-vectors.mjs');
    const results = {};
    for (const check of checks(vectors)) {
      try {
        await check.run(relay);
        results[check.name] = null;
      } catch (error) {
        results[check.name] = String(error?.message ?? error);
      }
    }
    return results;
  }, VECTORS);
});

after(async () => {
  await browser?.close();
});

for (const check of relayVectorChecks(VECTORS)) {
  test(`in Chromium, ${check.name}`, () => {
    assert.ok(check.name in pageResults, 'the page ran this check');
    assert.equal(pageResults[check.name], null);
  });
}

// A hub key pair in Node and a device key pair kept in the page; only public keys cross.
async function twoDevices() {
  const hub = await generateDeviceKeyPair();
  const pageB64 = await page.evaluate(async () => {
    const relay = await import('/web/vendor/relay/crypto.mjs');
    window.device = await relay.generateDeviceKeyPair();
    return relay.exportPublicKey(window.device.publicKey);
  });
  return { hub, hubB64: await exportPublicKey(hub.publicKey), pageB64 };
}

test('a frame sealed in Node opens in Chromium, and the page\'s sealed answer opens in Node', async () => {
  const { hub, hubB64, pageB64 } = await twoDevices();
  const question = 'Which notes mention Grüße — 你好? 🗝️';
  const toPage = await seal(question, { myPrivateKey: hub.privateKey, myPublicKeyB64: hubB64, theirPublicKey: await importPublicKey(pageB64) });
  const answered = await page.evaluate(async ({ sealed, hubKey }) => {
    const relay = await import('/web/vendor/relay/crypto.mjs');
    const heard = await relay.open(sealed, { myPrivateKey: window.device.privateKey });
    const myB64 = await relay.exportPublicKey(window.device.publicKey);
    const reply = await relay.seal(`heard: ${heard}`, { myPrivateKey: window.device.privateKey, myPublicKeyB64: myB64, theirPublicKey: await relay.importPublicKey(hubKey) });
    return { heard, reply };
  }, { sealed: toPage, hubKey: hubB64 });
  assert.equal(answered.heard, question);
  assert.equal(await open(answered.reply, { myPrivateKey: hub.privateKey }), `heard: ${question}`);
});

test('a frame the relay altered on its way from Node does not open in Chromium', async () => {
  const { hub, hubB64, pageB64 } = await twoDevices();
  const sealed = await seal('untouched', { myPrivateKey: hub.privateKey, myPublicKeyB64: hubB64, theirPublicKey: await importPublicKey(pageB64) });
  const tampered = { ...sealed, ct: `${sealed.ct[0] === 'A' ? 'B' : 'A'}${sealed.ct.slice(1)}` };
  const outcome = await page.evaluate(async (frame) => {
    const relay = await import('/web/vendor/relay/crypto.mjs');
    try {
      return { opened: await relay.open(frame, { myPrivateKey: window.device.privateKey }) };
    } catch (error) {
      return { refused: error.name };
    }
  }, tampered);
  assert.equal(outcome.opened, undefined);
  assert.equal(outcome.refused, 'OperationError');
});
