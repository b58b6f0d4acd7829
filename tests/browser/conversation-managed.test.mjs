// The managed conversation in Chromium against the hosted stand-in: the page
// served from a loopback origin the service allows, accounts made by the
// stand-in's own admin command, every answer and refusal read off the page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { makeStateDir, removeDir, runHosted, startHostedApi } from '../support/hosted.mjs';
import { DESKTOP_CONNECT_SRC, startStaticServer } from '../support/static-server.mjs';
import { askInComposer, holdRoute, openManagedPage, openPage } from '../support/pages.mjs';
import { seriousViolations } from './client-pages.mjs';
import { MODELS_FALLBACK } from '../../web/vendor/strings.mjs';

const SESSION_KEY = 'kelvra.session.v1';

const fx = {};

async function adminAccount(stateDir, capCents) {
  const made = await runHosted(['account', '--state', stateDir, '--email', `p${capCents}@example.com`, '--cap-cents', String(capCents)]);
  assert.equal(made.code, 0, made.stderr);
  return /^KELVRA_ACCOUNT_TOKEN=(\S+)$/m.exec(made.stdout)[1];
}

before(async () => {
  fx.web = await startStaticServer({ connectSrc: DESKTOP_CONNECT_SRC });
  fx.origin = new URL(fx.web.url).origin;
  const stateDir = makeStateDir();
  fx.token = await adminAccount(stateDir, 500);
  fx.capped = await adminAccount(stateDir, 0);
  fx.api = await startHostedApi({ stateDir, allowOrigins: [fx.origin], limits: { chat: { limit: 1000, windowMs: 60_000 } } });
  fx.strict = await startHostedApi({ allowOrigins: [fx.origin], limits: { chat: { limit: 1, windowMs: 60_000 } } });
  fx.strictToken = (await fx.strict.makeAccount()).token;
  fx.elsewhere = await startHostedApi({ allowOrigins: ['https://app.kelvra.test'] });
  fx.elsewhereToken = (await fx.elsewhere.makeAccount()).token;
  fx.browser = await launchBrowser();
});

after(async () => {
  await fx.browser?.close();
  for (const api of [fx.api, fx.strict, fx.elsewhere]) await api?.close();
  await fx.web?.close();
});

// A page that boots into a stored managed session.
async function managedPage(t, { token = fx.token, apiBase = fx.api.base, model = null } = {}) {
  return openManagedPage(t, fx.browser, { url: fx.web.url, token, apiBase, model });
}

const lastAnswer = (page) => page.evaluate(() => {
  const row = [...document.querySelectorAll('#transcript .turn[data-role="assistant"]:not([data-pending])')].at(-1);
  return row ? { label: row.querySelector('.label').textContent, text: row.textContent } : null;
});

const notSent = async (page) => {
  await page.waitForSelector('#transcript .notice');
  return page.evaluate(() => ({
    label: document.querySelector('#transcript .notice .label').textContent,
    message: document.querySelector('#transcript .notice p').textContent,
    questions: [...document.querySelectorAll('#transcript .turn[data-role="user"]')].length,
  }));
};

// The entrance animation passes through low contrast on purpose; axe reads the page it settles on.
async function violationsWhenSettled(page) {
  await page.waitForFunction(() => document.getElementById('shell').dataset.cut !== 'true');
  return seriousViolations(page);
}

const options = (page) => page.$$eval('#modelField option', (list) => list.map((o) => o.value));

test('from the setup screen a question is answered, attributed, costed, and the cap line shows what is left', async (t) => {
  // The desktop front door's account door, and its way to an API address of one's own.
  const { page, errors } = await openPage(t, fx.browser, { url: `${fx.web.url}?shell=desktop` });
  await page.click('[data-door="bought"]');
  await page.click('#accountForm [data-managed]');
  await page.waitForSelector('#managedForm');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'managedToken');
  assert.equal(await page.textContent('#title'), 'Use my Kelvra account');
  assert.deepEqual(await violationsWhenSettled(page), []);

  await page.click('#managedForm button[type="submit"]');
  assert.equal(await page.textContent('#pairError'), 'Paste your Kelvra key to continue.');

  await page.fill('#managedToken', `  ${fx.token}  `);
  await page.click('#managedForm summary');
  await page.fill('#managedApiBase', 'http://api.example');
  await page.click('#managedForm button[type="submit"]');
  assert.equal(await page.textContent('#pairError'), 'Refusing an unencrypted API address: your Kelvra token would travel in the clear.');

  await page.fill('#managedApiBase', fx.api.base);
  await page.click('#managedForm button[type="submit"]');
  await page.waitForSelector('#msgBox');
  const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY));
  assert.deepEqual({ mode: stored.mode, token: stored.token, apiBase: stored.apiBase, model: stored.model }, { mode: 'managed', token: fx.token, apiBase: fx.api.base, model: 'auto' });
  assert.equal((await options(page))[0], 'auto');

  await askInComposer(page, 'What is a harbour?');
  await page.waitForFunction(() => document.querySelector('#transcript .turn[data-role="assistant"]:not([data-pending])'));
  const answer = await lastAnswer(page);
  assert.match(answer.label, /^Kelvra Managed · \S+ \d+\.\d\d USD( est\.)?$/);
  await page.waitForFunction(() => /^\d+\.\d\d USD left of your cap$/.test(document.getElementById('capLine').textContent));
  assert.equal(await page.inputValue('#msgBox'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'msgBox');
  assert.equal(await page.getAttribute('#transcript', 'aria-live'), 'polite');
  assert.deepEqual(await violationsWhenSettled(page), []);
  assert.deepEqual(errors, []);
});

const refusals = [
  {
    name: 'the spending cap stops at 402 with the service sentence',
    page: () => ({ token: fx.capped }),
    message: /^This request would pass your spending cap: it costs .+ and .+ is left\. Raise the cap to go on\.$/,
  },
  { name: 'a key the service does not know', page: () => ({ token: 'kv_not_a_real_key' }), message: /^That Kelvra key is not valid\./ },
  {
    name: 'an API nobody answers',
    page: () => ({ apiBase: 'http://127.0.0.1:9' }),
    message: /^Could not reach Kelvra at http:\/\/127\.0\.0\.1:9\. If this page and the Kelvra API are on different hostnames, the browser blocks the request before it is sent — see /,
    fallback: true,
  },
  {
    name: 'an API that does not allow this page',
    page: () => ({ token: fx.elsewhereToken, apiBase: fx.elsewhere.base }),
    message: /^Could not reach Kelvra at http:\/\/127\.0\.0\.1:\d+\. If this page and the Kelvra API are on different hostnames/,
    fallback: true,
  },
];
for (const c of refusals) {
  test(`managed: ${c.name}`, async (t) => {
    const { page } = await managedPage(t, c.page());
    if (c.fallback) assert.deepEqual(await options(page), [...MODELS_FALLBACK]);
    await askInComposer(page, 'Still there?');
    const shown = await notSent(page);
    assert.equal(shown.label, 'Not sent');
    assert.match(shown.message, c.message);
    assert.equal(shown.questions, 1, 'the question stays');
    assert.equal(await lastAnswer(page), null);
    assert.deepEqual(await violationsWhenSettled(page), []);
  });
}

test('managed: a rate limit says how long to wait', async (t) => {
  const { page } = await managedPage(t, { token: fx.strictToken, apiBase: fx.strict.base });
  await askInComposer(page, 'One');
  await page.waitForFunction(() => document.querySelector('#transcript .turn[data-role="assistant"]:not([data-pending])'));
  await askInComposer(page, 'Two');
  const shown = await notSent(page);
  assert.match(shown.message, /^Too many requests with this key\. Wait a moment and try again\. Try again in \d+ seconds?\.$/);
});

test('managed: a model the service adds appears in the picker', async (t) => {
  const opened = await openPage(t, fx.browser);
  await opened.page.route(`${fx.api.base}/api/pricing`, async (route) => {
    const res = await route.fetch();
    const body = await res.json();
    await route.fulfill({ response: res, json: { ...body, supported: [...body.supported, 'kelvra-new-9', 'pattern-<x>'] } });
  });
  const record = { v: 1, mode: 'managed', token: fx.token, apiBase: fx.api.base, model: null, pairedAt: 1 };
  await opened.page.addInitScript(([key, value]) => localStorage.setItem(key, value), [SESSION_KEY, JSON.stringify(record)]);
  await opened.page.goto(fx.web.url);
  await opened.page.waitForSelector('#modelField option', { state: 'attached' });
  const offered = await options(opened.page);
  assert.ok(offered.includes('kelvra-new-9'));
  assert.ok(!offered.some((id) => id.includes('<')));
});

// A second Enter while the first question is unanswered; what the reader does
// to the box meanwhile decides whether it goes once the first settles.
const heldCases = [
  { name: 'kept and sent once when the pending one settles', edit: null, turns: ['user', 'assistant', 'user', 'assistant'], box: '' },
  { name: 'not sent when the reader changed it', edit: 'Second, reworded', turns: ['user', 'assistant'], box: 'Second, reworded' },
  { name: 'not sent when the reader cleared it', edit: '', turns: ['user', 'assistant'], box: '' },
];
for (const c of heldCases) {
  test(`managed: a message refused while one is pending is ${c.name}`, async (t) => {
    const { page } = await managedPage(t);
    const held = await holdRoute(page, `${fx.api.base}/api/gateway/chat`);
    await askInComposer(page, 'First');
    await page.waitForSelector('#transcript [data-pending]');
    await askInComposer(page, 'Second');
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Kelvra is still answering the last message.'));
    assert.equal(await page.inputValue('#msgBox'), 'Second', 'the refused text stays in the box');
    if (c.edit !== null) await page.fill('#msgBox', c.edit);
    held.release();
    await page.waitForFunction((n) => document.querySelectorAll('#transcript .turn[data-role="assistant"]:not([data-pending])').length === n && !document.querySelector('#transcript [data-pending]'), c.turns.length / 2);
    assert.deepEqual(await page.$$eval('#transcript .turn', (rows) => rows.map((r) => r.dataset.role)), c.turns);
    assert.equal(await page.inputValue('#msgBox'), c.box);
  });
}

test('managed: a long conversation sends exactly the last 40 turns and says so', async (t) => {
  const { page } = await managedPage(t);
  const sent = [];
  page.on('request', (req) => {
    if (req.url().endsWith('/api/gateway/chat') && req.method() === 'POST') sent.push(JSON.parse(req.postData()).messages);
  });
  for (let i = 1; i <= 21; i += 1) {
    await askInComposer(page, `Question ${i}`);
    await page.waitForFunction((n) => document.querySelectorAll('#transcript .turn[data-role="assistant"]:not([data-pending])').length === n, i);
  }
  assert.equal(sent.at(-2).length, 39);
  assert.equal(sent.at(-1).length, 40);
  assert.deepEqual(sent.at(-1).at(-1), { role: 'user', content: 'Question 21' });
  assert.equal(sent.at(-1)[0].role, 'assistant', 'the first question fell out of the window');
  assert.equal(await page.textContent('#toast'), 'This conversation is long: the earliest 1 turns were left out of that request.');
});

test('managed: Shift+Enter breaks the line and the picker is reachable by keyboard', async (t) => {
  const { page } = await managedPage(t);
  await page.type('#msgBox', 'line one');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('line two');
  assert.equal(await page.inputValue('#msgBox'), 'line one\nline two');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'modelField');
});

test('managed: signing out of this device removes the stored key, so a reload does not start it again', async (t) => {
  const { page } = await managedPage(t);
  page.on('dialog', (dialog) => dialog.accept());
  await page.click('#stations [data-go="settings"]');
  await page.click('#view [data-forget]');
  await page.waitForFunction((key) => localStorage.getItem(key) === null, SESSION_KEY);
});

test('managed: Home leads with the conversation, the notes reduced to one line and its action', async (t) => {
  const { page } = await managedPage(t);
  const home = await page.evaluate(() => ({
    sections: [...document.querySelectorAll('#view > section > h2')].map((h) => h.textContent),
    notesLine: document.querySelector('.notes-col p').textContent,
    notesAction: document.querySelector('.notes-col [data-pair]').textContent,
    more: document.querySelector('#view details.more summary').textContent,
    empty: document.querySelector('#transcript .empty h2').textContent,
    subtitle: document.getElementById('subtitle').textContent,
  }));
  assert.deepEqual(home, {
    sections: ['Kelvra', 'Your notes'],
    notesLine: 'Your notes stay on your own machine. Connect this browser to read them here.',
    notesAction: 'Connect this browser',
    more: 'How this works',
    empty: 'Ask Kelvra anything.',
    subtitle: 'Ask Kelvra anything. Any of the models below, billed to your account, itemized, stopping at the cap you set.',
  });
  assert.deepEqual(await violationsWhenSettled(page), []);
});
