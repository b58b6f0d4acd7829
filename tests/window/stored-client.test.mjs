// The stored client as the real window serves it: its content policy, the
// shell's bridge, and outside links that must open nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { START_URL, fakeApp, startApp } from './app.mjs';
import { sleep } from '../support/webdriver.mjs';

// An engine that exits at once leaves the window on the stored client for good.
const FALLBACK = `${START_URL}&fallback=the%20Kelvra%20engine%20stopped%20before%20it%20was%20ready`;

// Runs `body` in the page as the body of an async function and resolves with
// what it returns, or with { thrown } when it throws. The body is part of the
// driver's script itself: the page's policy refuses the Function constructor.
const runAsync = (win, body) => win.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ thrown: String(e) }));`);

describe('the stored client in the window', () => {
  const app = fakeApp('exit 3');
  let win;
  let loopback;
  let loopbackUrl;

  before(async () => {
    loopback = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      res.end('{"service":"kelvra-test"}');
    });
    await new Promise((resolve) => loopback.listen(0, '127.0.0.1', resolve));
    loopbackUrl = `http://127.0.0.1:${loopback.address().port}/api/ping`;
    win = await startApp({ binary: app.binary });
    await win.waitForUrl((url) => url === FALLBACK);
    await win.waitForScript("return document.readyState === 'complete'");
    await win.setTimeouts({ script: 10_000 });
  });
  after(async () => {
    await win?.close();
    app.remove();
    loopback?.close();
  });

  test('the page has the shell bridge, and only under its private name', async () => {
    const seen = await win.executeScript('return [typeof window.__KELVRA_BRIDGE__, typeof window.KelvraBridge]');
    assert.notEqual(seen[0], 'undefined');
    assert.equal(seen[1], 'undefined');
  });

  // Each case returns what it saw plus the directives the page reported as violated.
  const policyCases = [
    {
      name: 'a module script loads from the own origin',
      body: "const m = await import('/lib/shell.mjs'); return { loaded: typeof m.isAppShell };",
      want: { loaded: 'function', violated: [] },
    },
    {
      name: 'a same-origin fetch loads',
      body: "const r = await fetch('/index.html'); const t = await r.text(); return { status: r.status, type: r.headers.get('content-type').split(';')[0], html: t.includes('<html') };",
      want: { status: 200, type: 'text/html', html: true, violated: [] },
    },
    {
      name: 'each load gets a fresh style nonce that the policy names, and the styles apply',
      body: `
        const load = async () => {
          const r = await fetch('/index.html');
          const text = await r.text();
          return { nonce: /<style nonce="([^"]*)"/.exec(text)?.[1], policy: r.headers.get('content-security-policy') || '' };
        };
        const [a, b] = [await load(), await load()];
        const applied = document.querySelector('style').sheet?.cssRules.length > 0;
        return {
          fresh: a.nonce !== b.nonce && /^[A-Za-z0-9_-]{22,}={0,2}$/.test(a.nonce),
          named: a.policy.includes("'nonce-" + a.nonce + "'"),
          applied,
        };`,
      want: { fresh: true, named: true, applied: true, violated: [] },
    },
    {
      name: 'a loopback engine is reachable',
      body: 'const r = await fetch(LOOPBACK); return { body: await r.json() };',
      want: { body: { service: 'kelvra-test' }, violated: [] },
    },
    {
      name: 'plain http beyond loopback is refused',
      body: "try { await fetch('http://192.0.2.1/'); return { fetched: true }; } catch { return { fetched: false }; }",
      want: { fetched: false, violated: ['connect-src'] },
    },
    {
      name: 'eval is refused',
      body: "try { eval('1'); return { evaluated: true }; } catch (e) { return { evaluated: false }; }",
      want: { evaluated: false, violated: ['script-src'] },
    },
    {
      name: 'an inline script does not run',
      body: "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true'; document.body.append(s); await new Promise((r) => setTimeout(r, 100)); s.remove(); return { ran: window.__inlineRan === true };",
      want: { ran: false, violated: ['script-src'] },
    },
  ];
  for (const c of policyCases) {
    test(c.name, async () => {
      const body = `
        const violated = [];
        const note = (e) => violated.push(e.effectiveDirective.replace(/-(elem|attr)$/, ''));
        document.addEventListener('securitypolicyviolation', note);
        try {
          const seen = await (async () => { ${c.body.replace('LOOPBACK', JSON.stringify(loopbackUrl))} })();
          await new Promise((r) => setTimeout(r, 50));
          return { ...seen, violated };
        } finally {
          document.removeEventListener('securitypolicyviolation', note);
        }`;
      assert.deepEqual(await runAsync(win, body), c.want);
    });
  }

  const links = ['https://example.com/', 'http://example.com/', 'mailto:someone@example.com'];
  for (const href of links) {
    test(`a target=_blank link to ${href} opens nothing and the page stays`, async () => {
      await win.executeScript(`
        window.__stay = 'here';
        const a = document.createElement('a');
        a.id = 'outsideLink'; a.href = arguments[0]; a.target = '_blank'; a.textContent = 'outside';
        a.style.cssText = 'position:fixed;top:200px;left:200px;z-index:99999;font-size:24px;background:#fff';
        document.body.append(a);`, href);
      await win.click(await win.findElement('#outsideLink'));
      await sleep(1000);
      assert.equal(await win.currentUrl(), FALLBACK);
      assert.equal((await win.windowHandles()).length, 1);
      assert.equal(await win.executeScript("const a = document.getElementById('outsideLink'); a.remove(); return window.__stay"), 'here');
    });
  }
});
