// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { NewFileDialog } from "../../src/flows/NewFileDialog";
import { RecipeDialog } from "../../src/flows/RecipeDialog";
import { SheetPicker } from "../../src/flows/SheetPicker";
import { host, root } from "./page";

const show = (node: React.ReactNode) => act(() => root.render(node));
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
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const button = (text: string) => all("button").find((b) => b.textContent === text) as HTMLButtonElement;
const click = (el: HTMLElement) => act(() => el.click());

describe("sheet picker", () => {
  it("moves with the arrow keys, stopping at the ends, and opens the selected sheet on Enter", () => {
    const onSelect = vi.fn();
    show(<SheetPicker path="/d/book.xlsx" sheets={["Jan", "Feb", "Mar"]} onSelect={onSelect} onOpenAll={() => {}} onClose={() => {}} />);
    const list = q(".sheet-list");
    const selected = () => q('[aria-selected="true"] .sheet-name').textContent;
    expect(selected()).toBe("Jan");
    key(list, "ArrowUp");
    expect(selected()).toBe("Jan");
    key(list, "ArrowDown");
    key(list, "ArrowDown");
    key(list, "ArrowDown");
    expect(selected()).toBe("Mar");
    key(list, "Enter");
    expect(onSelect).toHaveBeenCalledWith("Mar");
    expect(q(".sheet-pick-modal").textContent).toContain("book.xlsx This workbook contains 3 sheets.");
    expect(button("Open all 3 sheets")).toBeTruthy();
  });

  it("closes on Escape and on the back, and opens all on its button", () => {
    const onClose = vi.fn();
    const onOpenAll = vi.fn();
    show(<SheetPicker path="b.xlsx" sheets={["A", "B"]} onSelect={() => {}} onOpenAll={onOpenAll} onClose={onClose} />);
    key(window, "Escape");
    act(() => q(".modal").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(2);
    click(button("Open all 2 sheets"));
    expect(onOpenAll).toHaveBeenCalled();
  });
});

describe("new file dialog", () => {
  it("creates with the typed name and the chosen template on Enter", () => {
    const onCreate = vi.fn();
    show(<NewFileDialog onCreate={onCreate} onClose={() => {}} />);
    const name = q<HTMLInputElement>(".flow-input");
    expect(name.value).toBe("Untitled.csv");
    type(name, "Budget");
    click(all(".newfile-tile").find((t) => t.textContent!.startsWith("Contacts & People"))!);
    expect(q('.newfile-tile[aria-checked="true"]').textContent).toContain("✓");
    key(name, "Enter");
    expect(onCreate).toHaveBeenCalledWith("Budget.csv", ["Name", "Email", "Phone", "Company", "Role"]);
  });

  it("splits the custom columns and ignores Shift+Enter", () => {
    const onCreate = vi.fn();
    show(<NewFileDialog onCreate={onCreate} onClose={() => {}} />);
    click(all(".newfile-tile").find((t) => t.textContent!.startsWith("Custom columns"))!);
    const custom = q<HTMLInputElement>('input[placeholder="First Name, Last Name, Age"]');
    expect(custom.value).toBe("Col1, Col2, Col3");
    type(custom, ", a, , b,");
    key(custom, "Enter", { shiftKey: true });
    expect(onCreate).not.toHaveBeenCalled();
    click(button("Create file"));
    expect(onCreate).toHaveBeenCalledWith("Untitled.csv", ["a", "b"]);
  });
});

describe("recipe dialog", () => {
  const steps = (n: number, prefix = "step") => Array.from({ length: n }, (_, i) => ({ label: `${prefix} ${i + 1}`, kind: "sort" }));

  it("applies the first n of ten steps and confirms the ticked positions", () => {
    const onConfirm = vi.fn();
    show(<RecipeDialog input={{ mode: "apply", name: "Clean", steps: steps(10), initial: 3 }} onConfirm={onConfirm} onClose={() => {}} />);
    expect(q(".modal-title").textContent).toBe("Apply recipe");
    expect(q(".flow-desc").textContent).toBe("Recipe: Clean");
    expect(q(".dlg-foot-left").textContent).toBe("3 of 10 chosen");
    const boxes = all(".recipe-step input") as HTMLInputElement[];
    click(boxes[1]!);
    click(boxes[5]!);
    expect(all(".recipe-step.excluded")).toHaveLength(7);
    click(button("Apply"));
    expect(onConfirm).toHaveBeenCalledWith({ keep: [0, 2, 5], name: "Clean" });
  });

  it("saves with the trimmed name and cannot confirm with nothing ticked", () => {
    const onConfirm = vi.fn();
    show(<RecipeDialog input={{ mode: "save", name: "report_recipe", steps: steps(2) }} onConfirm={onConfirm} onClose={() => {}} />);
    const name = q<HTMLInputElement>('input[placeholder="Recipe name (optional)"]');
    type(name, "  Monthly  ");
    click(button("Unselect all"));
    expect(button("Save").disabled).toBe(true);
    key(name, "Enter");
    expect(onConfirm).not.toHaveBeenCalled();
    click(button("Select all"));
    key(name, "Enter");
    expect(onConfirm).toHaveBeenCalledWith({ keep: [0, 1], name: "Monthly" });
  });

  it("in tabs mode re-ticks the new source's steps and targets every other tab", () => {
    const onConfirm = vi.fn();
    const tabs = [
      { id: 1, name: "a.csv", steps: steps(2, "a") },
      { id: 2, name: "b.csv", steps: steps(3, "b") },
      { id: 3, name: "c.csv", steps: [] },
      { id: 4, name: "d.csv", steps: [] },
    ];
    show(<RecipeDialog input={{ mode: "tabs", tabs, source: 1, initial: 1 }} onConfirm={onConfirm} onClose={() => {}} />);
    expect(q(".modal-title").textContent).toBe("Apply steps to other tabs");
    expect(q(".dlg-foot-left").textContent).toBe("1 of 2 chosen");
    const select = q<HTMLSelectElement>("select");
    expect([...select.options].map((o) => o.textContent)).toEqual(["a.csv (2 steps)", "b.csv (3 steps)", "c.csv (0 steps)", "d.csv (0 steps)"]);
    act(() => {
      select.value = "2";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(all(".recipe-label").map((l) => l.textContent)).toEqual(["b 1", "b 2", "b 3"]);
    expect(q(".dlg-foot-left").textContent).toBe("3 of 3 chosen");
    expect(document.body.textContent).toContain("Apply them to 3 of 3 tabs");
    click(button("Apply"));
    expect(onConfirm).toHaveBeenCalledWith({ keep: [0, 1, 2], name: null, source: 2, targets: [1, 3, 4] });
  });

  it("with an only target says where the steps come from", () => {
    const tabs = [
      { id: 1, name: "a.csv", steps: [] },
      { id: 2, name: "b.csv", steps: steps(1) },
    ];
    show(<RecipeDialog input={{ mode: "tabs", tabs, onlyTarget: 1 }} onConfirm={() => {}} onClose={() => {}} />);
    expect(q(".modal-title").textContent).toBe("Apply steps from another tab");
    expect(q(".flow-desc").textContent).toBe("This tab has no steps yet. Take them from a tab that does.");
    expect(q<HTMLSelectElement>("select").value).toBe("2");
    expect(document.body.textContent).toContain("Apply them to 1 of 1 tab");
  });
});
