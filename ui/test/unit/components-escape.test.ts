import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { escapeDepth, pushEscape } from "../../src/components/escape";

function escape(target: EventTarget): boolean {
  const e = Object.assign(new Event("keydown", { cancelable: true }), { key: "Escape" });
  target.dispatchEvent(e);
  return e.defaultPrevented;
}

describe("the escape stack", () => {
  let win: EventTarget;
  beforeEach(() => {
    win = new EventTarget();
    vi.stubGlobal("window", win);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("closes only the upper of two overlays, then the lower, and listens only while one is open", () => {
    const closed: string[] = [];
    const add = vi.spyOn(win, "addEventListener");
    const remove = vi.spyOn(win, "removeEventListener");
    const pops: Array<() => void> = [];
    const lower = { current: () => (closed.push("lower"), pops[0]!()) };
    const upper = { current: () => (closed.push("upper"), pops[1]!()) };
    pops.push(pushEscape(lower), pushEscape(upper));
    expect(add).toHaveBeenCalledTimes(1);
    expect(escape(win)).toBe(true);
    expect(closed).toEqual(["upper"]);
    expect(escape(win)).toBe(true);
    expect(closed).toEqual(["upper", "lower"]);
    expect(escapeDepth()).toBe(0);
    expect(remove).toHaveBeenCalledTimes(1);
    expect(escape(win)).toBe(false);
  });

  it("lets an overlay leave from the middle, and leaves a key someone handled alone", () => {
    const calls: string[] = [];
    const a = pushEscape({ current: () => calls.push("a") });
    const b = pushEscape({ current: () => calls.push("b") });
    const c = pushEscape({ current: () => calls.push("c") });
    b();
    c();
    escape(win);
    expect(calls).toEqual(["a"]);
    const handled = Object.assign(new Event("keydown", { cancelable: true }), { key: "Escape" });
    handled.preventDefault();
    win.dispatchEvent(handled);
    expect(calls).toEqual(["a"]);
    a();
    expect(escapeDepth()).toBe(0);
  });
});
