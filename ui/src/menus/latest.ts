// A request asked again after a pause whenever its inputs change; only the newest one's answer is used.
export class LatestRequest<T> {
  private gen = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly pause: number) {}

  // Replaces any waiting or running request; `run` starts after the pause.
  schedule(run: () => Promise<T>, done: (value: T) => void, failed: (error: unknown) => void): void {
    this.cancel();
    const mine = this.gen;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      run().then(
        (v) => mine === this.gen && done(v),
        (e) => mine === this.gen && failed(e),
      );
    }, this.pause);
  }

  // Drops the waiting request and the answer of a running one.
  cancel(): void {
    this.gen++;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
