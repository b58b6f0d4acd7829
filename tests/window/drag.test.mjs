// Pressing on the page's band and dragging moves the real window; pressing
// anywhere else does not. The pointer is the X server's own, moved through XTEST.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep } from '../support/webdriver.mjs';
import { fakeApp, startApp } from './app.mjs';
import { drag, pixel } from './pointer.mjs';

const DRAG = { dx: 100, dy: 60 };
const WINDOW_BACKGROUND = '0A1A33';
// Xvfb's root window, where no window is.
const SCREEN_BACKGROUND = '000000';
const BAND_CENTRE = `const band = document.querySelector('[data-kelvra-drag]').getBoundingClientRect();
  return [band.left + band.width / 2, band.top + band.height / 2];`;

describe('dragging the window by its band', () => {
  // An engine that exits at once: the window settles on the stored client.
  const app = fakeApp('exit 3');
  let win;
  before(async () => {
    win = await startApp({ binary: app.binary });
    await win.waitForUrl((url) => url.includes('&fallback='));
    await win.waitForScript("return document.readyState === 'complete' && !document.querySelector('#view .boot')");
  });
  after(async () => {
    await win?.close();
    app.remove();
  });

  test('the page draws its band over the dark window background', async () => {
    const [x, y] = (await win.executeScript(BAND_CENTRE)).map(Math.round);
    const rect = await win.windowRect();
    const seen = pixel({ x: rect.x + x, y: rect.y + y });
    assert.notEqual(seen, WINDOW_BACKGROUND);
    assert.notEqual(seen, SCREEN_BACKGROUND, 'the point is not on the window');
  });

  // `spot` finds, in the page, a point on an element the case is about.
  const cases = [
    { name: 'a press on the band, away from its buttons, moves the window', spot: BAND_CENTRE, moves: true },
    {
      name: 'a press on the page heading leaves the window where it is',
      spot: `const r = document.getElementById('title').getBoundingClientRect();
             return [r.left + 10, r.top + r.height / 2];`,
      moves: false,
    },
    { name: 'a press well inside the page leaves the window where it is', spot: 'return [400, 400];', moves: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const [x, y] = (await win.executeScript(c.spot)).map(Math.round);
      const start = await win.windowRect();
      drag({ x: start.x + x, y: start.y + y }, DRAG);
      const want = c.moves ? { x: start.x + DRAG.dx, y: start.y + DRAG.dy } : { x: start.x, y: start.y };
      const end = await rectAfterDrag(win, want);
      assert.deepEqual({ x: end.x, y: end.y }, want);
    });
  }
});

// The window's rect once two reads 100 ms apart agree and, for a few seconds
// more, once it is where the case wants it (a move may land late).
async function rectAfterDrag(win, want) {
  let rect = await win.windowRect();
  for (let i = 0; i < 20; i += 1) {
    await sleep(100);
    const now = await win.windowRect();
    const settled = now.x === rect.x && now.y === rect.y;
    rect = now;
    if (settled) break;
  }
  const deadline = Date.now() + 3000;
  while ((rect.x !== want.x || rect.y !== want.y) && Date.now() < deadline) {
    await sleep(50);
    rect = await win.windowRect();
  }
  return rect;
}
