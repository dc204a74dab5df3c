import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LatestRequest } from "../../src/menus/latest";

describe("LatestRequest", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one request a pause after the last of a burst of changes", async () => {
    const sent: string[] = [];
    const got: string[] = [];
    const req = new LatestRequest<string>(180);
    for (const q of ["a", "ab", "abc"]) {
      req.schedule(async () => (sent.push(q), `n:${q}`), (v) => got.push(v), () => {});
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(79);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual(["abc"]);
    expect(got).toEqual(["n:abc"]);
  });

  it("drops the answer and the failure of a request overtaken by a newer change or a cancel", async () => {
    const answers: Array<(v: string) => void> = [];
    const fails: Array<(e: unknown) => void> = [];
    const got: unknown[] = [];
    const req = new LatestRequest<string>(300);
    const ask = () =>
      req.schedule(
        () => new Promise<string>((ok, no) => (answers.push(ok), fails.push(no))),
        (v) => got.push(v),
        (e) => got.push(`failed ${e}`),
      );
    ask();
    await vi.advanceTimersByTimeAsync(300);
    ask(); // a newer query while the first still runs
    await vi.advanceTimersByTimeAsync(300);
    answers[0]!("old");
    answers[1]!("new");
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual(["new"]);
    ask();
    await vi.advanceTimersByTimeAsync(300);
    req.cancel();
    fails[2]!("cancelled");
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual(["new"]);
    // A cancel before the pause ends sends nothing.
    ask();
    req.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(answers).toHaveLength(3);
  });
});
