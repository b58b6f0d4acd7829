#!/usr/bin/env node
// The hosted service stand-in: the hosted API and the account relay on one
// loopback port, over a state folder.
//
//   kelvra-hosted.mjs [--port N] [--state DIR] [--redis URL] [--allow-origin O]...
//   kelvra-hosted.mjs account --state DIR --email ADDRESS [--cap-cents N] [--password P]
//   kelvra-hosted.mjs cap --state DIR --account ID --cap-cents N
import { randomBytes } from 'node:crypto';
import { fstatSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { DEFAULT_CAP_CENTS, createAccounts } from './lib/accounts.mjs';
import { USAGE, parseArgs } from './lib/args.mjs';
import { createOutbox } from './lib/outbox.mjs';
import { createRelay } from './lib/relay/index.mjs';
import { createHostedServer } from './lib/server.mjs';
import { openStateStore } from './lib/state-store.mjs';

const STOP_GRACE_MS = 3_000;

main().catch((error) => quit(`kelvra-hosted: ${error?.message ?? error}`, 1));

async function main() {
  const args = parseArgs(process.argv.slice(2), process.env);
  if (!args.ok) return quit(`kelvra-hosted: ${args.error}\n${USAGE}`, 2);
  if (args.command === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return undefined;
  }
  const stateDir = resolve(args.state);
  const store = await openStateStore(stateDir);
  // Letters link to the hosted client, the first allowed origin.
  const accounts = createAccounts({
    store,
    outbox: createOutbox(join(stateDir, 'outbox')),
    linkBase: args.allowOrigins[0],
    onMailFailure: (error) => process.stderr.write(`kelvra-hosted: a letter could not be written: ${error?.message ?? error}\n`),
  });
  if (args.command === 'account') return makeAccount(accounts, args);
  if (args.command === 'cap') return setCap(accounts, args);
  return serve(accounts, stateDir, args);
}

async function makeAccount(accounts, args) {
  const password = args.password ?? randomBytes(12).toString('base64url');
  const made = await accounts.createAccount({
    email: args.email, password, verified: true, capCents: args.capCents ?? DEFAULT_CAP_CENTS, withKey: true,
  });
  if (!made.ok) return quit(`kelvra-hosted: ${made.error}`, 1);
  const lines = [`KELVRA_ACCOUNT_ID=${made.account.id}`, `KELVRA_ACCOUNT_TOKEN=${made.token}`];
  if (args.password === null) lines.push(`KELVRA_ACCOUNT_PASSWORD=${password}`);
  process.stdout.write(`${lines.join('\n')}\n`);
  return undefined;
}

async function setCap(accounts, args) {
  const set = await accounts.setCap(args.account, args.capCents);
  if (!set.ok) return quit(`kelvra-hosted: ${set.error}`, 1);
  process.stdout.write(`KELVRA_ACCOUNT_ID=${set.account.id}\nKELVRA_CAP_CENTS=${set.account.capCents}\n`);
  return undefined;
}

async function serve(accounts, stateDir, args) {
  const relay = createRelay({ authenticate: accounts.authenticate, redisUrl: args.redis });
  const server = createHostedServer({
    accounts, stateDir, allowOrigins: args.allowOrigins, relay, log: (line) => process.stderr.write(`${line}\n`),
  });
  server.once('error', (error) => quit(`kelvra-hosted: could not listen on 127.0.0.1:${args.port}: ${error.message}`, 1));
  server.listen(args.port, '127.0.0.1', () => {
    let stopping = false;
    const stop = () => {
      if (stopping) return;
      stopping = true;
      shutDown(server, relay);
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
    // A parent that started us on a pipe stops us by closing it. Standard
    // input from /dev/null or a terminal ends at once or never, and says
    // nothing about the parent, so it is left alone.
    if (stdinIsPipe()) {
      process.stdin.on('end', stop);
      process.stdin.on('error', stop);
      process.stdin.resume();
    }
    process.stdout.write(`KELVRA_HOSTED_URL=http://127.0.0.1:${server.address().port}\n`);
  });
  return undefined;
}

async function shutDown(server, relay) {
  setTimeout(() => process.exit(0), STOP_GRACE_MS).unref();
  server.close();
  server.closeAllConnections();
  process.stdin.destroy();
  await relay.close();
  process.exit(0);
}

function stdinIsPipe() {
  try {
    const info = fstatSync(0);
    return info.isFIFO() || info.isSocket();
  } catch {
    return false;
  }
}

function quit(message, code) {
  process.stderr.write(`${message}\n`);
  process.exit(code);
}
