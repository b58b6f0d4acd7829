// The front door in Chromium, served as the desktop window's stored client is
// (the desktop's connect sources): every door and choice leads somewhere, the
// account key starts a managed session, and its screens and the local home's
// pass axe in light, dark and at 390 px.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { DESKTOP_CONNECT_SRC, startStaticServer } from '../support/static-server.mjs';
import { makeVault, startUi } from '../support/engine.mjs';
import { DESKTOP, PHONE, openPage } from '../support/pages.mjs';
import { frame, saveScreenshot, seriousViolations, settledHeadline } from './client-pages.mjs';

const SESSION_KEY = 'kelvra.session.v1';

const fx = {};
before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.door = `${fx.web.url}index.html?shell=desktop`;
  fx.vault = makeVault({ 'a.md': '# A\n' });
  fx.ui = await startUi({ vault: fx.vault.dir });
  fx.browser = await launchBrowser();
});
after(async () => {
  await fx.browser?.close();
  await fx.ui?.stop();
  fx.vault?.cleanup();
  await fx.web?.close();
});

const viewText = (page) => page.innerText('#view');
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? null);
const atRest = (page) => page.waitForFunction(() => document.getElementById('shell').dataset.cut !== 'true');

test('the own-model door: the choices, local first, each ending in its command with Copy, and on to pairing', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: fx.door, permissions: ['clipboard-read', 'clipboard-write'] });
  const doors = await page.$$eval('#view [data-door]', (els) => els.map((b) => [b.dataset.door, b.querySelector('.title').textContent]));
  assert.deepEqual(doors, [['bought', 'I already bought Kelvra'], ['ownkey', 'Use my own AI key']]);
  assert.equal(await page.textContent('#subtitle'), 'Kelvra keeps your notes as plain files and can act on them. Pick the one that is true for you. You can change it later in Settings.');

  await page.click('[data-door="ownkey"]');
  assert.equal((await frame(page)).title, 'Which AI should Kelvra use?');
  assert.equal(await focusedId(page), 'title', 'a new step puts the reader at its heading');
  const choices = await page.$$eval('#view [data-choice]', (els) => els.map((b) => b.dataset.choice));
  assert.deepEqual(choices, ['local', 'anthropic', 'openai', 'google', 'openrouter']);
  assert.doesNotMatch(await viewText(page), /provider/i, 'the word is never on the screen');

  const KEY_STEPS = [
    { choice: 'local', title: 'A model already running on this computer', command: 'kelvra detect', heading: 'Kelvra looks for it by itself.', keyPage: null },
    { choice: 'openai', title: 'OpenAI', command: 'kelvra connect openai', heading: 'Kelvra keeps the key, not this window.', keyPage: 'https://platform.openai.com/api-keys' },
  ];
  for (const c of KEY_STEPS) {
    await page.click(`[data-choice="${c.choice}"]`);
    const seen = await page.evaluate(() => ({
      title: document.getElementById('title').textContent,
      heading: document.querySelector('#view h2').textContent,
      command: document.querySelector('#view .cmd').textContent,
      copy: document.querySelector('#view [data-copy-cmd]').getAttribute('data-copy-cmd'),
      link: [...document.querySelectorAll('#view a[href]')].map((a) => ({ href: a.href, target: a.target, rel: a.rel })),
      inputs: document.querySelectorAll('#view input').length,
    }));
    assert.deepEqual(seen, {
      title: c.title,
      heading: c.heading,
      command: c.command,
      copy: c.command,
      link: c.keyPage ? [{ href: c.keyPage, target: '_blank', rel: 'noopener noreferrer' }] : [],
      inputs: 0,
    }, c.choice);
    await page.click('#view [data-copy-cmd]');
    await page.waitForFunction(() => document.getElementById('toast').dataset.on === 'true');
    assert.equal(await page.textContent('#toast'), 'Copied. Paste it into your terminal.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), c.command);
    await page.click('[data-welcome-back]');
    assert.equal((await frame(page)).title, 'Which AI should Kelvra use?', 'back from a key step is the models');
  }

  await page.click('[data-choice="anthropic"]');
  await page.click('#view button[data-pair]');
  await page.waitForSelector('#pairForm');
  await page.click('#view [data-welcome]');
  await page.click('[data-welcome-back]');
  await page.click('[data-welcome-back]');
  assert.equal((await frame(page)).title, 'Two ways to start.', 'back from the models is the doors');
  assert.deepEqual(errors, []);
});

test('the account door: an empty key is refused in place, a key starts a managed session, and the self-hosted way leads to managed setup', async (t) => {
  const { page, errors } = await openPage(t, fx.browser, { url: fx.door });
  // The default service is not on this closed network: its refusal is quick and honest.
  await page.route('https://api.kelvra.app/**', (route) => route.fulfill({ status: 503, headers: { 'access-control-allow-origin': '*' }, body: '{}' }));
  await page.click('[data-door="bought"]');
  assert.equal((await frame(page)).title, 'I already bought Kelvra');
  assert.equal(await focusedId(page), 'accountKey');
  assert.equal(await page.getAttribute('#accountKey', 'type'), 'password');

  await page.fill('#accountKey', '   ');
  await page.click('#accountForm button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('accountKeyError').textContent !== '');
  assert.equal(await page.textContent('#accountKeyError'), 'Paste your Kelvra key to continue.');
  assert.equal(await page.getAttribute('#accountKeyError', 'role'), 'alert');
  assert.match(await page.getAttribute('#accountKey', 'aria-describedby'), /accountKeyError/);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), SESSION_KEY), null, 'nothing stored');

  await page.click('#accountForm [data-managed]');
  await page.waitForSelector('#managedForm');
  await page.click('#managedForm [data-welcome]');
  assert.equal((await frame(page)).title, 'I already bought Kelvra', 'the front door keeps its step');

  await page.fill('#accountKey', '  kv_front_door_key  ');
  await page.click('#accountForm button[type="submit"]');
  await page.waitForSelector('#msgBox');
  const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), SESSION_KEY));
  assert.deepEqual({ mode: stored.mode, token: stored.token, apiBase: stored.apiBase }, { mode: 'managed', token: 'kv_front_door_key', apiBase: 'https://api.kelvra.app' });
  assert.equal((await frame(page)).title, 'Home');
  assert.ok(!(await page.content()).includes('kv_front_door_key'), 'the key is never drawn');
  assert.deepEqual(errors, []);
});

test('a plain browser opens on Home, never the front door, and sends no probe for a remembered address', async (t) => {
  const { page } = await openPage(t, fx.browser);
  const asked = [];
  page.on('request', (req) => { if (!req.url().startsWith(fx.web.url)) asked.push(req.url()); });
  await page.addInitScript(() => localStorage.setItem('kelvra.localUi', 'http://127.0.0.1:9'));
  await page.goto(fx.web.url);
  await page.waitForSelector('#view:not(:has(.boot))', { state: 'attached' });
  assert.equal((await frame(page)).title, 'Home');
  assert.equal(await page.$('[data-door]'), null);
  assert.deepEqual(asked, []);
});

const LOOKS = [
  { name: 'light', colorScheme: 'light', viewport: DESKTOP },
  { name: 'dark', colorScheme: 'dark', viewport: DESKTOP },
  { name: 'dark at 390 px', colorScheme: 'dark', viewport: PHONE, phone: true },
];

// What a phone-sized window must hold on every screen: nothing off the right
// edge and every control big enough for a thumb.
const fits = (page) => page.evaluate(() => {
  const shown = (el) => el.checkVisibility();
  const width = document.documentElement.clientWidth;
  return {
    scroll: document.documentElement.scrollWidth - width,
    small: [...document.querySelectorAll('#view button, #view a, #view summary')].filter(shown).filter((el) => el.getBoundingClientRect().height < 44).map((el) => el.outerHTML.slice(0, 80)),
  };
});

// The doors themselves are judged with the page's other main screens, and the
// model list is the same buttons.
for (const look of LOOKS) {
  test(`the front door's steps and the local home, ${look.name}`, async (t) => {
    const { page, errors } = await openPage(t, fx.browser, { url: fx.door, colorScheme: look.colorScheme, viewport: look.viewport });
    const steps = [
      {
        name: 'key',
        go: async () => {
          await page.click('[data-door="ownkey"]');
          await page.click('[data-choice="google"]');
        },
      },
      {
        name: 'account-refused',
        go: async () => {
          await page.click('[data-welcome-back]');
          await page.click('[data-welcome-back]');
          await page.click('[data-door="bought"]');
          await page.click('#accountForm button[type="submit"]');
        },
      },
      {
        name: 'local-home-refused',
        go: async () => {
          await page.click('[data-welcome-back]');
          await page.click('[data-local-home]');
          await page.click('#view summary');
          await page.fill('#localUrl', '192.168.1.5:3000');
          await page.click('#localForm button[type="submit"]');
        },
      },
      {
        name: 'local-home-running',
        go: async () => {
          await page.fill('#localUrl', fx.ui.origin);
          await page.click('#localForm button[type="submit"]');
          assert.equal(await settledHeadline(page), 'Kelvra is running on this machine.');
        },
      },
    ];
    for (const step of steps) {
      await step.go();
      await atRest(page);
      assert.deepEqual(await seriousViolations(page), [], step.name);
      if (look.phone) assert.deepEqual(await fits(page), { scroll: 0, small: [] }, step.name);
      await saveScreenshot(page, `front-door-${step.name}-${look.colorScheme}-${look.viewport.width}`);
    }
    assert.deepEqual(errors, []);
  });
}
