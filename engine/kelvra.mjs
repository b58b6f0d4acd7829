#!/usr/bin/env node
// The local engine: serves the client page and the vault's JSON routes on a
// loopback port.
//
//   kelvra.mjs serve-app --port 0 [--vault DIR] [--hosted URL]   started by the desktop shell
//   kelvra.mjs ui [--port N] [--vault DIR] [--hosted URL]        started by a person
//   kelvra.mjs log [--vault DIR] [PATH]                          the change record
//   kelvra.mjs undo [--vault DIR] ID                             undo one recorded write
//   kelvra.mjs hub [--vault DIR] [--relay URL]                   the user's hub on the relay
//   kelvra.mjs hub pair | halt [REASON] | resume                 pairing codes, the kill switch
//   kelvra.mjs detect | connect PROVIDER                         local model runtimes, provider keys
//
// --hosted (or KELVRA_HOSTED_URL) names the hosted API the account and bug
// routes forward to. --relay (or KELVRA_RELAY_URL) puts the engine on the
// account relay as the user's hub; the servers then serve the page and are
// the hub at once.
import { existsSync, readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { PACKAGE_FILE, WEB_ROOT } from './lib/app-files.mjs';
import { USAGE, parseArgs } from './lib/args.mjs';
import { fsWords } from './lib/fs-words.mjs';
import { createHostedForwarder, readHostedBase } from './lib/hosted-forward.mjs';
import { createHostedRoutes } from './lib/hosted-routes.mjs';
import { runHubCommand } from './lib/hub/hub-commands.mjs';
import { NO_RELAY_WORDS, chooseRelayBase, connectUserHub } from './lib/hub/user-hub.mjs';
import { createKeychain } from './lib/keychain.mjs';
import { connectProvider, detectReport, detectRuntimes, readSecretLine } from './lib/model-commands.mjs';
import { chooseStateDir, createMachineCredential } from './lib/machine-credential.mjs';
import { runRecordCommand } from './lib/record-commands.mjs';
import { createEngineServer } from './lib/server.mjs';
import { mintToken } from './lib/session-token.mjs';
import { sweepStaleTemps } from './lib/temp-sweep.mjs';
import { chooseVaultDir, openVault } from './lib/vault-folder.mjs';

const STOP_GRACE_MS = 2_000;

main().catch((error) => quit(`kelvra: ${error?.message ?? error}`, 1));

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (!args.ok) return quit(`kelvra: ${args.error}\n${USAGE}`, 2);
  if (args.command === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return undefined;
  }
  if (args.command === 'detect' || args.command === 'connect') {
    const { code, out } = args.command === 'detect'
      ? detectReport(await detectRuntimes())
      : await connectProvider(args.provider, { keychain: createKeychain({ env: process.env }), readKey: (prompt) => readSecretLine(prompt) });
    return code === 0 ? process.stdout.write(`${out}\n`) : quit(`kelvra: ${out}`, code);
  }
  const stateDir = chooseStateDir({ env: process.env, home: homedir() });
  if (['halt', 'resume'].includes(args.command) || (args.command === 'hub' && args.action === 'pair')) {
    const { code, out } = await runHubCommand(args, { dir: stateDir, env: process.env });
    return code === 0 ? process.stdout.write(`${out}\n`) : quit(`kelvra: ${out}`, code);
  }
  const location = chooseVaultDir({ flag: args.vault, env: process.env, home: homedir(), cwd: process.cwd() });
  if (!location.ok) return quit(`kelvra: ${location.error}`, 1);
  if (args.command === 'log' || args.command === 'undo') {
    const { code, out } = await runRecordCommand(args, location.dir);
    return code === 0 ? process.stdout.write(`${out}\n`) : quit(`kelvra: ${out}`, code);
  }
  const vault = await openVault(location.dir);
  if (!vault.ok) return quit(`kelvra: ${vault.error}`, 1);
  const relayBase = chooseRelayBase({ flag: args.relay, env: process.env });
  if (args.command === 'hub') return serveHub({ relayBase, vault, stateDir });
  if (!existsSync(WEB_ROOT)) return quit(`kelvra: the client files are missing: ${WEB_ROOT} does not exist.`, 1);
  const hosted = readHostedBase({ flag: args.hosted, env: process.env });
  if (!hosted.ok) return quit(`kelvra: ${hosted.error}`, 2);

  const token = mintToken();
  const server = createEngineServer({
    root: vault.root,
    webRoot: WEB_ROOT,
    token,
    version: engineVersion(),
    stateDir,
    hostedRoutes: createHostedRoutes({
      hosted: createHostedForwarder({ base: hosted.base }),
      credential: createMachineCredential({ dir: stateDir, base: hosted.base }),
      keychain: createKeychain(),
    }),
    log: (line) => process.stderr.write(`${line}\n`),
  });
  server.once('error', (error) => quit(`kelvra: could not listen on 127.0.0.1:${args.port}: ${listenWords(error)}.`, 1));
  server.listen(args.port, '127.0.0.1', () => {
    const { port } = server.address();
    // After listening, so a large vault's walk never delays the window; a file
    // the sweep cannot remove is only left for the next start.
    sweepStaleTemps(vault.root).catch(() => {});
    // Without a relay nothing changes; with one, this engine is also the hub.
    const hub = relayBase === null ? null : startHubBeside(relayBase, vault.root, stateDir);
    const stop = once(async () => {
      (await hub)?.stop();
      shutDown(server, args.command === 'ui');
    });
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
    if (args.command === 'serve-app') {
      // The shell holds the write end of standard input and never writes:
      // its end means the window is gone, and the engine must not outlive it.
      process.stdin.on('end', stop);
      process.stdin.on('error', stop);
      process.stdin.resume();
      process.stdout.write(`KELVRA_APP_PORT=${port}\nKELVRA_APP_TOKEN=${token}\n`);
    } else {
      process.stdout.write([
        `Kelvra is running at http://127.0.0.1:${port}/`,
        `Vault: ${vault.root}${vault.created ? ' (new, with a few welcome notes)' : ''}`,
        'Press Ctrl-C to stop.',
        '',
      ].join('\n'));
    }
  });
  return undefined;
}

// The hub alone: it stays on the relay until it is stopped.
async function serveHub({ relayBase, vault, stateDir }) {
  if (relayBase === null) return quit(`kelvra: ${NO_RELAY_WORDS}`, 2);
  const started = await connectUserHub({ relayBase, vaultRoot: vault.root, dir: stateDir, env: process.env, say: sayLine, log: logLine });
  if (!started.ok) return quit(`kelvra: ${started.error}`, 1);
  sayLine(`Vault: ${vault.root}${vault.created ? ' (new, with a few welcome notes)' : ''}`);
  const stop = once(() => {
    started.hub.stop();
    sayLine('Kelvra hub stopped.');
    process.exit(0);
  });
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  return undefined;
}

// The hub beside the page: a hub that cannot start is said on standard
// error and the page is served all the same.
async function startHubBeside(relayBase, vaultRoot, stateDir) {
  try {
    const started = await connectUserHub({ relayBase, vaultRoot, dir: stateDir, env: process.env, say: logLine, log: logLine });
    if (started.ok) return started.hub;
    logLine(`kelvra: the hub is not on the relay: ${started.error}`);
  } catch (error) {
    logLine(`kelvra: the hub is not on the relay: ${error?.message ?? error}`);
  }
  return null;
}

function sayLine(line) {
  process.stdout.write(`${line}\n`);
}

function logLine(line) {
  process.stderr.write(`${line}\n`);
}

// Stop accepting, drop idle and open connections, and let work in flight
// (a note being written) finish; the timer only catches a stuck handle.
function shutDown(server, chatty) {
  server.close();
  server.closeAllConnections();
  process.stdin.destroy();
  setTimeout(() => process.exit(0), STOP_GRACE_MS).unref();
  if (chatty) process.stdout.write('Kelvra stopped.\n');
}

function engineVersion() {
  try {
    return JSON.parse(readFileSync(PACKAGE_FILE, 'utf8')).version ?? 'unknown';
  } catch {
    return 'unknown';
  }
}

function listenWords(error) {
  if (error.code === 'EADDRINUSE') return 'that port is already in use';
  if (error.code === 'EACCES') return 'this user may not use that port';
  return fsWords(error);
}

function once(action) {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    action();
  };
}

function quit(message, code) {
  process.stderr.write(`${message}\n`);
  process.exit(code);
}
