// The client served by the real local engine, as the desktop window shows it:
// the engine's meta elements, its policy with a fresh style nonce, a real vault.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startEngine } from '../support/engine.mjs';
import { DESKTOP, PHONE, openPage, useEngineBrowser } from '../support/pages.mjs';
import { frame, saveScreenshot, seriousViolations } from './client-pages.mjs';

const fx = useEngineBrowser({ 'inbox/today.md': '# Today\n\nWrite the report.\n' });

// The address the desktop shell sends its window to once the engine answers.
const windowAddress = (engine) => `${engine.url}?shell=desktop&local=1&t=${engine.token}`;

const openEngineWindow = (t, options = {}) =>
  openPage(t, fx.browser, { url: windowAddress(fx.engine), waitFor: '#stations button', ...options });

test('the engine page starts the local session in the desktop window, styled under its nonce', async (t) => {
  const { page, errors } = await openEngineWindow(t);
  const f = await frame(page);
  assert.equal(f.title, 'Home');
  assert.equal(f.chrome, 'true');
  assert.equal(f.footLabel, 'Signed in on this device');
  assert.equal(f.status, 'Reading your notes on this disk');
  assert.equal(f.holdsLabel, 'What this device holds');
  assert.equal(f.holds, 'Your notes are files on this disk. This window reads and writes them through the Kelvra engine running on this machine.');
  const styled = await page.evaluate(() => ({
    ground: getComputedStyle(document.body).backgroundColor,
    nonce: document.querySelector('style').nonce.length > 0,
    placeholderLeft: document.documentElement.outerHTML.includes('__KELVRA_STYLE_NONCE__'),
    violations: window.policyViolations,
  }));
  assert.deepEqual(styled, { ground: 'rgb(245, 250, 255)', nonce: true, placeholderLeft: false, violations: [] });

  // Navigating after the entrance leaves nothing re-animating and breaks no policy.
  await page.waitForFunction(() => document.getElementById('shell').dataset.cut === 'false');
  // Motion is recorded as it starts, so a busy machine that finishes a short
  // transition before anyone looks cannot hide it.
  await page.evaluate(() => {
    window.startedMotion = [];
    for (const type of ['transitionrun', 'animationstart']) {
      document.addEventListener(type, (e) => window.startedMotion.push({
        type, what: e.propertyName ?? e.animationName, on: e.target.getAttribute('class'),
      }), true);
    }
  });
  await page.click('#stations [data-go="settings"]');
  assert.equal((await frame(page)).where, 'Settings · 5 of 5');
  const struck = (motion, on, what) => motion.some((m) => m.type === 'transitionrun' && m.on === on && m.what === what);
  await page.waitForFunction((check) => {
    const motion = window.startedMotion;
    const has = (on, what) => motion.some((m) => m.type === 'transitionrun' && m.on === on && m.what === what);
    return check.every(([on, what]) => has(on, what));
  }, [['worked', 'stroke-dasharray'], ['chord', 'transform']], { timeout: 5_000 }).catch(() => {});
  const motion = await page.evaluate(() => window.startedMotion);
  assert.deepEqual(motion.filter((m) => m.type === 'animationstart'), [], 'the entrance does not replay');
  assert.ok(struck(motion, 'worked', 'stroke-dasharray'), 'the worked segment runs to its new length');
  assert.ok(struck(motion, 'chord', 'transform'), 'the active chord is struck');
  assert.deepEqual(await page.evaluate(() => window.policyViolations), []);
  assert.deepEqual(errors, []);
});

for (const scheme of ['light', 'dark']) {
  test(`the engine page has no serious accessibility violation (${scheme})`, async (t) => {
    for (const viewport of [DESKTOP, PHONE]) {
      const { page, errors } = await openEngineWindow(t, { colorScheme: scheme, viewport });
      await page.waitForFunction(() => document.getElementById('shell').dataset.cut === 'false');
      assert.deepEqual(await seriousViolations(page), [], `${viewport.width} px`);
      assert.deepEqual(errors, []);
      await saveScreenshot(page, `home-engine-${scheme}-${viewport.width}x${viewport.height}`);
    }
  });
}

// Placeholders are set in the UI face, wider than a field's own, so a field
// sized for what is typed into it can cut its placeholder short.
test('the search and model fields show their placeholders whole, on laptops and phones', async (t) => {
  for (const viewport of [DESKTOP, { width: 1180, height: 800 }, PHONE]) {
    const { page } = await openEngineWindow(t, { viewport });
    await page.waitForSelector('#vaultQuery');
    const cut = await page.evaluate(() => ['vaultQuery', 'modelField'].filter((id) => {
      const field = document.getElementById(id);
      const face = getComputedStyle(field, '::placeholder');
      const pen = document.createElement('canvas').getContext('2d');
      pen.font = `${face.fontStyle} ${face.fontWeight} ${face.fontSize} ${face.fontFamily}`;
      const own = getComputedStyle(field);
      const room = field.clientWidth - parseFloat(own.paddingLeft) - parseFloat(own.paddingRight);
      return pen.measureText(field.placeholder).width > room;
    }));
    assert.deepEqual(cut, [], `${viewport.width} px`);
  }
});

test('leaving asks the browser’s question only while a note holds unsaved text', async (t) => {
  const { page, errors } = await openEngineWindow(t);
  const asked = [];
  page.on('dialog', (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    dialog.dismiss();
  });
  await page.click('[data-note="inbox/today.md"]');
  await page.click('[data-edit-note]');
  await page.fill('#noteDraft', '# Today\n\nWrite the report, then send it.\n');

  // Moving to another station asks the editor's own question; declining stays put.
  await page.click('#stations [data-go="team"]');
  assert.deepEqual(asked, [['confirm', 'Discard the changes you made to this note?']]);
  assert.equal((await frame(page)).title, 'Home');
  assert.equal(await page.inputValue('#noteDraft'), '# Today\n\nWrite the report, then send it.\n');

  const question = page.waitForEvent('dialog');
  await page.close({ runBeforeUnload: true });
  await question;
  // A round trip after the answer: a page that closed anyway could not take it.
  assert.equal(await page.evaluate(() => document.readyState), 'complete');
  assert.equal(asked.length, 2);
  assert.equal(asked[1][0], 'beforeunload');
  assert.equal(page.isClosed(), false, 'a declined question keeps the page');
  assert.deepEqual(errors, []);
});

test('when the engine stops answering, the rail foot and the footline say so', async (t) => {
  const own = await startEngine({ vault: fx.vault.dir });
  t.after(() => own.stop());
  const { page } = await openPage(t, fx.browser, { url: windowAddress(own), waitFor: '[data-note="inbox/today.md"]' });
  await own.stop();
  await page.click('[data-vault-reload]');
  await page.waitForFunction(() => document.getElementById('railStatus').textContent !== 'Reading your notes on this disk');
  const f = await frame(page);
  assert.equal(f.status, 'Your machine is not answering');
  assert.equal(f.live, 'false');
  assert.equal(f.condition, 'Your machine is not answering.');
  assert.equal(f.holds, 'Your notes are files on this disk. The Kelvra engine on this machine is not answering, so this window shows only what it already read.');
});
