import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notify } from '../../web/vendor/util/observer.mjs';

// Collects unhandled rejections while a case runs, so an escape fails the case
// instead of crashing (or silently passing) the whole file.
async function settleAndCatchEscapes(run) {
  const escaped = [];
  const onUnhandled = (reason) => escaped.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    run();
    await new Promise((resolve) => setTimeout(resolve, 20));
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  return escaped;
}

const boom = new Error('boom');
const thenableRejecting = (err) => ({ then: (_onOk, onFail) => onFail(err) });

const cases = [
  { name: 'a synchronous throw reaches the sink', call: () => { throw boom; }, reported: [boom] },
  { name: 'an async observer that rejects reaches the sink', call: async () => { throw boom; }, reported: [boom] },
  { name: 'a rejected promise returned by the observer', call: () => Promise.reject(boom), reported: [boom] },
  { name: 'a thenable without catch is still reported', call: () => thenableRejecting(boom), reported: [boom] },
  { name: 'an observer that succeeds reports nothing', call: () => 42, reported: [] },
  { name: 'an async observer that resolves reports nothing', call: async () => 'fine', reported: [] },
  { name: 'a value with a then that is not callable is just a value', call: () => ({ then: 1 }), reported: [] },
  { name: 'a call that is not a function is reported', call: 'nope', reported: [TypeError] },
];

for (const c of cases) {
  test(`notify: ${c.name}`, async () => {
    const reported = [];
    const escaped = await settleAndCatchEscapes(() => {
      assert.equal(notify(c.call, (err) => reported.push(err)), undefined);
    });
    assert.deepEqual(escaped, []);
    assert.equal(reported.length, c.reported.length);
    c.reported.forEach((want, i) => {
      if (typeof want === 'function') assert.ok(reported[i] instanceof want);
      else assert.equal(reported[i], want);
    });
  });
}

const sinks = [
  { name: 'no sink: a throw is dropped', onError: undefined, call: () => { throw boom; } },
  { name: 'no sink: a rejection is dropped', onError: undefined, call: async () => { throw boom; } },
  { name: 'a sink that is not a function', onError: 'log', call: async () => { throw boom; } },
  { name: 'a sink that throws', onError: () => { throw new Error('sink'); }, call: () => { throw boom; } },
  { name: 'a sink that throws on a rejection', onError: () => { throw new Error('sink'); }, call: async () => { throw boom; } },
  { name: 'an async sink that rejects', onError: async () => { throw new Error('sink'); }, call: async () => { throw boom; } },
  { name: 'a sink returning a rejecting thenable', onError: () => thenableRejecting(new Error('sink')), call: () => { throw boom; } },
];

for (const c of sinks) {
  test(`notify: nothing escapes with ${c.name}`, async () => {
    const escaped = await settleAndCatchEscapes(() => assert.doesNotThrow(() => notify(c.call, c.onError)));
    assert.deepEqual(escaped, []);
  });
}

test('notify does not wait for a slow observer', () => {
  const order = [];
  notify(async () => {
    await null;
    order.push('observer');
  });
  order.push('caller');
  assert.deepEqual(order, ['caller']);
});
