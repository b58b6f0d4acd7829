// The Governance page under Settings: the machine's kill switch, storm breaker,
// spend and spawn ledger, read over the hub link and drawn from the shared view
// model. A window, never a lever: nothing drawn here changes governance.

import { ACCOUNT_ACTIONS, station } from '../vendor/strings.mjs';
import buildGovernance, { LEDGER_WORDS, meterCard } from '../vendor/governance/view.mjs';
import { esc } from '../lib/view-guard.mjs';
import { blankHtml } from './station-blank.mjs';
import { actionsHtml, codeSpans, money, notice } from '../lib/markup.mjs';
import { GOV_WORDS, MACHINE_READ } from '../lib/words.mjs';

export const GOVERNANCE_PANE = 'governance';

// `ctx`: { app, $, head, repaintFooting }; `conversation`: its `refreshCap` reads the managed meter.
export function createGovernance(ctx, { conversation }) {
  const { app, $ } = ctx;

  const onScreen = () => app.view === 'settings' && app.settingsPane === GOVERNANCE_PANE;

  function renderGovernance() {
    const s = station('governance');
    ctx.head(s.title, s.eyebrow, esc(GOV_WORDS.sub));
    $('view').innerHTML = governanceHtml(governanceState(app));
  }

  function paintIfShown() {
    if (onScreen()) renderGovernance();
  }

  async function loadGovernance() {
    const link = app.link;
    if (!link) return;
    app.govLoading = true;
    app.govError = null;
    paintIfShown();
    const read = await link.ask('governance.read');
    // A session that ended while the question was out is not answered.
    if (link !== app.link) return;
    app.govLoading = false;
    if (read.ok) {
      // The meter is the managed service answering about the account, never the relay.
      app.gov = buildGovernance({ ...read.payload, meter: app.managedMeter }, { now: Date.now() });
    } else {
      app.govError = read.error;
      app.gov = null;
    }
    // A paused machine is a fact about every station.
    ctx.repaintFooting();
    paintIfShown();
  }

  // Opening the page asks only when nothing is in hand; the meter is read
  // first, so the card does not draw "no meter" and then flip.
  async function openGovernance() {
    app.view = 'settings';
    app.settingsPane = GOVERNANCE_PANE;
    const read = Boolean(app.link) && !app.gov && !app.govLoading;
    // The first frame already says a read is out, not that nothing was read.
    if (read) app.govLoading = true;
    ctx.render();
    if (app.managed && app.managedMeter === null) {
      await conversation.refreshCap();
      paintIfShown();
    }
    if (read) await loadGovernance();
  }

  return {
    renderGovernance,
    loadGovernance,
    isShown: onScreen,
    clicks: [
      // Listed before Settings' own pane row, so the page is read when it opens.
      { match: `[data-pane="${GOVERNANCE_PANE}"]`, run: () => openGovernance() },
      { match: '[data-gov-reload]', run: () => loadGovernance() },
    ],
  };
}

// Which of the page's states holds, from the state object; the first match wins.
export function governanceState({ session, link, status, statusText, gov, govError, govLoading, managedMeter }) {
  if (!session) return { kind: 'signed-out' };
  if (session.mode === 'managed') return { kind: 'managed', meter: meterCard(managedMeter) };
  // A model in hand stays on screen while the link is down.
  if ((!link || status !== 'ready') && !gov) return { kind: 'away', statusText };
  if (govLoading && !gov) return { kind: 'reading' };
  if (govError) return { kind: 'refused', error: govError };
  if (!gov) return { kind: 'nothing' };
  return { kind: 'model', gov };
}

export function governanceHtml(state) {
  switch (state.kind) {
    case 'signed-out':
      return notice(GOV_WORDS.signedOut)
        + actionsHtml([
          `<button type="button" class="send" data-pane="">${esc(ACCOUNT_ACTIONS.sectionLabel)}</button>`,
          `<button type="button" class="linkish" data-pair>${esc(GOV_WORDS.connect)}</button>`,
        ]);
    case 'managed':
      return notice(GOV_WORDS.managed) + govMeter(state.meter);
    case 'away':
      return notice({ label: GOV_WORDS.hubAwayLabel, message: `${state.statusText} ${GOV_WORDS.hubAway}` }) + backHtml();
    case 'reading':
      return blankHtml(MACHINE_READ.body, MACHINE_READ.title);
    case 'refused':
      return notice({ label: state.error?.code === 'unsupported-op' ? GOV_WORDS.olderHub : GOV_WORDS.refused, message: state.error?.message ?? '' })
        + actionsHtml([`<button type="button" class="linkish" data-gov-reload>${esc(GOV_WORDS.tryAgain)}</button>`]);
    case 'nothing':
      return blankHtml(GOV_WORDS.nothingBody, GOV_WORDS.nothingTitle)
        + actionsHtml([`<button type="button" class="linkish" data-gov-reload>${esc(GOV_WORDS.reload)}</button>`]);
    default: {
      const { gov } = state;
      return govBanner(gov.halt)
        + govBreaker(gov.breaker)
        + govMeter(gov.meter)
        + govLedger(gov.ledger, gov.paths.logPath)
        + actionsHtml([
          `<button type="button" class="linkish" data-gov-reload>${esc(GOV_WORDS.reload)}</button>`,
          `<button type="button" class="linkish" data-pane="">${esc(GOV_WORDS.back)}</button>`,
        ]);
    }
  }
}

export function govBanner(halt) {
  const label = halt.halted ? GOV_WORDS.switchOn : halt.unknown ? GOV_WORDS.switchUnknown : GOV_WORDS.switchOff;
  return `<section class="banner" data-halted="${halt.halted}" data-state="${esc(halt.state)}">`
    + `<span class="label">${esc(label)}</span>`
    + `<h2>${esc(halt.headline)}</h2>`
    + `<p>${esc(halt.detail)}</p>`
    + (halt.path ? `<p class="govpath"><code>${esc(halt.path)}</code></p>` : '')
    + (halt.resume ? `<p>${esc(halt.resume)}</p>` : '')
    + `<p class="note">${codeSpans(GOV_WORDS.switchNote)}</p>`
    + '</section>';
}

export function govBreaker(b) {
  const minutes = Math.round(b.windowMs / 60_000);
  const ticks = Array.from({ length: Math.max(b.maxSpawns, b.count) }, (_, i) => {
    const on = i < b.count;
    return `<span data-on="${on}" data-over="${on && i >= b.maxSpawns}"></span>`;
  }).join('');
  const origins = b.origins.length
    ? `<ul class="spawns">${b.origins.map((o) => `<li data-alert="${o.atCeiling}"><span>${esc(o.origin)}</span> <span>${esc(GOV_WORDS.perOrigin(o.count, b.maxPerOrigin))}</span></li>`).join('')}</ul>`
    : '';
  return '<section class="section" data-gov="breaker">'
    + `<span class="label">${esc(GOV_WORDS.breaker)}</span>`
    + `<h2>${esc(GOV_WORDS.breakerHeading(b.count, b.maxSpawns, minutes))}</h2>`
    + `<div class="gauge" role="img" aria-label="${esc(GOV_WORDS.gaugeName(b.count, b.maxSpawns))}">${ticks}</div>`
    + `<p>${breakerSentence(b, minutes)}</p>`
    + origins
    + '</section>';
}

function breakerSentence(b, minutes) {
  const lead = b.tripped
    ? `${esc(GOV_WORDS.trippedBefore)}<strong>${esc(GOV_WORDS.tripped)}</strong>${esc(GOV_WORDS.trippedAfter)}`
    : esc(b.atCeiling ? GOV_WORDS.atCeiling : GOV_WORDS.roomToSpare(b.maxSpawns, minutes));
  const loops = b.loops > 0 ? ` <strong>${esc(b.loops)}</strong>${esc(GOV_WORDS.loops(b.loops))}` : '';
  const anonymous = b.unattributed > 0 ? ` <strong>${esc(b.unattributed)}</strong>${esc(GOV_WORDS.anonymous(b.unattributed))}` : '';
  return lead + loops + anonymous;
}

export function govMeter(card) {
  if (!card.shown) {
    return '<section class="section" data-gov="spend">'
      + `<span class="label">${esc(GOV_WORDS.spend)}</span><h2>${esc(card.headline)}</h2><p>${esc(card.detail)}</p></section>`;
  }
  const { totals } = card;
  const pools = card.poolsReported
    ? `<div class="pools">${card.pools.map(poolHtml).join('')}</div>`
    : `<p class="note">${esc(card.poolsNote)}</p>`;
  return '<section class="section" data-gov="spend">'
    + `<span class="label">${esc(GOV_WORDS.spendManaged)}</span>`
    + `<h2>${esc(GOV_WORDS.spendHeading(money(totals.remainingCents), money(totals.capCents)))}</h2>`
    + (card.haltedLine ? `<p class="haltline">${codeSpans(card.haltedLine)}</p>` : '')
    + (card.reserveLine ? `<p>${esc(card.reserveLine)}</p>` : '')
    + pools
    + '</section>';
}

function poolHtml(p) {
  return `<div class="pool" data-pool="${esc(p.id)}" data-halted="${p.halted}">`
    + `<span class="label">${esc(p.label)}</span>`
    + `<h3>${esc(money(p.remainingCents))}</h3>`
    + `<p>${esc(GOV_WORDS.poolLeft(money(p.ceilingCents), money(p.spentCents)) + (p.heldCents > 0 ? GOV_WORDS.poolHeld(money(p.heldCents)) : ''))}</p>`
    + `<p class="note">${esc(p.note)}</p></div>`;
}

export function govLedger(ledger, logPath) {
  const body = ledger.headline
    ? `<h2>${esc(ledger.headline)}</h2><p>${esc(ledger.detail)}</p>`
    : `<h2>${esc(GOV_WORDS.ledgerHeading(ledger.entries.length))}</h2>`
      + `<p class="note">${esc(GOV_WORDS.ledgerNote + GOV_WORDS.struck)}<strong>${esc(GOV_WORDS.halt)}</strong>${esc(GOV_WORDS.struckEnd)}</p>`
      + `<ul class="spawns">${ledger.tail.map(ledgerRow).join('')}</ul>`;
  const skipped = ledger.malformed > 0
    ? `<p class="note" data-skipped="${ledger.malformed}">${esc(GOV_WORDS.skipped(ledger.malformed))}<code>${esc(logPath ?? LEDGER_WORDS.noLogPath)}</code>.</p>`
    : '';
  return `<section class="section" data-gov="ledger"><span class="label">${esc(GOV_WORDS.ledger)}</span>${body}${skipped}</section>`;
}

function ledgerRow(e) {
  const what = e.type === 'alert'
    ? `<strong>${esc(e.code ?? '')}</strong> ${esc(e.detail ?? '')}`
    : `${esc(e.agentId ?? '')} ${esc(GOV_WORDS.from)} ${esc(e.origin || GOV_WORDS.noOrigin)}${e.site ? ` ${esc(GOV_WORDS.at)} ${esc(e.site)}` : ''}`;
  return `<li data-type="${esc(e.type)}"><span>${what}</span>${e.iso ? ` <time>${esc(e.iso)}</time>` : ''}</li>`;
}

function backHtml() {
  return actionsHtml([`<button type="button" class="linkish" data-pane="">${esc(GOV_WORDS.back)}</button>`]);
}
