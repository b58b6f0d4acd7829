// Runs every test suite in turn, streams each one's output, reads its own closing
// figures, and ends with one line over all of them. A suite that cannot run (its tool
// missing, no test files, a crash before any figure) counts as a failure, never a skip.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readCtestCounts, readTapCounts } from './suite-figures.mjs';

const ROOT = new URL('..', import.meta.url).pathname;
const SUITE_LIMIT_MS = 25 * 60 * 1000;

const SUITES = Object.freeze([
  { name: 'C++ (CTest)', kind: 'ctest', needs: ['ctest'], command: ['ctest', '--test-dir', 'build', '--output-on-failure'] },
  { name: 'unit (node:test)', kind: 'node', dirs: ['tests/web', 'tests/engine', 'tests/hosted', 'tests/scripts'], args: [] },
  { name: 'browser (Chromium)', kind: 'node', dirs: ['tests/browser'], needs: ['chromium'], args: ['--test-concurrency=1'] },
  {
    name: 'window (WebKitWebDriver under Xvfb)',
    kind: 'node',
    dirs: ['tests/window'],
    needs: ['xvfb-run', 'Xvfb', 'WebKitWebDriver'],
    wrap: ['xvfb-run', '-a', '-s', '-screen 0 1400x1000x24'],
    args: ['--test-concurrency=1'],
  },
  {
    // Installs the built package on this machine and removes it again.
    name: 'package (Debian, under Xvfb)',
    kind: 'node',
    dirs: ['tests/package'],
    needs: ['xvfb-run', 'Xvfb', 'WebKitWebDriver', 'apt-get', 'dpkg-deb', 'lintian', 'xwininfo'],
    wrap: ['xvfb-run', '-a', '-s', '-screen 0 1400x1000x24'],
    args: ['--test-concurrency=1'],
  },
]);

const totals = { passed: 0, failed: 0, skipped: 0 };
const lines = [];
for (const suite of SUITES) {
  const result = await runSuite(suite);
  totals.passed += result.passed;
  totals.failed += result.failed;
  totals.skipped += result.skipped;
  lines.push(`${suite.name}: ${result.passed} passed, ${result.failed} failed, ${result.skipped} skipped${result.note ? ` (${result.note})` : ''}`);
}

console.log('\n==> summary');
for (const line of lines) console.log(line);
console.log(`${totals.passed} passed, ${totals.failed} failed, ${totals.skipped} skipped`);
process.exit(totals.failed > 0 ? 1 : 0);

async function runSuite(suite) {
  console.log(`\n==> ${suite.name}`);
  const absent = (suite.needs ?? []).filter((tool) => !onPath(tool));
  if (absent.length) return broken(`missing tool: ${absent.join(', ')}`);
  return suite.kind === 'ctest' ? runCtest(suite) : runNodeTests(suite);
}

async function runCtest(suite) {
  const { code, output } = await run(suite.command, { capture: true });
  const counts = readCtestCounts(output);
  if (!counts) return broken(`ctest printed no result (exit ${code})`);
  return withExit(counts, code);
}

async function runNodeTests(suite) {
  const files = suite.dirs.flatMap(testFilesIn).sort();
  if (!files.length) return broken(`no test files in ${suite.dirs.join(', ')}`);
  const scratch = mkdtempSync(join(tmpdir(), 'kelvra-suite-'));
  const tap = join(scratch, 'report.tap');
  try {
    const command = [
      ...(suite.wrap ?? []),
      process.execPath,
      '--test',
      ...suite.args,
      '--test-reporter=spec',
      '--test-reporter-destination=stdout',
      '--test-reporter=tap',
      `--test-reporter-destination=${tap}`,
      ...files,
    ];
    const { code } = await run(command, {});
    const counts = existsSync(tap) ? readTapCounts(readFileSync(tap, 'utf8')) : null;
    if (!counts) return broken(`node --test printed no result (exit ${code})`);
    return withExit(counts, code);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

function withExit(counts, code) {
  if (code !== 0 && counts.failed === 0) return { ...counts, failed: 1, note: `exited with ${code} although no test failed` };
  return counts;
}

function broken(note) {
  console.log(`suite could not run: ${note}`);
  return { passed: 0, failed: 1, skipped: 0, note };
}

function testFilesIn(dir) {
  const abs = join(ROOT, dir);
  if (!existsSync(abs)) return [];
  return readdirSync(abs)
    .filter((name) => name.endsWith('.test.mjs'))
    .map((name) => join(dir, name));
}

function onPath(tool) {
  return (process.env.PATH ?? '').split(':').some((dir) => dir && existsSync(join(dir, tool)));
}

function run(command, { capture }) {
  return new Promise((resolve) => {
    const child = spawn(command[0], command.slice(1), {
      cwd: ROOT,
      stdio: ['ignore', capture ? 'pipe' : 'inherit', capture ? 'pipe' : 'inherit'],
      detached: true,
    });
    let output = '';
    if (capture) {
      for (const stream of [child.stdout, child.stderr]) {
        stream.on('data', (chunk) => {
          output += chunk;
          process.stdout.write(chunk);
        });
      }
    }
    const limit = setTimeout(() => {
      console.log(`suite ran past ${SUITE_LIMIT_MS / 60000} minutes and was stopped`);
      killGroup(child.pid);
    }, SUITE_LIMIT_MS);
    child.on('error', (error) => {
      clearTimeout(limit);
      resolve({ code: 127, output: `${output}\n${error.message}` });
    });
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      // Whatever a suite left behind in its process group goes with it.
      killGroup(child.pid);
      resolve({ code: code ?? (signal ? 128 : 1), output });
    });
  });
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // the group is already gone
  }
}
