import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readCtestCounts, readTapCounts } from '../../scripts/suite-figures.mjs';

const ctestCases = [
  { name: 'all passed', text: '100% tests passed, 0 tests failed out of 12\n', want: { passed: 12, failed: 0, skipped: 0 } },
  {
    name: 'failures and a skip',
    text: '80% tests passed, 2 tests failed out of 10\nThe following tests did not run:\n\t 4 - probe (Skipped)\n',
    want: { passed: 7, failed: 2, skipped: 1 },
  },
  { name: 'one test failed', text: '0% tests passed, 1 test failed out of 1\n', want: { passed: 0, failed: 1, skipped: 0 } },
  { name: 'no tests found', text: 'No tests were found!!!\n', want: null },
];
for (const c of ctestCases) test(`ctest figures: ${c.name}`, () => assert.deepEqual(readCtestCounts(c.text), c.want));

const tapCases = [
  {
    name: 'clean run',
    text: 'ok 1 - a\n# tests 3\n# suites 0\n# pass 3\n# fail 0\n# cancelled 0\n# skipped 0\n# todo 0\n',
    want: { passed: 3, failed: 0, skipped: 0 },
  },
  {
    name: 'cancelled counts as failed, todo as skipped',
    text: '# tests 6\n# pass 2\n# fail 1\n# cancelled 2\n# skipped 0\n# todo 1\n',
    want: { passed: 2, failed: 3, skipped: 1 },
  },
  { name: 'a nested comment is not the summary', text: '    # pass 4\n# tests 1\n', want: null },
];
for (const c of tapCases) test(`tap figures: ${c.name}`, () => assert.deepEqual(readTapCounts(c.text), c.want));
