// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MenuItem } from "../../src/components/ContextMenu";
import type { TabStatus } from "../../src/commands/status";
import { TabBar } from "../../src/tabs/TabBar";
import { host, root } from "./page";

const TAB_WIDTH = 100;
function tab(id: number, name: string, path: string | null, active = false): TabStatus {
  return { id, name, path, stale: false, rows: 1, active, steps: 0, current: 0 };
}

let events: string[];
let menu: readonly MenuItem[] | null;
const rect = HTMLElement.prototype.getBoundingClientRect;

beforeEach(() => {
  events = [];
  menu = null;
  // Tabs side by side, each 100 px wide.
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const i = this.parentElement ? [...this.parentElement.children].indexOf(this) : 0;
    const left = i * TAB_WIDTH;
    return new DOMRect(left, 0, TAB_WIDTH, 20);
  };
});
afterEach(() => {
  HTMLElement.prototype.getBoundingClientRect = rect;
});

function draw(tabs: TabStatus[]) {
  act(() =>
    root.render(
      <TabBar
        tabs={tabs}
        onSwitch={(i) => events.push(`switch ${i}`)}
        onClose={(i) => events.push(`close ${i}`)}
        onCloseMany={(l) => events.push(`close ${l.join(",")}`)}
        onMove={(a, b) => events.push(`move ${a} ${b}`)}
        openContextMenu={(_x, _y, items) => (menu = items)}
      />,
    ),
  );
}
const three = () => [tab(1, "a.csv", "/d/a.csv", true), tab(2, "b.csv", "/d/b.csv"), tab(3, "c.csv", "/d/c.csv")];
const names = () => [...host.querySelectorAll<HTMLElement>(".tab-name")];

function pointer(type: string, target: EventTarget, x: number) {
  act(() => {
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, clientX: x }));
  });
}
// A press at `from`, moves through `path`, a release at the last point, then the click the release makes.
function gesture(index: number, from: number, path: number[]) {
  const name = names()[index]!;
  pointer("pointerdown", name, from);
  for (const x of path) pointer("pointermove", window, x);
  pointer("pointerup", window, path.at(-1) ?? from);
  act(() => name.click());
}

describe("the tab bar", () => {
  it("switches on a press and release that moves less than 5 px, and never switches to the active tab", () => {
    draw(three());
    gesture(1, 150, [154]);
    gesture(0, 50, []);
    expect(events).toEqual(["switch 1"]);
  });

  it("reorders on a drag of 5 px or more, lifting the tab, marking the drop and swallowing the release's click", () => {
    draw(three());
    const name = names()[0]!;
    pointer("pointerdown", name, 50);
    pointer("pointermove", window, 255);
    const tabs = [...host.querySelectorAll(".tab")];
    expect(tabs[0]!.classList.contains("lifting")).toBe(true);
    expect(tabs[2]!.classList.contains("drop-after")).toBe(true);
    pointer("pointerup", window, 255);
    act(() => name.click());
    expect(events).toEqual(["move 0 2"]);
    expect(host.querySelector(".lifting, .drop-after, .drop-before")).toBeNull();
  });

  it.each([
    ["from the right onto the first tab", 2, [30], "before", ["move 2 0"]],
    ["back onto its own place", 1, [160, 140], null, []],
    ["past every tab", 0, [900], "after", ["move 0 2"]],
  ])("a drag %s", (_, index, path, mark, moved) => {
    draw(three());
    const name = names()[index]!;
    pointer("pointerdown", name, index * TAB_WIDTH + 50);
    for (const x of path) pointer("pointermove", window, x);
    const marked = host.querySelector(".drop-before, .drop-after");
    expect(marked ? marked.classList.contains(`drop-${mark}`) : null).toBe(mark ? true : null);
    pointer("pointerup", window, path.at(-1)!);
    expect(events).toEqual(moved);
  });

  it("shows folder hints only for names that two open tabs share, and titles each tab", () => {
    draw([
      tab(1, "data.csv", "/home/x/jan/data.csv", true),
      tab(2, "data.csv", "/home/x/feb/data.csv"),
      tab(3, "new", null),
    ]);
    expect([...host.querySelectorAll(".tab")].map((t) => t.textContent)).toEqual(["data.csvjan", "data.csvfeb", "new"]);
    expect(host.querySelector(".tab")!.getAttribute("title")).toBe("…/jan/data.csv. Drag to reorder");
    expect(host.querySelectorAll(".tab")[2]!.getAttribute("title")).toBe("new. Drag to reorder");
    const close = host.querySelectorAll<HTMLButtonElement>(".close-x")[1]!;
    expect(close.title).toBe("Close data.csv");
    act(() => close.click());
    expect(events).toEqual(["close 1"]);
  });

  it("marks a stale tab with its sentence", () => {
    draw([{ ...tab(1, "a.csv", "/d/a.csv", true), stale: true }]);
    expect(host.querySelector(".tab-stale")!.getAttribute("title")).toBe(
      "a.csv has changed on disk. This tab still shows the version you opened. Close and reopen it.",
    );
    expect(host.querySelector(".tab")!.getAttribute("title")).toMatch(/^\/d\/a\.csv\n\na\.csv has changed on disk\./);
  });

  it("offers closing this, the others or those to the right from its menu", () => {
    draw(three());
    act(() => {
      host.querySelectorAll(".tab")[1]!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 120 }));
    });
    const items = menu!.filter((m): m is { label: string; disabled?: boolean; run: () => void } => "run" in m);
    expect(items.map((m) => [m.label, !!m.disabled])).toEqual([
      ["Close", false],
      ["Close 2 other tabs", false],
      ["Close 1 tab to the right", false],
    ]);
    items.forEach((m) => m.run());
    expect(events).toEqual(["close 1", "close 0,2", "close 2"]);
  });
});
