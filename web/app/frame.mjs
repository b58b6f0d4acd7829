// The frame around every station: the window chrome, the station rail, the
// furrow beside it and the footline that says what this device holds.

import { COMMON } from '../vendor/strings.mjs';
import { SHELL_DESKTOP, isAppShell } from '../lib/shell.mjs';
import { navGrammar, shellCondition } from '../vendor/nav-view.mjs';
import { stationLabel } from '../lib/a11y.mjs';
import { esc } from '../lib/view-guard.mjs';
import { FOOT_WORDS, FRAME, HOLDS } from '../lib/words.mjs';

const APPLE_PLATFORM = /Mac|iPhone|iPad/;
// Long enough for the furrow to draw and the last station to strike in.
const ENTRANCE_MS = 1100;

// `ctx`: { app, $, views, setStaggerIndexes, toast }.
export function createFrame(ctx) {
  const { app, $ } = ctx;

  function paintChrome() {
    const shell = $('shell');
    if (!shell) return;
    const desktop = app.shell === SHELL_DESKTOP;
    shell.dataset.chrome = String(desktop);
    shell.dataset.pre = String(!app.session && !app.browsing);
    shell.dataset.immersed = String(app.immersed);
    const root = document.documentElement.style;
    root.setProperty('--band', desktop ? '44px' : '0px');
    root.setProperty('--band-inset', desktop && APPLE_PLATFORM.test(navigator.platform || '') ? '78px' : '0px');
    const btn = $('fullscreenBtn');
    if (!btn) return;
    const words = app.immersed ? COMMON.fullscreenExit : COMMON.fullscreenEnter;
    btn.setAttribute('aria-pressed', String(app.immersed));
    btn.title = words;
    const sr = btn.querySelector('.sr');
    if (sr) sr.textContent = words;
  }

  // After the first frame the rail is updated in place, so a view change animates
  // only the active chord and keeps the focus of a station button where it is.
  function paintStations() {
    const list = ctx.views();
    const report = navGrammar({ stations: list, activeId: app.view });
    const host = $('stations');
    if (host) {
      const items = [...host.children];
      const same = items.length === list.length && items.every((li, i) => li.dataset.view === list[i].id);
      const waiting = (s) => waitingCount(app.activity, s.id);
      if (same) items.forEach((li, i) => updateStation(li, list[i], i, list.length, report.chords[i].active, waiting(list[i])));
      else {
        host.innerHTML = list.map((s, i) => stationItem(s, i, list.length, report.chords[i].active, waiting(s))).join('');
        ctx.setStaggerIndexes(host);
      }
    }
    const where = $('chromeWhere');
    if (where) where.textContent = report.index < 0 ? '' : `${list[report.index].label} · ${report.label}`;
  }

  function paintRail() {
    const { live, bad } = linkState(app);
    const halted = app.gov?.halt?.halted === true;
    const status = $('railStatus');
    if (status) status.innerHTML = railStatusHtml({ live, bad: bad || halted, words: speaker(app) });
    const label = $('railfootLabel');
    if (label) label.textContent = app.session ? COMMON.signedInOn : COMMON.notSignedIn;
    const condition = $('railCondition');
    if (condition) {
      const { line } = shellCondition({ halted, connected: live, surface: 'web' });
      condition.hidden = !line;
      condition.innerHTML = line ? `<span class="label">${esc(line)}</span>` : '';
    }
  }

  function paintFootline() {
    const label = $('securityLabel');
    if (label) label.textContent = isAppShell(app.shell) ? FRAME.holdsDevice : FRAME.holdsBrowser;
    const said = $('security');
    if (said) said.textContent = holds(app);
  }

  function paintFurrow() {
    const svg = $('furrow');
    if (!svg) return;
    const width = svg.clientWidth || 248;
    const height = svg.clientHeight || window.innerHeight;
    const d = furrowPath(height);
    svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    const report = navGrammar({ stations: ctx.views(), activeId: app.view, measured: measureChords(svg) });
    // The two paths are kept once drawn, so a change of station transitions the
    // worked segment's length instead of drawing a new line.
    if (!svg.querySelector('path.rest') || !svg.querySelector('path.worked')) {
      svg.innerHTML = '<path class="rest"/><path class="worked"/>';
    }
    const rest = svg.querySelector('path.rest');
    const worked = svg.querySelector('path.worked');
    rest.setAttribute('d', d);
    worked.setAttribute('d', d);
    worked.setAttribute('stroke-dasharray', `${report.workedTo} 100000`);
    rest.style.setProperty('--len', String(Math.ceil(pathLength(rest, height))));
  }

  // The entrance plays once per session; the attribute is cleared once it has
  // played, so the frames painted after it show the rail at rest at once.
  function fireCut() {
    if (app.cut || !app.session) return;
    app.cut = true;
    const shell = $('shell');
    if (!shell) return;
    shell.dataset.cut = 'true';
    setTimeout(() => {
      if (app.cut) shell.dataset.cut = 'false';
    }, ENTRANCE_MS);
  }

  async function toggleImmersion() {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen();
    } catch (err) {
      ctx.toast(FRAME.fullscreenRefused + (err?.message || String(err)), true);
    }
  }

  return {
    paintChrome,
    paintStations,
    paintRail,
    paintFootline,
    paintFurrow,
    fireCut,
    clicks: [{ match: '#fullscreenBtn', run: () => toggleImmersion() }],
  };
}

export function stationItem(s, index, total, active, waiting = 0) {
  return `<li class="station stagger" data-i="${index}" data-view="${esc(s.id)}" data-active="${active}">`
    + '<span class="chord"></span>'
    + `<button type="button" data-go="${esc(s.id)}"${active ? ' aria-current="page"' : ''} aria-label="${esc(stationName(s, index, total, waiting))}">`
    + `${stationFace(s)}</button>${stationBadge(waiting)}</li>`;
}

export function stationFace(s) {
  return `<span class="t">${esc(s.label)}</span>`;
}

// Beside the button, not in it: the button's visible text must stay part of its
// spoken name, which already says how many wait.
export function stationBadge(waiting = 0) {
  return waiting > 0 ? `<span class="badge" aria-hidden="true">${esc(waiting)}</span>` : '';
}

export function railStatusHtml({ live, bad, words }) {
  return `<span class="dot" data-live="${live === true}" data-bad="${bad === true}"></span>${esc(words)}`;
}

// Whether the session's transport is answering, and whether it dropped.
export function linkState({ session, status, localClient }) {
  const relay = session?.mode === 'relay';
  const live = (relay && status === 'ready')
    || session?.mode === 'managed'
    || (session?.mode === 'local' && Boolean(localClient));
  return { live, bad: relay && status === 'dropped' };
}

export function speaker({ session, status, localClient }) {
  const mode = session?.mode;
  if (!mode) return COMMON.notSignedIn;
  if (mode === 'managed') return FOOT_WORDS.managed;
  if (mode === 'local' && localClient) return FOOT_WORDS.local;
  return mode === 'relay' && status === 'ready' ? FOOT_WORDS.relayReady : FOOT_WORDS.relayAway;
}

export function holds({ session, shell, localClient }) {
  if (!session) return isAppShell(shell) ? HOLDS.appShell : HOLDS.browser;
  if (session.mode === 'local' && !localClient) return HOLDS.localLost;
  return HOLDS[session.mode];
}

// A straight line with a slight hand-cut waver.
export function furrowPath(height) {
  let d = 'M14 0';
  for (let y = 40; y <= height; y += 40) d += ` Q${y % 80 === 0 ? 12.4 : 15.6} ${y - 20} 14 ${y}`;
  return d;
}

function updateStation(li, s, index, total, active, waiting) {
  li.dataset.active = String(active);
  const button = li.querySelector('button');
  if (active) button.setAttribute('aria-current', 'page');
  else button.removeAttribute('aria-current');
  button.setAttribute('aria-label', stationName(s, index, total, waiting));
  const face = stationFace(s);
  if (button.innerHTML !== face) button.innerHTML = face;
  const badge = stationBadge(waiting);
  const shown = li.querySelector('.badge');
  if ((shown?.outerHTML ?? '') !== badge) {
    shown?.remove();
    if (badge) button.insertAdjacentHTML('afterend', badge);
  }
}

function stationName(s, index, total, waiting) {
  return stationLabel({ label: s.label, index, total, waiting });
}

function waitingCount(activity, id) {
  if (id !== 'activity' || !activity) return 0;
  const n = Number(activity.badge);
  return Number.isFinite(n) ? n : 0;
}

function measureChords(svg) {
  const top = svg.getBoundingClientRect().top;
  const measured = {};
  // A chord hangs at half its row's height; its own box is transformed (slanted,
  // and scaled while being struck), so the untransformed row gives its centre.
  for (const item of document.querySelectorAll('li.station')) {
    if (!item.querySelector('.chord')) continue;
    const row = item.getBoundingClientRect();
    measured[item.dataset.view] = row.top + row.height / 2 - top;
  }
  return measured;
}

function pathLength(path, height) {
  try {
    const len = path.getTotalLength();
    if (Number.isFinite(len) && len > 0) return len;
  } catch {
    // A browser that cannot measure a path still gets a line, only not a timed one.
  }
  return height * 1.1;
}
