// The devices this hub has paired with: each device id with the public key
// the relay announced for it when it paired, and a fingerprint of its proof.
// The key is the device's identity; the same id arriving with another key
// is a stranger, never an update.
import { createHash } from 'node:crypto';
import { readStateRecord, writeStateRecord } from './state-file.mjs';

export const DEVICES_FILE = 'hub-devices.json';

export async function readPairedDevices(dir) {
  const record = await readStateRecord(dir, DEVICES_FILE);
  return Array.isArray(record?.devices) ? record.devices : [];
}

// Adds the device, or leaves the list as it is when the id is already there.
export async function rememberDevice(dir, { deviceId, publicKeyB64, proof, pairedAt }) {
  const devices = await readPairedDevices(dir);
  if (devices.some((d) => d.deviceId === deviceId)) return devices;
  const next = [...devices, { deviceId, publicKeyB64, proofHash: proofHash(proof), pairedAt }];
  await writeStateRecord(dir, DEVICES_FILE, { devices: next });
  return next;
}

export function proofHash(proof) {
  return createHash('sha256').update(String(proof)).digest('hex');
}
