// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import { carryOut, showChart, type AssistantRoot } from "../../src/ask/actions";
import type { AskReply, UiAct } from "../../src/ask/types";
import type { Status } from "../../src/commands/status";
import type { SelectionReport } from "../../src/grid/selection";
import { Layout } from "../../src/prefs";
import { assistantRoot, type AssistantRootHost } from "../../src/root/useAssistantRoot";
import type { RootServices } from "../../src/services";
import { noteSelection, sheetActions } from "../../src/sheet/sheet";

// The replies the back end's own writers gave, kept by scripts/ask-reply-fixtures.py.
const REPLIES = join(dirname(fileURLToPath(import.meta.url)), "ask-replies");
const reply = (name: string) => JSON.parse(readFileSync(join(REPLIES, `${name}.json`), "utf8")) as AskReply;

const HEADERS = ["Region", "Amount", "Status", "Notes"];
type Call = [string, ...unknown[]];

// A root that writes down each entry used, with its arguments.
function fakeRoot(over: Partial<Pick<AssistantRoot, "cursor" | "viewRows" | "qualityOn">> = {}) {
  const calls: Call[] = [];
  const note =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const root: AssistantRoot = {
    headers: HEADERS,
    cursor: { row: 4, col: 1 },
    viewRows: 13,
    qualityOn: false,
    ...over,
    recordOp: note("recordOp"),
    setTotals: note("setTotals"),
    formatNumbers: note("formatNumbers"),
    freeze: note("freeze"),
    fillDown: note("fillDown"),
    deleteRows: note("deleteRows"),
    focusCell: note("focusCell"),
    openFind: note("openFind"),
    openSearch: note("openSearch"),
    openTool: note("openTool"),
    openDates: note("openDates"),
    openRail: note("openRail"),
    openValues: note("openValues"),
    openPivot: note("openPivot"),
    openRename: note("openRename"),
    openSummary: note("openSummary"),
    showTimeline: note("showTimeline"),
    setQuality: note("setQuality"),
    exportView: note("exportView"),
    splitByFile: note("splitByFile"),
    runFlow: note("runFlow"),
  };
  return { root, calls };
}

const run = (action: UiAct, over: Parameters<typeof fakeRoot>[0] = {}) => {
  const { root, calls } = fakeRoot(over);
  carryOut(action, root);
  return calls;
};

describe("the assistant's interface actions", () => {
  // Cases the stored replies below do not reach. The cursor sits on row 5 (index 4) of Amount; the view has 13 rows.
  it.each<[string, string, Call[]]>([
    ["totals", "\t", [["setTotals", { cols: [], agg: "sum" }]]],
    [
      "highlight",
      "\teq\tOpen\tnot-a-tone\tcell",
      [["recordOp", { type: "highlight", col: "Amount", kind: "eq", value: "Open", tone: "red", row: false }]],
    ],
    ["highlight", "Status\t\t\tnone\tcell", [["recordOp", { type: "unhighlight", col: "Status" }]]],
    ["highlight", "\t\t\tnone\tcell", [["recordOp", { type: "unhighlight", col: null }]]],
    ["format", "Notes\t", [["formatNumbers", "Notes", "plain"]]],
    ["format", "\tpercent", [["formatNumbers", "Amount", "percent"]]],
    ["freeze", "Nowhere", [["freeze", 0]]],
    ["export", "xlsx", [["exportView", "xlsx"]]],
    ["export", "", [["exportView", "csv"]]],
    ["export", "pdf", [["exportView", "csv"]]],
    ["export", "chunked", [["runFlow", "exportchunked"]]],
    ["find", "North\tside", [["openFind", "North"]]],
    ["split", "Notes\t,", [["openTool", "split", { col: "Notes", sep: "," }]]],
    ["split", "\t", [["openTool", "split", { col: "Amount", sep: " " }]]],
    ["dateformat", "Status\t%d/%m/%Y", [["openDates", "Status", "%d/%m/%Y"]]],
    ["dateformat", "\t", [["openDates", "Amount", "%Y-%m-%d"]]],
    ["redact", "", [["runFlow", "redact"]]],
    ["filldown", "\t100", [["fillDown", "Amount", 4, 100]]],
    ["filldown", "Notes\tabc", [["fillDown", "Notes", 4, null]]],
    ["filldown", "Notes\t1.5", [["fillDown", "Notes", 4, null]]],
    ["filldown", "Notes\t-3", [["fillDown", "Notes", 4, -3]]],
    ["join", "", [["openRail", "join and compare"]]],
    ["compare", "", [["openRail", "join and compare"]]],
    ["stack", "", [["openRail", "join and compare"]]],
    ["tonumber", "Notes", [["openValues", "Notes"]]],
    ["tonumber", "", [["openValues", "Amount"]]],
    [
      "pivot",
      "Region\tStatus\tAmount\tsum",
      [["openPivot", { rowCol: "Region", colCol: "Status", measure: "Amount", agg: "sum" }]],
    ],
    ["pivot", "Region\t\t\t", [["openPivot", { rowCol: "Region", colCol: null, measure: null, agg: null }]]],
    ["goto", "40", [["focusCell", 12, 1]]],
    ["goto", "row 7", [["focusCell", 6, 1]]],
    ["goto", "1", [["focusCell", 0, 1]]],
    ["goto", "LAST", [["focusCell", 12, 1]]],
    ["goto", "0", []],
    ["goto", "", []],
    ["goto", "row ten", []],
    ["splitfile", "", [["splitByFile", "Amount"]]],
    ["renamecol", "", [["openRename", "Amount"]]],
    ["rejects", "", [["openRail", "skipped lines"]]],
    ["batch", "", [["runFlow", "batch"]]],
    ["scan", "", [["runFlow", "privacyscan"]]],
    ["certificate", "", [["runFlow", "compliance"]]],
    ["session_save", "", [["runFlow", "savesess"]]],
    ["session_open", "", [["runFlow", "opensess"]]],
    ["recipe_save", "", [["runFlow", "saverecipe"]]],
    ["recipe_apply", "", [["runFlow", "applyrecipe"]]],
    ["similar", "", [["openTool", "similar", { col: "Amount" }]]],
    ["groupby", "", [["openTool", "groupby", { col: "Amount" }]]],
    ["unpivot", "", [["openTool", "unpivot", { col: "Amount" }]]],
    ["matchfile", "", [["openTool", "matchfile", { col: "Amount" }]]],
    ["", "", []],
    ["sort", "Amount", []],
    ["toString", "", []],
  ])("%s %j", (kind, value, expected) => {
    expect(run({ kind, value })).toEqual(expected);
  });

  it("goes to the first column, the first row, or nowhere when the sheet has no cursor", () => {
    const none = { cursor: null };
    expect(run({ kind: "goto", value: "3" }, none)).toEqual([["focusCell", 2, 0]]);
    expect(run({ kind: "filldown", value: "Region\t5" }, none)).toEqual([["fillDown", "Region", 0, 5]]);
    expect(run({ kind: "dateformat", value: "\t" }, none)).toEqual([["openDates", null, "%Y-%m-%d"]]);
    for (const kind of ["filldown", "format", "split", "tonumber", "renamecol", "splitfile", "highlight"]) {
      expect(run({ kind, value: "\t\t\tgreen\tcell" }, none), kind).toEqual([]);
    }
    expect(run({ kind: "goto", value: "last" }, { viewRows: 0 })).toEqual([]);
    expect(run({ kind: "goto", value: "5" }, { viewRows: 0 })).toEqual([]);
  });

  it("leaves the quality bars alone when they are on", () => {
    expect(run({ kind: "quality", value: "" }, { qualityOn: true })).toEqual([]);
  });

  // The replies the rules settled for worded requests; the cursor is on row 5 of Amount in a view of 13 rows.
  it.each<[string, Call[]]>([
    ["action-goto", [["focusCell", 4, 1]]],
    ["action-goto-last", [["focusCell", 12, 1]]],
    ["action-filldown", [["fillDown", "Region", 4, null]]],
    ["action-filldown-start", [["fillDown", "Amount", 4, 100]]],
    ["action-highlight", [["recordOp", { type: "highlight", col: "Amount", kind: "gt", value: "50", tone: "green", row: true }]]],
    ["action-highlight-off", [["recordOp", { type: "unhighlight", col: "Amount" }]]],
    ["action-totals", [["setTotals", { cols: ["Amount"], agg: "avg" }]]],
    ["action-format", [["formatNumbers", "Amount", "usd"]]],
    ["action-freeze", [["freeze", 3]]],
    ["action-unfreeze", [["freeze", 0]]],
    ["action-delrows", [["deleteRows"]]],
    ["action-split", [["openTool", "split", { col: "Notes", sep: ", " }]]],
    ["action-dateformat", [["openDates", "Status", "%Y-%m-%d"]]],
    ["action-export", [["exportView", "parquet"]]],
    ["action-pivot", [["openPivot", { rowCol: "Status", colCol: null, measure: null, agg: null }]]],
    ["action-splitfile", [["splitByFile", "Region"]]],
    ["action-xsearch", [["openSearch", "North"]]],
    ["action-rename", [["openRename", "Notes"]]],
    [
      "action-panels",
      [["openRail", "SQL"], ["showTimeline"], ["runFlow", "notes"], ["setQuality", true], ["openTool", "dedupe", { col: "Amount", near: true }]],
    ],
    ["ui-more", [["openFind", "North"], ["focusCell", 2, 1]]],
  ])("the stored reply %s", (name, expected) => {
    const r = reply(name);
    const { root, calls } = fakeRoot();
    for (const ui of [...(r.ui ? [r.ui] : []), ...(r.more ?? [])]) carryOut(ui, root);
    expect(calls).toEqual(expected);
  });

  it("opens the chart panel on the answer's column with its chart", () => {
    const chart = reply("chart").chart!;
    const { root, calls } = fakeRoot();
    showChart(chart, root);
    expect(calls).toEqual([["openSummary", "Region", { agg: "sum", measure: "Amount", kind: "auto", split: null }]]);
    calls.length = 0;
    showChart({ ...chart, col: "" }, root);
    expect(calls).toEqual([]);
  });
});

describe("the root the assistant acts through", () => {
  let sent: Array<[string, Record<string, unknown>]>;
  let settings: Record<string, unknown>;
  let confirms: Array<{ title: string; actions: Array<{ label: string; run: () => void }> }>;
  beforeEach(() => {
    sent = [];
    confirms = [];
    settings = { confirm_before_deleting: true };
    Object.defineProperty(window, "__zarnu", {
      configurable: true,
      value: {
        invoke(name: string, args: Record<string, unknown>) {
          if (name === "settings_get") return Promise.resolve(settings);
          sent.push([name, args]);
          return Promise.resolve(null);
        },
      },
    });
  });
  // Lets the actions' replies run until the probe holds; the limit only bounds a hang.
  const until = async (probe: () => boolean, what: string) => {
    for (const end = Date.now() + 30_000; !probe(); ) {
      if (Date.now() > end) throw new Error(`waited for ${what}`);
      await new Promise((r) => setTimeout(r, 10));
    }
  };

  const status = (viewRows: number) =>
    ({ headers: HEADERS, view_rows: viewRows, view_state: "ready", query_mode: true, filters: [], tabs: [] }) as unknown as Status;
  function host(viewRows = 13): AssistantRootHost {
    const services = {
      refresh: async () => undefined,
      showError: () => undefined,
      showAdvice: () => undefined,
      flash: () => undefined,
      confirm: (c: (typeof confirms)[number]) => confirms.push(c),
      layout: new Layout(undefined),
    } as unknown as RootServices;
    const s = status(viewRows);
    const sheet = sheetActions({
      root: services, status: s, fileKey: "/d/a.csv", frozen: 0, setFrozen: () => {}, totalsShown: false,
      setTotals: () => {},
    });
    return {
      status: s, cursor: { row: 2, col: 0 }, sheet, menuFlows: {}, menuOpeners: { current: null },
      openDates: () => {}, openRename: () => {}, recordOp: async () => undefined, qualityOn: false,
      setQuality: () => {}, showAdvice: () => {},
      focusCell: (row: number, col: number) => sent.push(["focus", { row, col }]),
    } as unknown as AssistantRootHost;
  }

  it("asks before deleting the selected rows while the setting is on, like the menus", async () => {
    noteSelection({ cursor: { row: 2, col: 0 }, rect: { r0: 2, r1: 4, c0: 0, c1: 0 } } as SelectionReport);
    const h = host();
    carryOut({ kind: "delrows", value: "" }, assistantRoot(() => h));
    await until(() => confirms.length > 0, "the question before deleting");
    expect(sent).toEqual([]);
    expect(confirms.map((c) => c.title)).toEqual(["Delete 3 rows?"]);
    confirms[0]!.actions.find((a) => a.label === "Delete")!.run();
    await until(() => sent.length > 0, "the delete");
    expect(sent).toEqual([["delete_rows_at", { start: 2, count: 3 }]]);
    noteSelection(null);
  });

  it("acts on the sheet shown when the answer arrives, not when the root was made", () => {
    let h = host(13);
    const root = assistantRoot(() => h);
    h = host(500);
    carryOut({ kind: "goto", value: "last" }, root);
    expect(sent).toEqual([["focus", { row: 499, col: 0 }]]);
  });
});
