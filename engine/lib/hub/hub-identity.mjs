// The hub's long-lived device identity on the relay: its device id and ECDH
// key pair, made once and kept in the state folder. A new key on every start
// would make every paired device's stored hub key a stranger's.
import { randomBytes } from 'node:crypto';
import { crockfordBase32, exportKeyPair, exportPublicKey, generateDeviceKeyPair, importKeyPair } from '../../../web/vendor/relay/crypto.mjs';
import { readStateRecord, writeStateRecord } from './state-file.mjs';

export const IDENTITY_FILE = 'hub-identity.json';

// → { deviceId, keyPair, publicKeyB64 }.
export async function loadHubIdentity(dir) {
  const saved = await readStateRecord(dir, IDENTITY_FILE);
  if (saved) {
    const keyPair = await importKeyPair(saved.key);
    return { deviceId: saved.deviceId, keyPair, publicKeyB64: await exportPublicKey(keyPair.publicKey) };
  }
  const keyPair = await generateDeviceKeyPair();
  const deviceId = `hub-${crockfordBase32(randomBytes(10))}`;
  await writeStateRecord(dir, IDENTITY_FILE, { deviceId, key: await exportKeyPair(keyPair) });
  return { deviceId, keyPair, publicKeyB64: await exportPublicKey(keyPair.publicKey) };
}
