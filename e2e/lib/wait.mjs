// Polling with a ceiling. The ceiling only bounds a hang; it is never the thing
// a test asserts.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Calls `probe` until it returns a truthy value and returns that value.
 * Throws after `timeout` ms with the last value or error in the message.
 */
export async function waitUntil(probe, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const until = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= until) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`gave up waiting for ${what} after ${timeout} ms (last: ${detail})`);
    }
    await sleep(interval);
  }
}

/** `promise`, or a rejection naming `what` once `ms` have passed. */
export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up waiting for ${what} after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
