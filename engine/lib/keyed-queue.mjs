// Runs tasks one after another per key, so two writes to the same note can
// never interleave their read-compare-write steps.
export function createKeyedQueue() {
  const tails = new Map();
  return function run(key, task) {
    const result = (tails.get(key) ?? Promise.resolve()).then(task);
    const tail = result.then(settle, settle);
    tails.set(key, tail);
    tail.then(() => {
      if (tails.get(key) === tail) tails.delete(key);
    });
    return result;
  };
}

function settle() {}
