// The walkthrough's card at the foot of the station the reader stands on, its
// buttons, its record in local storage and the acts other sections report to
// it. What a step is and when it is done is the state machine's to say.

import { settingsSection } from '../vendor/strings.mjs';
import {
  TOUR_STORAGE_KEY, advance, begin, observe, progress, restart, restore, serialise, skipAll, skipStep, stationFor, stepFor, tourSteps,
} from '../vendor/tour-view.mjs';
import { esc } from '../lib/view-guard.mjs';
import { actionsHtml } from '../lib/markup.mjs';
import { TOUR_WORDS } from '../lib/words.mjs';

export const TOUR_CARD = 'tourCard';
export const RESTART_LABEL = settingsSection('help').rows.find((r) => r.id === 'tour').label;

const STATIONS_WITH_CARD = Object.freeze(['home', 'automations', 'activity', 'settings']);
const VERBS = Object.freeze({ next: advance, skip: skipStep });

// `ctx`: { app, $, toast, go, focusQuietly }.
export function createTour(ctx) {
  const { app, $ } = ctx;

  const opts = () => ({ steps: tourSteps({ canWrite: app.local.present }) });

  // A first run opens on step one; a storage failure gives a fresh record.
  function startTour() {
    const stored = restore(readStored(), opts());
    app.tour = stored.started || stored.ended ? stored : begin(stored, opts());
  }

  // The station whose foot carries the card: Settings only on its main page.
  function cardStation() {
    if (!app.session && !app.browsing) return null;
    if (!STATIONS_WITH_CARD.includes(app.view)) return null;
    if (app.view === 'settings' && app.settingsPane) return null;
    return app.view;
  }

  // Replaces only the card, so a reported act never repaints the note being typed.
  function paintTour() {
    const view = $('view');
    if (!view) return;
    view.querySelector(`#${TOUR_CARD}`)?.remove();
    const station = cardStation();
    const step = station && app.tour ? stepFor(app.tour, station, opts()) : null;
    if (step) view.insertAdjacentHTML('beforeend', tourHtml(step));
  }

  function moved(next) {
    app.tour = next;
    saveTour(next);
    const told = progress(next, opts());
    if (told.state === 'finished') ctx.toast(`${told.title} ${told.body}`);
    const wanted = stationFor(next, opts());
    if (wanted && wanted !== app.view) ctx.go(wanted);
    else paintTour();
  }

  function tourDid(event) {
    if (!app.tour) return;
    const next = observe(app.tour, event, opts());
    if (next !== app.tour) moved(next);
  }

  function pressed(verb) {
    const run = VERBS[verb];
    moved(run ? run(app.tour, opts()) : skipAll(app.tour));
    // The pressed button is gone; the reader carries on from the card or the heading.
    ctx.focusQuietly($(TOUR_CARD)?.querySelector('button') ?? $('title'));
  }

  function restartTour() {
    app.tour = restart(opts());
    saveTour(app.tour);
    ctx.go('home');
  }

  return {
    startTour,
    paintTour,
    tourDid,
    clicks: [
      { match: '[data-tour]', run: (el) => pressed(el.getAttribute('data-tour')) },
      { match: '[data-tour-restart]', run: () => restartTour() },
    ],
  };
}

export function saveTour(record) {
  try {
    globalThis.localStorage.setItem(TOUR_STORAGE_KEY, serialise(record));
  } catch {
    // Storage off: the tour runs for this tab and starts again next time.
  }
}

function readStored() {
  try {
    return globalThis.localStorage.getItem(TOUR_STORAGE_KEY);
  } catch {
    return null;
  }
}

// A step with an act has no forward button of its own: only its act moves it on.
export function tourHtml(step) {
  const buttons = step.nextIsSkip
    ? [`<button type="button" class="linkish" data-tour="skip">${esc(step.skipStepLabel)}</button>`]
    : [
      `<button type="button" class="send" data-tour="next">${esc(step.nextLabel)}</button>`,
      `<button type="button" class="linkish" data-tour="skip">${esc(step.skipStepLabel)}</button>`,
    ];
  return `<aside class="tour" id="${TOUR_CARD}" role="note" aria-label="${esc(TOUR_WORDS.cardName)}">`
    + `<span class="label">${esc(TOUR_WORDS.counter(step.number, step.total))}</span>`
    + `<h3>${esc(step.title)}</h3>`
    + `<p>${esc(step.body)}</p>`
    + `<p>${esc(step.doing)}</p>`
    + actionsHtml([...buttons, `<button type="button" class="linkish" data-tour="all">${esc(step.skipAllLabel)}</button>`])
    + '</aside>';
}
