// The engine on a generated vault of 10,000 notes: median time of the notes
// list and of one note read over HTTP, and the engine's peak memory, against
// the floor of a plain directory walk (readdirSync + statSync) of the same
// tree and a plain readFileSync of the same notes.
// Run: node bench/engine-vault.mjs
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { join } from 'node:path';
import { makeVault, startEngine } from '../tests/support/engine.mjs';

const NOTES = 10_000;
const FOLDERS = 100;
const LIST_ROUNDS = 30;
const READ_ROUNDS = 500;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function noteText(i) {
  return `---\ntitle: Note ${i}\ntags: [bench, n${i % 7}]\n---\n# Note ${i}\n\n${'Some words about the day. '.repeat(12)}\n\n- [ ] task ${i}\n[[Note ${(i + 1) % NOTES}]]\n`;
}

function generatedFiles() {
  const files = {};
  for (let i = 0; i < NOTES; i += 1) files[`folder-${i % FOLDERS}/note-${i}.md`] = noteText(i);
  return files;
}

// The floor: the least any listing must do, walk the tree and stat each note.
function plainWalk(dir, rows = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const info = statSync(path);
    if (info.isDirectory()) plainWalk(path, rows);
    else rows.push({ path, bytes: info.size, mtimeMs: info.mtimeMs });
  }
  return rows;
}

function timeMs(work) {
  const start = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

async function timeAsyncMs(work) {
  const start = process.hrtime.bigint();
  await work();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function get(engine, agent, path) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: engine.port, path, agent, headers: { 'x-kelvra-token': engine.token } }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(Buffer.concat(chunks)) : reject(new Error(`HTTP ${res.statusCode} for ${path}`))));
    });
    req.on('error', reject);
    req.end();
  });
}

function peakRssMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

// The same walk in a fresh node process, for the memory floor.
function walkPeakRssMiB(dir) {
  const script = `
    import { readdirSync, readFileSync, statSync } from 'node:fs';
    import { join } from 'node:path';
    const walk = (d, rows = []) => { for (const n of readdirSync(d)) { const p = join(d, n); const s = statSync(p);
      if (s.isDirectory()) walk(p, rows); else rows.push({ path: p, bytes: s.size, mtimeMs: s.mtimeMs }); } return rows; };
    for (let i = 0; i < ${LIST_ROUNDS}; i += 1) walk(process.argv[1]);
    console.log(/^VmHWM:\\s+(\\d+) kB/m.exec(readFileSync('/proc/self/status', 'utf8'))[1]);`;
  const out = spawnSync(process.execPath, ['--input-type=module', '-e', script, dir], { encoding: 'utf8' });
  return Number(out.stdout.trim()) / 1024;
}

const vault = makeVault(generatedFiles());
const engine = await startEngine({ vault: vault.dir });
const agent = new Agent({ keepAlive: true, maxSockets: 1 });
try {
  const paths = Object.keys(generatedFiles());
  const sample = Array.from({ length: READ_ROUNDS }, (_, i) => paths[(i * 7919) % paths.length]);
  const listed = JSON.parse(await get(engine, agent, '/api/notes'));
  if (listed.total !== NOTES) throw new Error(`the engine listed ${listed.total} notes, not ${NOTES}`);
  for (let i = 0; i < 3; i += 1) plainWalk(vault.dir);

  // Ours and the floor alternate, so a busy moment of the machine falls on both.
  const walkMs = [];
  const listMs = [];
  for (let i = 0; i < LIST_ROUNDS; i += 1) {
    walkMs.push(timeMs(() => plainWalk(vault.dir)));
    listMs.push(await timeAsyncMs(() => get(engine, agent, '/api/notes')));
  }
  const fileReadMs = [];
  const readMs = [];
  for (const path of sample) {
    fileReadMs.push(timeMs(() => readFileSync(join(vault.dir, path))));
    readMs.push(await timeAsyncMs(() => get(engine, agent, `/api/note?path=${encodeURIComponent(path)}`)));
  }

  const engineRss = peakRssMiB(engine.child.pid);
  const walkRss = walkPeakRssMiB(vault.dir);
  const [list, walk, read, fileRead] = [listMs, walkMs, readMs, fileReadMs].map(median);
  console.log(`vault: ${NOTES} notes in ${FOLDERS} folders`);
  console.log(`GET /api/notes: median ${list.toFixed(2)} ms; plain walk (readdirSync + statSync): median ${walk.toFixed(2)} ms; ratio ${(list / walk).toFixed(2)}`);
  console.log(`GET /api/note:  median ${read.toFixed(3)} ms; plain readFileSync: median ${fileRead.toFixed(3)} ms; ratio ${(read / fileRead).toFixed(1)}`);
  console.log(`peak RSS: engine ${engineRss.toFixed(1)} MiB; node process doing the plain walk ${walkRss.toFixed(1)} MiB; ratio ${(engineRss / walkRss).toFixed(2)}`);
} catch (error) {
  console.error(error, engine.output().stderr, engine.child.exitCode);
  process.exitCode = 1;
} finally {
  agent.destroy();
  await engine.stop();
  vault.cleanup();
}
