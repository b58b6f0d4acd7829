// Turns what `kelvra hub pair` printed into a session record this browser can join the
// relay with. Local preparation only: nothing here talks to the network. The pairing
// proof binds the code the user typed to both devices' keys, so a relay that swaps a
// key on the first exchange is caught by the hub before any content moves.

import {
  bytesToB64,
  exportKeyPair,
  exportPublicKey,
  generateDeviceKeyPair,
  redeemPairingCode,
} from '../vendor/relay/crypto.mjs';
import { newDeviceId } from './session.mjs';

export const DEFAULT_RELAY_BASE = 'relay.kelvra.app';
export const DEFAULT_API_BASE = 'api.kelvra.app';
// Only these may be reached without encryption: the token rides in the relay address.
export const LOCAL_HOSTS = Object.freeze(['localhost', '127.0.0.1', '[::1]', '::1']);
// The hub computes the same tag, so it must use the same 20 characters.
export const PAIRING_PROOF_LABEL = 'kelvra-pairing-proof';

export const PAIRED_TOAST = 'Paired. Reaching your hub…';

const PAIR_HEAD = Object.freeze({
  title: 'Reach your machine from here',
  eyebrow: 'Kelvra',
  subtitle: 'Kelvra runs where your notes are. This page is a way in from a machine that is not yours, and it borrows nothing but a keyboard.',
});

// The form in the order it is drawn; the command in the instruction is set as code.
const PAIR_FORM = Object.freeze({
  id: 'pairForm',
  heading: 'Connect another device',
  instruction: Object.freeze({
    before: 'On the computer that holds your notes, run ',
    command: 'kelvra hub pair',
    after: '. It shows an account and a code; the code lasts five minutes.',
  }),
  fields: Object.freeze([
    Object.freeze({
      name: 'accountId',
      type: 'text',
      label: 'Account',
      placeholder: 'Paste it here',
      hint: 'It looks like sub_ followed by a string of letters and numbers.',
    }),
    Object.freeze({
      name: 'code',
      type: 'text',
      label: 'One-time code',
      placeholder: 'Type it here',
      hint: 'Enter the code shown on your computer — four groups of four characters. Typing it is what proves both devices are yours.',
    }),
    Object.freeze({
      name: 'token',
      type: 'password',
      label: 'Your Kelvra key',
      placeholder: 'Paste it here',
      hint: 'It stays on this device.',
    }),
  ]),
  disclosure: Object.freeze({
    summary: 'Self-hosted or a dev build?',
    fields: Object.freeze([
      Object.freeze({ name: 'relayBase', type: 'text', label: 'Server address', value: DEFAULT_RELAY_BASE }),
      Object.freeze({ name: 'apiBase', type: 'text', label: 'Kelvra API address', value: DEFAULT_API_BASE }),
    ]),
  }),
  submit: 'Connect',
  focus: 'accountId',
});

const SCHEME_PREFIX = /^[a-z][a-z0-9+.-]*:\/\//i;
const FRESH_CODE = '. Run `kelvra hub pair` on your hub for a fresh one.';

export function buildRelayEndpoint(base, accountId) {
  const input = String(base ?? '').trim();
  if (input === '') {
    return refuse(`A relay address is required (for Kelvra-hosted accounts: ${DEFAULT_RELAY_BASE}).`);
  }
  const account = String(accountId ?? '').trim();
  if (account === '') return refuse('An account id is required — it is the rendezvous your devices meet at.');
  const url = parseAddress(input);
  if (!url) return refuse(`"${input}" is not an address Kelvra can dial.`);
  const secure = url.protocol === 'https:' || url.protocol === 'wss:';
  if (!secure && url.protocol !== 'http:' && url.protocol !== 'ws:') {
    return refuse(`Kelvra speaks to the relay over wss, not ${url.protocol.slice(0, -1)}.`);
  }
  if (!secure && !isLocalHost(url.hostname)) {
    return refuse(
      'Refusing an unencrypted relay address: your token would travel in the clear. Use wss:// (https:// is fine — Kelvra upgrades it).',
    );
  }
  const endpoint = `${secure ? 'wss:' : 'ws:'}//${url.host}/relay/${encodeURIComponent(account)}`;
  return { ok: true, endpoint };
}

export function buildApiBase(base) {
  const input = String(base ?? '').trim();
  if (input === '') return refuse(`A Kelvra API address is required (Kelvra-hosted: ${DEFAULT_API_BASE}).`);
  const url = parseAddress(input);
  if (!url) return refuse(`"${input}" is not an address Kelvra can reach.`);
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return refuse('The Kelvra API is reached over https.');
  if (url.protocol === 'http:' && !isLocalHost(url.hostname)) {
    return refuse('Refusing an unencrypted API address: your Kelvra token would travel in the clear.');
  }
  return { ok: true, apiBase: `${url.protocol}//${url.host}` };
}

// HMAC-SHA-256 keyed by the secret over label|this device's key|the hub's key (or nothing).
export async function pairingProof({ secret, myPublicKeyB64, hubPublicKeyB64, subtle = globalThis.crypto?.subtle }) {
  if (!secret) throw new Error('pairingProof requires the pairing secret');
  if (!myPublicKeyB64) throw new Error('pairingProof requires this device public key');
  if (!subtle) throw new Error('pairingProof requires crypto.subtle');
  const utf8 = new TextEncoder();
  const key = await subtle.importKey('raw', utf8.encode(secret), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const message = `${PAIRING_PROOF_LABEL}|${myPublicKeyB64}|${hubPublicKeyB64 ?? ''}`;
  return bytesToB64(new Uint8Array(await subtle.sign('HMAC', key, utf8.encode(message))));
}

export async function pairDevice({
  accountId,
  code,
  token,
  relayBase = DEFAULT_RELAY_BASE,
  apiBase = DEFAULT_API_BASE,
  deviceId = newDeviceId(),
  now = Date.now,
}) {
  const typedAccount = String(accountId ?? '').trim();
  if (typedAccount === '') {
    return refuseField('accountId', 'Your account id — `kelvra hub pair` prints it above the code, on the machine running your hub.');
  }
  const key = String(token ?? '').trim();
  if (key === '') {
    return refuseField('token', 'Your Kelvra key — `kelvra hub pair` prints it beside the account id. It is what proves this browser is yours.');
  }
  const pairedAt = now();
  const redeemed = redeemPairingCode(code, { now: pairedAt });
  if (!redeemed.ok) return refuseField('code', `${capitalise(redeemed.error)}${FRESH_CODE}`);

  const account = redeemed.accountId ?? typedAccount;
  const relay = buildRelayEndpoint(relayBase, account);
  if (!relay.ok) return refuseField('relayBase', relay.error);
  const api = buildApiBase(apiBase);
  if (!api.ok) return refuseField('apiBase', api.error);

  const keyPair = await generateDeviceKeyPair();
  const publicKeyB64 = await exportPublicKey(keyPair.publicKey);
  const hubPublicKeyB64 = redeemed.hubPublicKeyB64 ?? null;
  const proof = await pairingProof({ secret: redeemed.secret, myPublicKeyB64: publicKeyB64, hubPublicKeyB64 });
  return {
    ok: true,
    session: {
      v: 1,
      mode: 'relay',
      accountId: account,
      deviceId,
      relayEndpoint: relay.endpoint,
      apiBase: api.apiBase,
      token: key,
      deviceKey: await exportKeyPair(keyPair),
      publicKeyB64,
      hubPublicKeyB64,
      pairingProof: proof,
      pairedAt,
      model: null,
    },
  };
}

// What the pairing screen shows: the `pair` view without a session, the Settings pane
// `devices` with one. With a session the managed door is left out: routing draws Home
// over an existing session, so the button would lead nowhere.
export function pairScreen({ hasSession = false, inAppShell = false } = {}) {
  const actions = hasSession
    ? [{ action: 'settings', kind: 'link', label: 'Back to Settings' }]
    : [
        { action: 'managed', kind: 'link', label: 'My machine is off. Use my Kelvra account instead' },
        ...(inAppShell ? [{ action: 'welcome', kind: 'link', label: 'Back' }] : []),
      ];
  return { ...PAIR_HEAD, form: PAIR_FORM, actions };
}

function isLocalHost(hostname) {
  return LOCAL_HOSTS.includes(String(hostname).toLowerCase());
}

// A bare host is read as https; a parse failure is null, never an exception.
function parseAddress(input) {
  try {
    return new URL(SCHEME_PREFIX.test(input) ? input : `https://${input}`);
  } catch {
    return null;
  }
}

function capitalise(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function refuse(error) {
  return { ok: false, error };
}

function refuseField(field, error) {
  return { ok: false, field, error };
}
