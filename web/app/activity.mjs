// The Activity station: the approvals waiting on the user's machine, read over
// the hub link, at the top with their count. This surface shows what waits and
// never answers it: approvals are answered on the machine itself.

import { APPROVALS, COMMON, station } from '../vendor/strings.mjs';
import { activityModel } from '../vendor/activity-view.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml, codeSpans, demoHtml, notice } from '../lib/markup.mjs';
import { ACTIVITY_STATION, MACHINE_READ } from '../lib/words.mjs';
import { blankHtml } from './station-blank.mjs';

// `ctx`: { app, $, head, setStaggerIndexes, repaintStations }.
export function createActivity(ctx) {
  const { app, $ } = ctx;

  function renderActivity() {
    const s = station('activity');
    ctx.head(s.title, s.eyebrow);
    const host = $('view');
    host.innerHTML = activityHtml(app.activity, app.activityError);
    ctx.setStaggerIndexes(host);
  }

  function paintIfShown() {
    if (app.view === 'activity') renderActivity();
  }

  async function loadActivity() {
    const halted = app.gov?.halt?.halted === true;
    const link = app.link;
    if (!link) {
      const reason = app.session?.mode === 'managed' ? ACTIVITY_STATION.managedReason : COMMON.vaultUnreachable;
      app.activity = activityModel({ reachable: false, halted, reason });
      paintIfShown();
      return;
    }
    const read = await link.ask('approvals.list');
    // A session that ended while the question was out is not answered.
    if (link !== app.link) return;
    if (read.ok) {
      app.activityError = null;
      app.approvals = Array.isArray(read.payload?.approvals) ? read.payload.approvals : [];
    } else {
      const label = read.error.code === 'unsupported-op' ? ACTIVITY_STATION.olderMachine : ACTIVITY_STATION.refused;
      app.activityError = { label, message: read.error.message };
      app.approvals = [];
    }
    app.activity = activityModel({ approvals: app.approvals, halted, reachable: link.status === 'ready' });
    // The count beside the station is current wherever the reader stands.
    ctx.repaintStations();
    paintIfShown();
  }

  function reloadActivity() {
    app.activity = null;
    paintIfShown();
    loadActivity();
  }

  return {
    renderActivity,
    loadActivity,
    clicks: [{ match: '[data-activity-reload]', run: () => reloadActivity() }],
  };
}

export function activityHtml(model, error) {
  if (!model) return blankHtml(MACHINE_READ.body, MACHINE_READ.title);
  const banner = `<section class="banner stagger" data-i="0" data-halted="${model.halted}">`
    + `<span class="label">${esc(model.halted ? ACTIVITY_STATION.paused : ACTIVITY_STATION.banner)}</span>`
    + `<h2>${esc(model.summary)}</h2></section>`;
  return banner
    + model.sections.map((s, i) => sectionHtml(s, i, model)).join('')
    + (error ? notice(error) : '')
    + actionsHtml([`<button type="button" class="linkish" data-activity-reload>${esc(ACTIVITY_STATION.reload)}</button>`]);
}

function sectionHtml(section, index, model) {
  const needs = section.id === 'needs';
  const label = needs && model.badge ? `${section.label} · ${model.badge}` : section.label;
  const rows = section.rows.length
    ? `<ul class="spawns">${section.rows.map(activityRow).join('')}</ul>`
    : `<p>${esc(section.blank)}</p>`;
  const after = !needs ? ''
    : section.rows.length
      ? `<p class="note">${esc(model.silenceLine)}</p><p class="note">${codeSpans(model.answerLine)}</p>`
      // An empty inbox teaches nothing; a refusal that names its own rule does.
      : approvalDemoHtml();
  return `<section class="section stagger" data-i="${index}" data-section="${esc(section.id)}"><h2 class="label">${esc(label)}</h2>${rows}${after}</section>`;
}

// One row shape for the four kinds; empty parts are not drawn.
export function activityRow(row) {
  const who = row.intent || row.what || row.title || '';
  const from = row.detail || row.evidence || row.where || row.url || '';
  const at = row.waited || row.started || row.when || (row.live ? ACTIVITY_STATION.live : '');
  return `<li data-kind="${esc(row.kind ?? '')}">`
    + (who ? `<strong>${esc(who)}</strong>` : '')
    + (from ? `<p>${esc(from)}</p>` : '')
    + (row.kind === 'approval' && row.ruleLine ? `<p>${esc(row.ruleLine)}</p>` : '')
    + (at ? `<small>${esc(at)}</small>` : '')
    + '</li>';
}

export function approvalDemoHtml() {
  return demoHtml(APPROVALS);
}
