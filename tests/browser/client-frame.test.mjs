// The frame in a real browser: crash containment, focus, the furrow's measured
// position, full screen, the unload guard and signing out of this device.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, useBrowser } from '../support/pages.mjs';
import { frame, routeEngineMeta, routeModule } from './client-pages.mjs';
import { TEAM } from '../../web/vendor/strings.mjs';

const fx = useBrowser();

const CRASH_MESSAGE = 'Something in this station went wrong. Nothing you have written is affected, and the rest of Kelvra still works — pick another station, or come back to this one.';

test('a view that throws costs that view; the next click is a fresh attempt', async (t) => {
  const { page, errors } = await openPage(t, fx.browser);
  // The catalogue lookup for Team throws once, as a view with a bug would.
  await routeModule(page, fx.server.url, 'vendor/strings.mjs', (src) => src.replace(
    'export function station(id) {',
    "let teamThrows = 1;\nexport function station(id) {\n  if (id === 'team' && teamThrows-- > 0) throw new Error('team view bug');",
  ));
  await page.goto(fx.server.url);
  await page.waitForSelector('#stations button');

  await page.click('#stations [data-go="team"]');
  const crashed = await page.evaluate(() => ({
    label: document.querySelector('#view .notice .label')?.textContent,
    message: document.querySelector('#view .notice p')?.textContent,
    actions: [...document.querySelectorAll('#view .actions button')].map((b) => [b.textContent, b.dataset.go, b.className]),
    rail: document.querySelectorAll('#stations button').length,
  }));
  assert.equal(crashed.label, 'This screen did not draw');
  assert.equal(crashed.message, CRASH_MESSAGE);
  assert.deepEqual(crashed.actions, [['Back to Home', 'home', 'send'], ['Settings', 'settings', 'linkish']]);
  assert.equal(crashed.rail, 5, 'the rail survives to leave by');
  assert.equal(errors.length, 1);
  assert.match(errors[0], /^\[kelvra\] a station failed to draw/);

  await page.click('text=Back to Home');
  assert.equal((await frame(page)).title, 'Home');
  await page.click('#stations [data-go="team"]');
  const team = await frame(page);
  assert.equal(team.title, 'Team');
  assert.ok(team.view.startsWith(`${TEAM.remoteTitle}\n`), team.view);
  assert.equal(errors.length, 1, 'the second attempt draws cleanly');
});

test('focus stays put on the first paint and moves once per view change', async (t) => {
  const { page } = await openPage(t, fx.browser);
  await page.addInitScript(() => {
    window.focusLog = [];
    document.addEventListener('focusin', (e) => window.focusLog.push(e.target.id || e.target.getAttribute('data-go') || e.target.tagName));
  });
  await page.goto(fx.server.url);
  await page.waitForSelector('#stations button');
  assert.deepEqual(await page.evaluate(() => window.focusLog), [], 'the first frame moves no focus');
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);

  await page.focus('#stations [data-go="activity"]');
  await page.keyboard.press('Enter');
  const moved = await page.evaluate(() => window.focusLog);
  assert.equal(moved.filter((id) => id === 'title').length, 1, 'a view change lands on the heading, once');
  assert.equal(moved.at(-1), 'title');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'title');

  await page.focus('#stations [data-go="activity"]');
  await page.evaluate(() => { window.focusLog = []; });
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => window.focusLog), [], 'the same view again keeps the reader where they are');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-go')), 'activity');
});

test('the worked segment ends at the measured centre of the active chord', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: fx.server.url });
  for (const [id, where] of [['activity', 'Activity · 4 of 5'], ['settings', 'Settings · 5 of 5'], ['home', 'Home · 1 of 5']]) {
    await page.click(`#stations [data-go="${id}"]`);
    const m = await page.evaluate((active) => {
      const furrow = document.getElementById('furrow').getBoundingClientRect();
      const row = document.querySelector(`li.station[data-view="${active}"]`).getBoundingClientRect();
      return {
        centre: Math.round(row.top + row.height / 2 - furrow.top),
        dash: document.querySelector('#furrow .worked').getAttribute('stroke-dasharray'),
        where: document.getElementById('chromeWhere').textContent,
      };
    }, id);
    assert.equal(m.dash, `${m.centre} 100000`, id);
    assert.equal(m.where, where);
  }
});

test('full screen follows the browser, and a refusal says why', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: `${fx.server.url}?shell=desktop` });
  await page.click('#fullscreenBtn');
  await page.waitForFunction(() => document.getElementById('fullscreenBtn').getAttribute('aria-pressed') === 'true');
  assert.deepEqual(await page.evaluate(() => [fullscreenBtn.title, fullscreenBtn.textContent, shell.dataset.immersed]),
    ['Leave full screen', 'Leave full screen', 'true']);
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.getElementById('shell').dataset.immersed === 'false');
  assert.equal(await page.evaluate(() => fullscreenBtn.title), 'Full screen');

  const { page: refused } = await openPage(t, fx.browser);
  const url = `${fx.server.url}?shell=desktop`;
  await refused.route(url, async (route) => {
    const res = await route.fetch();
    await route.fulfill({ response: res, headers: { ...res.headers(), 'permissions-policy': 'fullscreen=()' } });
  });
  await refused.goto(url);
  await refused.waitForSelector('.doors');
  await refused.click('#fullscreenBtn');
  await refused.waitForFunction(() => document.getElementById('toast').dataset.on === 'true');
  const f = await frame(refused);
  assert.equal(f.toast, 'This window would not go full screen: Disallowed by permissions policy');
  assert.equal(f.toastBad, true);
  assert.equal(await refused.evaluate(() => fullscreenBtn.getAttribute('aria-pressed')), 'false');
});

test('leaving the page asks nothing while no note holds unsaved text', async (t) => {
  const { page } = await openPage(t, fx.browser, { url: fx.server.url });
  let asked = false;
  page.on('dialog', (dialog) => {
    asked = true;
    dialog.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await page.waitForEvent('close');
  assert.equal(asked, false);
});

const SIGN_OUT_CASES = [
  { name: 'declined, nothing changes', accept: false, want: { title: 'Home', pre: 'false', footLabel: 'Signed in on this device' } },
  { name: 'accepted, a browser served by the engine lands pre-auth on the pairing form', accept: true, want: { title: 'Reach your machine from here', pre: 'true', footLabel: 'Not set up yet', cut: 'false', toast: 'Signed out. This device no longer holds anything.' } },
];

for (const c of SIGN_OUT_CASES) {
  test(`signing out of this device: ${c.name}`, async (t) => {
    const { page, errors } = await openPage(t, fx.browser);
    await routeEngineMeta(page, fx.server.url);
    await page.goto(fx.server.url);
    await page.waitForSelector('#stations button');
    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      if (c.accept) dialog.accept();
      else dialog.dismiss();
    });
    // The control is offered by Settings; any element carrying the verb routes the same way.
    await page.evaluate(() => document.getElementById('view').insertAdjacentHTML('beforeend', '<button type="button" id="forget" data-forget>Forget</button>'));
    await page.click('#forget');
    assert.deepEqual(questions, ['Sign out of Kelvra on this device? The key it holds is destroyed. Your notes stay exactly where they are.']);
    const f = await frame(page);
    for (const [key, value] of Object.entries(c.want)) assert.equal(f[key], value, key);
    assert.deepEqual(errors, []);
  });
}

const COPY_CASES = [
  { name: 'granted, the text is on the clipboard', permissions: ['clipboard-read', 'clipboard-write'], toast: 'Copied. Paste it into your terminal.', bad: false },
  { name: 'refused, the reader is told to copy by hand', permissions: [], toast: 'This browser would not let Kelvra use the clipboard. Select the line and copy it by hand.', bad: true },
];

for (const c of COPY_CASES) {
  test(`a Copy button click: ${c.name}`, async (t) => {
    const { page, context } = await openPage(t, fx.browser, { url: fx.server.url });
    await context.grantPermissions(c.permissions, { origin: new URL(fx.server.url).origin });
    // Views offer commands through copy buttons; the click is routed by the attribute alone.
    await page.evaluate(() => document.getElementById('view').insertAdjacentHTML('beforeend',
      '<button type="button" class="copybtn tap" data-copy-cmd="kelvra run daily-note &quot;file it&quot;"><span>Copy</span></button>'));
    await page.click('[data-copy-cmd] span');
    await page.waitForFunction(() => document.getElementById('toast').dataset.on === 'true');
    const f = await frame(page);
    assert.equal(f.toast, c.toast);
    assert.equal(f.toastBad, c.bad);
    if (!c.bad) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'kelvra run daily-note "file it"');
  });
}
