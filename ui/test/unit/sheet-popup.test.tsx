// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { ValuePopup } from "../../src/sheet/ValuePopup";
import { host, root } from "./page";

const VALUES = [
  { key: "North", count: 1200 },
  { key: "Norway", count: 3 },
  { key: "south", count: 2 },
  { key: "", count: 1 },
];

function show(picked: string[], truncated = false) {
  const applied: string[][] = [];
  let cleared = 0;
  act(() =>
    root.render(
      <ValuePopup
        x={10}
        y={10}
        col="region"
        values={VALUES}
        truncated={truncated}
        picked={picked}
        onApply={(t) => applied.push(t)}
        onClear={() => cleared++}
        onClose={() => {}}
      />,
    ),
  );
  return { applied, cleared: () => cleared };
}
const rows = () =>
  [...host.querySelectorAll(".vp-row")].map((r) => `${r.querySelector("input")!.checked ? "x" : " "} ${r.textContent}`);
const all = () => host.querySelector<HTMLInputElement>(".vp-all input")!;
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;
function search(text: string) {
  const input = host.querySelector<HTMLInputElement>(".vp-search")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("ValuePopup", () => {
  it("starts from the picked values, narrows by search and toggles only the shown ones", () => {
    const { applied } = show(["south"]);
    expect(host.querySelector(".vp-head")!.textContent).toBe("region 4 values");
    expect(rows()).toEqual(["  North1,200", "  Norway3", "x south2", "  (blank)1"]);
    search("NO");
    expect(host.querySelector(".vp-all")!.textContent).toBe("Select these");
    expect(all().checked).toBe(false);
    act(() => all().click());
    expect(rows()).toEqual(["x North1,200", "x Norway3"]);
    act(() => button("Apply").click());
    // In the order they entered the ticked set.
    expect(applied).toEqual([["south", "North", "Norway"]]);
    search("zzz");
    expect(host.textContent).toContain("No value matches that");
  });

  it("cannot apply nothing, and says when the list is cut", () => {
    const { cleared } = show([], true);
    expect(host.querySelector(".vp-head")!.textContent).toBe("region 4+ values");
    expect(host.textContent).toContain("Only the most common values are listed. Use Filter for the rest.");
    expect(all().checked).toBe(true);
    act(() => all().click());
    expect(button("Apply").disabled).toBe(true);
    act(() => button("Show all").click());
    expect(cleared()).toBe(1);
  });
});
