// The X server's own pointer and screen, through build/kelvra-x-pointer (XTEST):
// genuine button and motion events, which a WebDriver's synthetic ones are not.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const POINTER_PATH = fileURLToPath(new URL('../../build/kelvra-x-pointer', import.meta.url));

function pointer(args) {
  if (!existsSync(POINTER_PATH)) throw new Error(`${POINTER_PATH} is missing: build first (cmake --build build)`);
  return execFileSync(POINTER_PATH, args.map(String), { encoding: 'utf8' });
}

// Press at (x, y), travel (dx, dy) in ten small steps, release.
export function drag({ x, y }, { dx, dy }) {
  const steps = [[x, y, 'move'], [x, y, 'press']];
  for (let i = 1; i <= 10; i += 1) steps.push([Math.round(x + (dx * i) / 10), Math.round(y + (dy * i) / 10), 'move']);
  steps.push([x + dx, y + dy, 'release']);
  pointer(steps.flat());
}

export function click({ x, y }) {
  pointer([x, y, 'move', x, y, 'press', x, y, 'release']);
}

// The screen's colour at (x, y) as RRGGBB.
export function pixel({ x, y }) {
  return pointer(['--pixel', x, y]).trim();
}
