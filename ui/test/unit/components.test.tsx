// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { ChoiceDialog } from "../../src/components/ChoiceDialog";
import { ColourRulesDialog } from "../../src/components/ColourRulesDialog";
import { ContextMenu } from "../../src/components/ContextMenu";
import { Dialog } from "../../src/components/Dialog";
import { RenameBar } from "../../src/components/RenameBar";
import { BLINK_EVERY_MS, BLINK_MS, TumoFace } from "../../src/components/TumoFace";
import { host, root } from "./page";

function show(node: React.ReactNode) {
  act(() => root.render(node));
}
function key(target: EventTarget, k: string, extra: KeyboardEventInit = {}) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
  });
}
function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T & HTMLElement>(sel);
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>("button")];
const byText = (t: string) => buttons().find((b) => b.textContent === t);

describe("dialogs", () => {
  function Two() {
    const [open, setOpen] = useState({ lower: true, upper: true });
    return (
      <>
        {open.lower && (
          <Dialog title="Lower" onClose={() => setOpen((o) => ({ ...o, lower: false }))}>
            <p>lower</p>
          </Dialog>
        )}
        {open.upper && (
          <Dialog title="Upper" size="small" onClose={() => setOpen((o) => ({ ...o, upper: false }))}>
            <p>upper</p>
          </Dialog>
        )}
      </>
    );
  }

  it("Escape closes only the upper of two, then the lower; a click inside closes nothing, one on the back does", () => {
    show(<Two />);
    expect([...document.querySelectorAll(".modal-title")].map((e) => e.textContent)).toEqual(["Lower", "Upper"]);
    key(window, "Escape");
    expect([...document.querySelectorAll(".modal-title")].map((e) => e.textContent)).toEqual(["Lower"]);
    act(() => q(".dlg-body")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(document.querySelectorAll(".modal")).toHaveLength(1);
    act(() => q(".modal")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(document.querySelectorAll(".modal")).toHaveLength(0);
  });

  it("shows plain choices first, accent last, and styles them by their flags", () => {
    const close = vi.fn();
    show(
      <ChoiceDialog
        title="Unsaved changes"
        body="Save first?"
        onClose={close}
        actions={[
          { label: "Save and close", accent: true, run: () => {} },
          { label: "Close without saving", danger: true, run: () => {} },
        ]}
      />,
    );
    const foot = [...document.querySelectorAll<HTMLButtonElement>(".dlg-foot-right button")];
    expect(foot.map((b) => [b.textContent, b.className])).toEqual([
      ["Close without saving", "tb danger"],
      ["Save and close", "tb accent"],
    ]);
    key(window, "Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe("the colour rules dialog", () => {
  it("keeps Colour disabled while the value is blank, then saves the trimmed value with its defaults", () => {
    const save = vi.fn();
    show(
      <ColourRulesDialog column="Amount" columns={["Amount", "Name"]} hasRules={false} onSave={save} onRemove={() => {}}
        onColumn={() => {}} onClose={() => {}} />,
    );
    const input = q<HTMLInputElement>(".dlg-body input")!;
    expect(input.placeholder).toBe("For example, 1000");
    expect(byText("Colour")!.disabled).toBe(true);
    type(input, "   ");
    key(input, "Enter");
    expect(save).not.toHaveBeenCalled();
    expect(byText("Remove colours on Amount")).toBeUndefined();
    type(input, " 1000 ");
    expect(byText("Colour")!.disabled).toBe(false);
    key(input, "Enter");
    expect(save).toHaveBeenCalledWith({ col: "Amount", kind: "gt", value: "1000", tone: "red", row: false });
  });
});

describe("the rename bar", () => {
  it("applies a new name, closes without a step on its own name, and refuses a clash", () => {
    const apply = vi.fn();
    const close = vi.fn();
    show(<RenameBar col="Region" names={["Region", "Sales"]} onApply={apply} onClose={close} />);
    const input = q<HTMLInputElement>(".rename-bar input")!;
    expect(input.value).toBe("Region");
    type(input, "sales");
    expect(q(".rename-bar .note-bad")!.textContent).toBe('There is already a column called "Sales".');
    expect(byText("Rename")!.disabled).toBe(true);
    key(input, "Enter");
    expect(apply).not.toHaveBeenCalled();
    expect(close).not.toHaveBeenCalled();
    type(input, "  Region ");
    key(input, "Enter");
    expect(apply).not.toHaveBeenCalled();
    expect(close).toHaveBeenCalledTimes(1);
    type(input, " Area ");
    key(input, "Enter");
    expect(apply).toHaveBeenCalledWith({ type: "rename_column", col: "Region", to: "Area" });
  });
});

describe("the context menu", () => {
  it("focuses the first enabled item, wraps Arrow Down past disabled ones, and closes on Tab and after an item runs", () => {
    const ran: string[] = [];
    const close = vi.fn();
    const items = [
      { label: "Cut", disabled: true, run: () => ran.push("cut") },
      { label: "Copy", hint: "Ctrl+C", run: () => ran.push("copy") },
      { separator: true as const },
      { label: "Paste", run: () => ran.push("paste") },
      { label: "Delete", disabled: true, run: () => ran.push("delete") },
    ];
    show(<ContextMenu x={10} y={10} items={items} onClose={close} />);
    const active = () => (document.activeElement as HTMLElement).textContent;
    expect(active()).toBe("CopyCtrl+C");
    key(document.activeElement!, "ArrowDown");
    expect(active()).toBe("Paste");
    key(document.activeElement!, "ArrowDown");
    expect(active()).toBe("CopyCtrl+C");
    key(document.activeElement!, "ArrowUp");
    expect(active()).toBe("Paste");
    key(document.activeElement!, "Home");
    expect(active()).toBe("CopyCtrl+C");
    key(document.activeElement!, "Tab");
    expect(close).toHaveBeenCalledTimes(1);
    act(() => (document.activeElement as HTMLButtonElement).click());
    expect(ran).toEqual(["copy"]);
    expect(close).toHaveBeenCalledTimes(2);
  });
});

describe("trackPointer", () => {
  it("follows moves until release, calls the end once, and can stop early", async () => {
    const { trackPointer } = await import("../../src/components/pointer");
    const moves: number[] = [];
    const ends: Array<Event | undefined> = [];
    trackPointer((e) => moves.push(e.clientX), (e) => ends.push(e));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 5 }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 9 }));
    window.dispatchEvent(new PointerEvent("pointerup", { clientX: 9 }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 12 }));
    window.dispatchEvent(new PointerEvent("pointerup"));
    expect(moves).toEqual([5, 9]);
    expect(ends).toHaveLength(1);
    expect(ends[0]).toBeInstanceOf(PointerEvent);
    const stop = trackPointer((e) => moves.push(e.clientX), (e) => ends.push(e));
    stop();
    stop();
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 20 }));
    expect(moves).toEqual([5, 9]);
    expect(ends).toEqual([ends[0], undefined]);
  });
});

describe("the preview dialog", () => {
  it("shows empty cells as empty, the count shown of the total, and Applying while busy", async () => {
    const { PreviewConfirm } = await import("../../src/components/PreviewConfirm");
    const props = {
      title: "Remove duplicates", columns: ["name", "was"], rows: [["Ann", ""], ["Bo", "x"]], total: 12345,
      confirmLabel: "Remove 12,345 rows", onConfirm: () => {}, onClose: () => {},
    };
    show(<PreviewConfirm {...props} danger />);
    expect(q(".dp-label")!.textContent).toBe("What will changeShowing 2 of 12,345");
    expect([...document.querySelectorAll(".panel-null")].map((e) => e.textContent)).toEqual(["empty"]);
    expect(q(".dp-note")!.textContent).toBe("This step can be undone at any time from the Timeline.");
    expect([byText("Remove 12,345 rows")!.className, byText("Remove 12,345 rows")!.disabled]).toEqual(["tb danger", false]);
    show(<PreviewConfirm {...props} busy />);
    expect([byText("Applying")!.className, byText("Applying")!.disabled]).toEqual(["tb accent", true]);
  });
});

describe("the assistant's face", () => {
  // The blink runs only when due: a style's animation repeating for ever would have the window redraw every frame.
  it("blinks every face together on one timer, for the blink's own time, and stops with the last face", () => {
    vi.useFakeTimers();
    try {
      show(
        <>
          <TumoFace className="a" />
          <TumoFace className="b" mood="think" />
        </>,
      );
      const blinking = () => [...document.querySelectorAll(".tumo")].map((f) => f.classList.contains("tumo-blinking"));
      act(() => vi.advanceTimersByTime(BLINK_EVERY_MS - 1));
      expect(blinking()).toEqual([false, false]);
      act(() => vi.advanceTimersByTime(1));
      expect(blinking()).toEqual([true, true]);
      act(() => vi.advanceTimersByTime(BLINK_MS));
      expect(blinking()).toEqual([false, false]);
      act(() => vi.advanceTimersByTime(BLINK_EVERY_MS - BLINK_MS));
      expect(blinking()).toEqual([true, true]);
      act(() => vi.advanceTimersByTime(BLINK_MS));
      show(null);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      show(null);
      vi.useRealTimers();
    }
  });
});
