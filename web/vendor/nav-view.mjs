// What the rail and the furrow's worked segment mean, for this client and for the
// engine's own interface alike, so both state a station's position by one rule.
// The worked segment is the position report: its length comes from the station
// list and the active station, never from a fraction of the page.

import { SHELL_STATIONS, POWER_STATIONS } from './strings.mjs';

// Rail geometry shared by both stylesheets, in page pixels.
export const FURROW_X = 14;
export const RAIL_TOP = 34;
export const STATION_HEIGHT = 40;
export const STATION_GAP = 1;

const ACTIVE_CHORD_WIDTH = 34;

const SHELL_LIST = Object.freeze(SHELL_STATIONS.map((s) => Object.freeze({ ...s, pro: false, n: null })));
const UI_LIST = Object.freeze([...SHELL_LIST, ...POWER_STATIONS.map((s) => Object.freeze({ ...s, pro: true }))]);
const NO_STATIONS = Object.freeze([]);

// A rail with nothing in it is not a rail: signed out, the shell is one centred plate.
export function stationsFor(surface = 'web', { authed = true } = {}) {
  if (!authed) return NO_STATIONS;
  return surface === 'ui' ? UI_LIST : SHELL_LIST;
}

export function navGrammar({
  stations = [],
  activeId = null,
  railTop = RAIL_TOP,
  rowHeight = STATION_HEIGHT,
  gap = STATION_GAP,
  measured = null,
} = {}) {
  const index = stations.findIndex((s) => s.id === activeId);
  const chords = stations.map((s, i) => {
    // A real measurement always wins: a guess that is drawn is a lie like any other.
    const m = measurement(measured, s.id);
    const y = Number.isFinite(m) ? m : railTop + i * (rowHeight + gap) + rowHeight / 2;
    const active = i === index;
    return { id: s.id, y: Math.max(0, Math.round(y)), active, width: active ? ACTIVE_CHORD_WIDTH : 0 };
  });
  return {
    index,
    total: stations.length,
    workedTo: index >= 0 ? chords[index].y : 0,
    label: index >= 0 ? `${index + 1} of ${stations.length}` : '',
    chords,
  };
}

const HALTED = Object.freeze({
  tone: 'halt',
  line: 'Everything is paused.',
  detail: 'Nothing new will start until you turn it back on.',
});
const SILENT_MACHINE = Object.freeze({
  tone: 'faint',
  line: 'Your machine is not answering.',
  detail: 'Kelvra shows nothing rather than showing something stale.',
});
const WORKING = Object.freeze({ tone: 'working', line: '', detail: '' });

// A halt is a condition of the whole shell, so the rail's foot states it on every station.
export function shellCondition({ halted = false, connected = true, surface = 'web' } = {}) {
  if (halted) return HALTED;
  if (!connected && surface !== 'ui') return SILENT_MACHINE;
  return WORKING;
}

// Only a value the layout actually produced counts: an empty or missing entry is no measurement.
function measurement(measured, id) {
  if (!measured || typeof measured !== 'object' || !Object.hasOwn(measured, id)) return NaN;
  const value = measured[id];
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}
