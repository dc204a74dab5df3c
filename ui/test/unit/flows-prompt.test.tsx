// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { FlowServices } from "../../src/flows/flows";
import { useFlows } from "../../src/flows/useFlows";
import { Layout } from "../../src/prefs";
import { sheetUi } from "../../src/sheet/sheet";
import type { Status } from "../../src/commands/status";
import { root } from "./page";

const rootPart = {
  refresh: async () => {},
  showError: () => {},
  showAdvice: () => {},
  flash: () => {},
  setBusy: () => {},
  layout: new Layout(undefined),
};
const extra = { clearNotice: () => {}, showErrorLines: () => {} };

let services: FlowServices;
function Host() {
  services = useFlows(rootPart, null as Status | null, extra).services;
  return null;
}

describe("the flows' number prompt", () => {
  it("opens the sheet's prompt and answers the number given, or null when the prompt closes unanswered", async () => {
    act(() => root.render(<Host />));
    const note = (n: number) => (n > 100 ? "more than the view" : null);
    const answered = services.promptNumber!({ title: "Sample", label: "How many?", defaultValue: 50, note });
    const ask = sheetUi().numberPrompt!;
    expect([ask.title, ask.label, ask.value, ask.note(500, 0), ask.note(5, 0)]).toEqual([
      "Sample",
      "How many?",
      50,
      "more than the view",
      "",
    ]);
    // The prompt closes first, then hands over the answer.
    ask.closed!();
    ask.go(12);
    expect(await answered).toBe(12);

    const dropped = services.promptNumber!({ title: "Sample", label: "How many?", defaultValue: 50, note });
    sheetUi().numberPrompt!.closed!();
    expect(await dropped).toBeNull();
  });
});
