// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { FlowServices } from "../../src/flows/flows";
import { isTabSaved, lastExportedPath, useFlows } from "../../src/flows/useFlows";
import { Layout } from "../../src/prefs";
import type { Status } from "../../src/commands/status";
import { host, root } from "./page";

const rootPart = {
  refresh: async () => {},
  showError: () => {},
  showAdvice: () => {},
  flash: () => {},
  setBusy: () => {},
  layout: new Layout(undefined),
};
const extra = { clearNotice: () => {}, showErrorLines: () => {} };
const statusOf = (tab: number, current: number, exportText: string) =>
  ({ current, export: exportText, tabs: [{ id: tab, active: true }] }) as unknown as Status;

let services: FlowServices;
// What the host drew last as the exported path: the root hands it to the compliance dialog.
let drawn: string | null = null;
function Host({ status }: { status: Status }) {
  const kit = useFlows(rootPart, status, extra);
  services = kit.services;
  drawn = kit.exportedPath;
  return null;
}

describe("the saved mark of an export", () => {
  it("waits for the status to say the file was written, and a failed export leaves the tab unsaved", () => {
    act(() => root.render(<Host status={statusOf(7, 4, "")} />));
    act(() => services.exportStarted("/out/a.csv"));
    act(() => root.render(<Host status={statusOf(7, 4, "writing /out/a.csv… 50%")} />));
    expect(isTabSaved(7, 4)).toBe(false);
    act(() => root.render(<Host status={statusOf(7, 4, "saved 10 rows to /out/a.csv")} />));
    expect(isTabSaved(7, 4)).toBe(true);
    expect(lastExportedPath()).toBe("/out/a.csv");
    expect(drawn).toBe("/out/a.csv");

    act(() => root.render(<Host status={statusOf(8, 2, "")} />));
    act(() => services.exportStarted("/out/b.csv"));
    act(() => root.render(<Host status={statusOf(8, 2, "export failed: disk full")} />));
    act(() => root.render(<Host status={statusOf(8, 2, "saved 3 rows to /out/b.csv")} />));
    expect(isTabSaved(8, 2)).toBe(false);
    expect(lastExportedPath()).toBe("/out/a.csv");
    expect(drawn).toBe("/out/a.csv");
  });
});
