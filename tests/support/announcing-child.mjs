// A Node.js program of ours started as a child with piped standard output and
// error, resolved once its standard output holds what `announced` looks for.
// The engine and the hosted stand-in both announce themselves this way.
import { spawn } from 'node:child_process';

const STOP_GRACE_MS = 3_000;

// → { value, child, exited, output, stop, kill }: value is what `announced`
// returned; stop ends standard input and waits (SIGKILL only catches a hang);
// kill is SIGKILL at once.
export function startAnnouncingChild({ argv, env = process.env, stdin = 'pipe', name, announced, deadlineMs = 10_000 }) {
  const child = spawn(process.execPath, argv, { env, stdio: [stdin, 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const running = () => child.exitCode === null && child.signalCode === null;
  const kill = async () => {
    if (running()) {
      child.kill('SIGKILL');
      await exited;
    }
    return exited;
  };
  const stop = async () => {
    if (running()) {
      child.stdin?.end();
      const guard = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
      await exited;
      clearTimeout(guard);
    }
    return exited;
  };

  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => fail(`${name} did not announce itself in time`), deadlineMs);
    function fail(why) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${why}\nstdout: ${stdout}\nstderr: ${stderr}`));
    }
    const early = (code, signal) => fail(`${name} exited before announcing itself (code ${code}, signal ${signal})`);
    child.once('exit', early);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const value = announced(stdout);
      if (value === null) return;
      clearTimeout(timer);
      child.off('exit', early);
      resolve({ value, child, exited, output: () => ({ stdout, stderr }), stop, kill });
    });
  });
}
