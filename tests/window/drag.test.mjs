// Pressing on the page's band and dragging moves the real window; pressing
// anywhere else does not. The pointer is the X server's own, moved through XTEST.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep } from '../support/webdriver.mjs';
import { fakeApp, startApp } from './app.mjs';

const POINTER_SOURCE = fileURLToPath(new URL('./pointer.c', import.meta.url));
const DRAG = { dx: 100, dy: 60 };

describe('dragging the window by its band', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvra-pointer-'));
  const pointer = join(scratch, 'pointer');
  // An engine that exits at once: the window settles on the stored client.
  const app = fakeApp('exit 3');
  let win;
  before(async () => {
    execFileSync('cc', ['-O1', '-o', pointer, POINTER_SOURCE, '-lXtst', '-lX11']);
    win = await startApp({ binary: app.binary });
    await win.waitForUrl((url) => url.includes('&fallback='));
    await win.waitForScript("return document.readyState === 'complete' && !document.querySelector('#view .boot')");
  });
  after(async () => {
    await win?.close();
    app.remove();
    rmSync(scratch, { recursive: true, force: true });
  });

  // `spot` finds, in the page, a point on an element the case is about.
  const cases = [
    {
      name: 'a press on the band, away from its buttons, moves the window',
      spot: `const band = document.querySelector('[data-kelvra-drag]').getBoundingClientRect();
             return [band.left + band.width / 2, band.top + band.height / 2];`,
      moves: true,
    },
    {
      name: 'a press on the page heading leaves the window where it is',
      spot: `const r = document.getElementById('title').getBoundingClientRect();
             return [r.left + 10, r.top + r.height / 2];`,
      moves: false,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const [x, y] = (await win.executeScript(c.spot)).map(Math.round);
      const start = await win.windowRect();
      dragPointer(pointer, start.x + x, start.y + y);
      await sleep(500);
      const end = await win.windowRect();
      const want = c.moves ? { x: start.x + DRAG.dx, y: start.y + DRAG.dy } : { x: start.x, y: start.y };
      assert.deepEqual({ x: end.x, y: end.y }, want);
    });
  }
});

// Press at (x, y), travel the drag distance in small steps, release.
function dragPointer(pointer, x, y) {
  const steps = [[x, y, 'move'], [x, y, 'press']];
  for (let i = 1; i <= 10; i += 1) steps.push([x + (DRAG.dx * i) / 10, y + (DRAG.dy * i) / 10, 'move']);
  steps.push([x + DRAG.dx, y + DRAG.dy, 'release']);
  execFileSync(pointer, steps.flat().map(String));
}
