import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stationLabel, focusVerdict } from '../../web/lib/a11y.mjs';

const labels = [
  { name: 'Activity with three waiting', in: { label: 'Activity', index: 3, total: 5, waiting: 3 }, want: 'Activity, station 4 of 5, 3 waiting for you' },
  { name: 'nothing waiting adds nothing', in: { label: 'Activity', index: 3, total: 5, waiting: 0 }, want: 'Activity, station 4 of 5' },
  { name: 'one waiting, in plain words', in: { label: 'Activity', index: 3, total: 5, waiting: 1 }, want: 'Activity, station 4 of 5, 1 waiting for you' },
  { name: 'a count given as text', in: { label: 'Activity', index: 3, total: 5, waiting: '2' }, want: 'Activity, station 4 of 5, 2 waiting for you' },
  { name: 'a count that is not a number', in: { label: 'Activity', index: 3, total: 5, waiting: 'many' }, want: 'Activity, station 4 of 5' },
  { name: 'a negative count', in: { label: 'Activity', index: 3, total: 5, waiting: -2 }, want: 'Activity, station 4 of 5' },
  { name: 'the label is trimmed', in: { label: '  Home ', index: 0, total: 5 }, want: 'Home, station 1 of 5' },
  { name: 'no position without a total', in: { label: 'Home', index: 0, total: 0 }, want: 'Home' },
  { name: 'no position when the index is not a number', in: { label: 'Home', index: '0', total: 5 }, want: 'Home' },
  { name: 'no position when the total is not finite', in: { label: 'Home', index: 0, total: Infinity }, want: 'Home' },
  { name: 'an absent label', in: { index: 1, total: 2 }, want: ', station 2 of 2' },
  { name: 'nothing at all', in: undefined, want: '' },
];
for (const c of labels) test(`stationLabel: ${c.name}`, () => assert.equal(stationLabel(c.in), c.want));

const verdicts = [
  { name: 'the first paint never moves focus', in: { previousView: null, view: 'home', hasAutofocus: true }, want: 'keep' },
  { name: 'a partial repaint of the same view keeps focus', in: { previousView: 'settings', view: 'settings', hasAutofocus: true }, want: 'keep' },
  { name: 'a screen that placed the caret itself keeps it', in: { previousView: 'home', view: 'pair', focusInView: true, hasAutofocus: true }, want: 'keep' },
  { name: 'a new view with an entry control', in: { previousView: 'home', view: 'pair', hasAutofocus: true }, want: 'entry' },
  { name: 'a new view without one goes to the heading', in: { previousView: 'home', view: 'team' }, want: 'heading' },
  { name: 'nothing known', in: undefined, want: 'keep' },
];
for (const c of verdicts) test(`focusVerdict: ${c.name}`, () => assert.equal(focusVerdict(c.in), c.want));
