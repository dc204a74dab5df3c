// @vitest-environment happy-dom
import { act, type ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ComplianceDialog } from "../../src/privacy/ComplianceDialog";
import { MaskDialog } from "../../src/privacy/MaskDialog";
import type { MaskToApply } from "../../src/privacy/rules";
import { root } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;

beforeEach(() => {
  sent = [];
  handlers = {};
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        const h = handlers[name];
        try {
          return h ? Promise.resolve(h(args)) : Promise.resolve(null);
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
  });
});

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const button = (text: string) => all<HTMLButtonElement>("button").find((b) => b.textContent === text)!;
const click = async (el: HTMLElement) => {
  act(() => el.click());
  await flush();
};
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  act(() => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
async function show(node: ReactNode) {
  await act(async () => root.render(node));
  await flush();
}

const SCAN = {
  columns: [
    { col: "patient_name", kind: "person_name", label: "Person name", mode: "initials", samples: ["Ann Lee"], masked: null, locked: false },
    { col: "email", kind: "email", label: "Email", mode: "email", samples: ["ann@example.org"], masked: null, locked: false },
    { col: "ssn", kind: "ssn", label: "SSN", mode: "last4", samples: ["123-45-6789"], masked: null, locked: true },
    { col: "memo", kind: null, label: "Not personal", mode: "full", samples: ["hello"], masked: null, locked: false },
  ],
  modes: [],
};
const rowState = () =>
  all(".pii-row").map((r) => [
    r.dataset.col,
    r.classList.contains("on"),
    r.querySelector<HTMLInputElement>("input[type=checkbox]")!.disabled,
    r.querySelector(".pii-chip")!.textContent,
  ]);

describe("the masking dialog", () => {
  it("shows the working line until the scan comes, and Stop cancels the scan and closes", async () => {
    handlers.scan_pii = () => new Promise(() => {});
    const onClose = vi.fn();
    await show(<MaskDialog onApply={async () => {}} onClose={onClose} />);
    expect(q(".working-line").textContent).toContain("Looking through every column for personal data.");
    await click(button("Stop"));
    expect(calls("cancel")).toEqual([{ what: "scan" }]);
    expect(onClose).toHaveBeenCalled();
  });

  it("lists the scan under its starting rules, keeps the list under Custom and rebuilds it under GDPR", async () => {
    handlers.scan_pii = () => SCAN;
    await show(<MaskDialog onApply={async () => {}} onClose={() => {}} />);
    expect(q("[role=tab][aria-selected=true]").textContent).toBe("HIPAA");
    expect(rowState()).toEqual([
      ["patient_name", true, false, "Name"],
      ["email", true, false, "Email"],
      ["ssn", true, true, "SSN"],
    ]);
    expect(q(".pii-row[data-col=ssn]").textContent).toContain("Always hidden");
    expect(q<HTMLSelectElement>("[aria-label='How to mask ssn']").disabled).toBe(true);
    expect(q(".pii-row[data-col=patient_name] .fx-change").textContent).toBe("Ann Lee→A** L**");
    expect(q(".pii-count").textContent).toBe("3 columns look personal");

    act(() => q<HTMLInputElement>(".pii-row[data-col=email] input").click());
    expect(q(".pii-count").textContent).toBe("2 columns look personal");
    expect(button("Mask 2 columns")).toBeTruthy();
    await click(button("Custom"));
    expect(rowState().map((r) => r[1])).toEqual([true, false, true]);
    await click(button("GDPR"));
    expect(rowState()).toEqual([
      ["patient_name", true, false, "Person name"],
      ["email", true, false, "Email"],
      ["ssn", true, true, "SSN"],
    ]);
  });

  it("adds another column and hands the included rows to the root in list order", async () => {
    handlers.scan_pii = () => SCAN;
    const onApply = vi.fn(async (_: MaskToApply[]) => {});
    const onClose = vi.fn();
    await show(<MaskDialog onApply={onApply} onClose={onClose} />);
    choose(q("[aria-label='Column to add']"), "memo");
    choose(q("[aria-label='How to mask it']"), "hash");
    await click(button("Add"));
    expect(q(".pii-row[data-col=memo] .pii-chip").textContent).toBe("Custom");
    act(() => q<HTMLInputElement>(".pii-row[data-col=patient_name] input").click());
    await click(button("Mask 3 columns"));
    expect(onApply.mock.calls[0]![0]).toEqual([
      { col: "email", mode: "email", locked: false },
      { col: "ssn", mode: "last4", locked: true },
      { col: "memo", mode: "hash", locked: false },
    ]);
    expect(onClose).toHaveBeenCalled();
  });

  it("shows a refusal in its own error line and stays open", async () => {
    handlers.scan_pii = () => SCAN;
    const onClose = vi.fn();
    await show(<MaskDialog onApply={() => Promise.reject("the column email is masked already")} onClose={onClose} />);
    await click(button("Mask 3 columns"));
    expect(q(".notice.bad").textContent).toContain("The column email is masked already.");
    expect(onClose).not.toHaveBeenCalled();
    expect(button("Mask 3 columns").disabled).toBe(false);
  });

  it("saves the redaction log where the save dialog says", async () => {
    handlers.scan_pii = () => SCAN;
    handlers.pick_save = () => "/tmp/log.csv";
    await show(<MaskDialog onApply={async () => {}} onClose={() => {}} />);
    await click(button("Export redaction log"));
    expect(calls("pick_save")).toEqual([
      { options: { defaultPath: "privilege-log-hipaa.csv", filters: [{ name: "CSV", extensions: ["csv"] }] } },
    ]);
    const [save] = calls("save_notes");
    expect(save!.dest).toBe("/tmp/log.csv");
    expect(String(save!.text).split("\r\n").slice(4).map((l) => l.split('","')[1])).toEqual(["patient_name", "email", "ssn"]);
  });
});

const cells = (n: number) => ({ rid: n, cells: [`a${n}`, `b${n}`, `c${n}`, `d${n}`] });

describe("the compliance dialog", () => {
  const dialog = (over: Partial<Parameters<typeof ComplianceDialog>[0]> = {}) => (
    <ComplianceDialog
      headers={["name", "zip", "admit_date", "age"]}
      rows={5000}
      exportedPath={null}
      refresh={async () => {}}
      onClose={() => {}}
      {...over}
    />
  );

  it("previews the Bates numbers of the first rows and the last one, uncut", async () => {
    handlers.fetch_rows = (a) => ({ rows: a.start === 0 ? [cells(1), cells(2)] : [cells(5000)] });
    await show(dialog());
    expect(calls("fetch_rows")).toEqual([{ start: 0, count: 2 }, { start: 4999, count: 1 }]);
    const [start, digits] = all<HTMLInputElement>("input[type=number]");
    type(start!, "998");
    type(digits!, "3");
    const table = () => all(".cp-sample tr").map((r) => [...r.children].map((c) => c.textContent));
    expect(table()).toEqual([
      ["Bates_No", "name", "zip", "admit_date"],
      ["PROD_998", "a1", "b1", "c1"],
      ["PROD_999", "a2", "b2", "c2"],
      ["···", "···", "···", "···"],
      ["PROD_5997", "a5000", "b5000", "c5000"],
    ]);
    type(digits!, "25");
    expect(digits!.value).toBe("20");
    type(start!, "0");
    expect(start!.value).toBe("1");
    await click(button("Add column"));
    expect(calls("apply_bates")).toEqual([{ prefix: "PROD_", start: 1, digits: 20, suffix: "", colName: "Bates_No" }]);
    expect(q(".notice.good").textContent).toContain("Added Bates_No as the first column.");
  });

  it("redacts the typed terms in one call and clears them after", async () => {
    const refresh = vi.fn(async () => {});
    await show(dialog({ refresh }));
    await click(button("Redact terms"));
    const area = q<HTMLTextAreaElement>("textarea");
    type(area, "Jane Doe\nPROJECT HERON, Northwind");
    await click(button("Redact 3 terms"));
    expect(calls("apply_wordlist_redact")).toEqual([
      { col: null, words: ["Jane Doe", "PROJECT HERON", "Northwind"], replacement: "[REDACTED]", wholeWord: false, caseSensitive: false },
    ]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(q(".notice.good").textContent).toContain("Replaced 3 terms across every column.");
    expect(area.value).toBe("");
  });

  it("starts the Safe Harbor rules on their columns and masks with the rule's mode", async () => {
    await show(dialog());
    await click(button("Safe Harbor"));
    expect(all<HTMLSelectElement>(".cp-rule select").map((s) => s.value)).toEqual(["zip", "admit_date", "age"]);
    await click(all<HTMLButtonElement>(".cp-rule button")[2]!);
    expect(calls("apply_op")).toEqual([{ op: { type: "mask", col: "age", mode: "age_bracket" } }]);
    expect(q(".notice.good").textContent).toContain("Ages in age grouped into bands.");
  });

  it("shows the certificate with both fingerprints and saves it in the chosen form", async () => {
    handlers.get_compliance_certificate = () => ({
      cert_id: "ZC-1", source_filename: "a.csv", source_rows: 1234, generated_at_local: "today", bates_range: null,
      source_sha256: "a".repeat(64), exported_sha256: "b".repeat(64), exported_rows: 1200,
      transformation_manifest: [{ column: "zip", operation: "Masked (zip3)", statutory_basis: "45 CFR" }],
    });
    handlers.pick_save = () => "/tmp/c.json";
    await show(dialog({ exportedPath: "/tmp/out.csv" }));
    await click(button("Certificate"));
    expect(calls("get_compliance_certificate")).toEqual([{ exportedPath: "/tmp/out.csv" }]);
    expect(all(".cp-fp-value").map((c) => c.textContent)).toEqual(["a".repeat(64), "b".repeat(64)]);
    expect(document.body.textContent).toContain(`Exported file, ${(1200).toLocaleString()} rows`);
    expect(q(".cp-facts").textContent).not.toContain("Bates numbers");
    type(q("input[placeholder='Your name']"), "Ann Lee");
    act(() => q<HTMLButtonElement>("[aria-label='Choose a format']").click());
    await click(all<HTMLButtonElement>(".tb-export-opt").find((b) => b.textContent?.startsWith("JSON"))!);
    expect(calls("pick_save")[0]).toEqual({
      options: { defaultPath: "compliance-certificate.json", filters: [{ name: "JSON", extensions: ["json"] }] },
    });
    expect(calls("export_compliance_certificate")).toEqual([
      { destHtml: null, destJson: "/tmp/c.json", destPdf: null, exportedPath: "/tmp/out.csv", attestName: "Ann Lee", attestRole: null },
    ]);
    expect(q(".notice.good").textContent).toContain("Saved to /tmp/c.json");
  });
});
