// Named one-shot and repeating timers. Each name holds at most one timer, so
// "start X" always replaces a running X, and the state handlers can cancel by
// name exactly the timers they list.
type Handle = ReturnType<typeof setTimeout>;

export class Timers<Name extends string = string> {
  private readonly once = new Map<Name, Handle>();
  private readonly repeating = new Map<Name, Handle>();

  /** Runs `fn` once after `ms`, replacing a timer of the same name. */
  after(name: Name, ms: number, fn: () => void): void {
    this.cancel(name);
    const handle = setTimeout(() => {
      this.once.delete(name);
      fn();
    }, ms);
    this.once.set(name, handle);
  }

  /** Runs `fn` every `ms`, replacing a timer of the same name. */
  every(name: Name, ms: number, fn: () => void): void {
    this.cancel(name);
    this.repeating.set(name, setInterval(fn, ms));
  }

  cancel(...names: Name[]): void {
    for (const name of names) {
      const once = this.once.get(name);
      if (once !== undefined) {
        clearTimeout(once);
        this.once.delete(name);
      }
      const repeating = this.repeating.get(name);
      if (repeating !== undefined) {
        clearInterval(repeating);
        this.repeating.delete(name);
      }
    }
  }

  pending(name: Name): boolean {
    return this.once.has(name) || this.repeating.has(name);
  }

  cancelAll(): void {
    this.cancel(...this.once.keys(), ...this.repeating.keys());
  }
}
