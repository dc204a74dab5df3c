import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMANDS, NOT_YET, api, available, callCommand } from "../../src/commands/call";
import { COMMAND_NAMES } from "../../src/commands/table.gen";
import { SOMETHING_WENT_WRONG, friendlyError, tidySentence } from "../../src/commands/errors";
import type { Shell } from "../../src/shell";

// The command table as the interface's reference gives it: name, then keys in parameter order, "=" a default.
const EXPECTED = `status
fetch_rows start count
apply_op op
jump id
cancel what
rest
wake
paste_at start col block
paint_at start count cols tone
fill_down col from copy start=null
find_cell needle col from backward caseSensitive
switch_tab index
move_tab from to
close_tab index
workbook_sheets path
open_sheet path sheet
open_file path
open_sample
new_file path headers
rejects offset limit
repair_plan lines
recover_lines lines keepExtra
recover_edited line values
work_files_info
wipe_work_files
peek_workspace
restore_workspace
save_workspace widths
apply_recipe_tabs recipe keep tabs
tab_recipe tab
get_recipe nodeId limit
apply_recipe recipe limit keep
save_recipe dest name limit nodeId keep
load_recipe path
save_session dest widths
load_session path
rename_node id name
delete_node id
insert_row at below
delete_rows_at start count
remove_filter idx
remove_sort
column_values col limit
search_files needle fuzzy caseSensitive
preview_change op
save_notes dest text
load_notes path
settings_get
settings_set settings
pick_open options
pick_save options
app_version
first_launch
check_update
install_update
install_progress
store_managed
export_view dest confirmed
export_leaks
export_csv_chunked chunkSize dest confirmed
export_split_by col dir ext confirmed
export_sample dest rows confirmed
export_sql sql dest includePersonal=false
export_audit dest
export_privacy_report dest
save_in_place
scan_pii
apply_bates prefix start digits suffix colName
apply_wordlist_redact col words replacement wholeWord caseSensitive
get_compliance_certificate exportedPath
export_compliance_certificate destHtml destJson destPdf exportedPath attestName attestRole
pivot rowCol colCol measure=null agg unpick=[]
pivot_suggest
summarize col measure=null agg
export_pivot dest rowCol colCol measure=null agg includePersonal=false
column_quality cols
column_totals col
totals_row cols agg
date_plan col reading=null pattern
number_plan col force=false
bad_values col force=false
similar_values col
preview_dedupe cols
near_duplicates cols closely
pick_chart col=null measure=null split
save_chart dest svg png=null
preview_split col sep
match_preview other leftKey rightKey left
match_apply other leftKey rightKey left firstRows
reshape_preview shape
reshape_apply shape firstRows
join_targets
join_check other leftKey rightKey kind left
join_apply other leftKey rightKey kind left firstRows
lookup_expr table key take
signed_amount_expr debit credit
batch_stack folder dest withSource=true includePersonal=false
batch_schema folder recipe outFolder=null ext="csv"
batch_run folder outFolder recipe rules ext="csv" skipFlagged=false includePersonal=false
ask question priorChart=null priorQuestion=null atCol=null
apply_plan plan
warm_assistant
clear_ask
hardware_info
run_sql sql
sql_from_text question`;

let calls: Array<[string, Record<string, unknown>]>;
let answer: (name: string, args: Record<string, unknown>) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = async () => null;
  const shell: Shell = {
    invoke(name, args) {
      calls.push([name, args]);
      return answer(name, args);
    },
  };
  vi.stubGlobal("window", { __zarnu: shell });
});
// Every command is built now, so a test marks one as not there yet and puts the mark back afterwards.
const restore: Array<() => void> = [];
function withhold(name: string) {
  const row = COMMANDS.find((c) => c.name === name) as { notYet?: boolean | undefined };
  const was = row.notYet;
  row.notYet = true;
  restore.push(() => (row.notYet = was));
}
afterEach(() => {
  vi.unstubAllGlobals();
  while (restore.length) restore.pop()!();
});

describe("the command table", () => {
  it("holds every command with its keys in parameter order and its defaults", () => {
    const written = COMMANDS.map((c) =>
      [c.name, ...c.keys.map((k) => ("default" in k ? `${k.key}=${JSON.stringify(k.default)}` : k.key))].join(" "),
    );
    expect(written).toEqual(EXPECTED.split("\n"));
  });

  it("is the typed module's list of names, in the same order", () => {
    expect(COMMAND_NAMES).toEqual(COMMANDS.map((c) => c.name));
  });

  it("calls by name with that command's own argument keys, refusing a marked one before the back end", async () => {
    await callCommand("find_cell", { needle: "a\uD83D", from: 0, backward: false, caseSensitive: true });
    expect(calls).toEqual([["find_cell", { needle: "a\uFFFD", from: 0, backward: false, caseSensitive: true }]]);
    withhold("apply_plan");
    await expect(callCommand("apply_plan", { plan: [] })).rejects.toBe(NOT_YET);
    expect(calls).toHaveLength(1);
    // Checked by the type checker, never run: a key the command does not take, and one it needs left out.
    const wrong = () => {
      // @ts-expect-error jump takes an id
      void callCommand("jump", { idx: 3 });
      // @ts-expect-error fetch_rows needs a count
      void callCommand("fetch_rows", { start: 0 });
    };
    expect(typeof wrong).toBe("function");
  });

  it("maps positional parameters onto keys, filling defaults left out", async () => {
    const ready = COMMANDS.filter((c) => !c.notYet).map((c) => c.name);
    expect(ready).toEqual(expect.arrayContaining(["fetch_rows", "insert_row", "pick_open"]));
    await api.fetch_rows!(0, 256);
    await api.insert_row!(5);
    await api.status!();
    expect(calls).toEqual([
      ["fetch_rows", { start: 0, count: 256 }],
      ["insert_row", { at: 5 }],
      ["status", {}],
    ]);
  });

  it("refuses a marked command without calling the back end, and fills its defaults once built", async () => {
    withhold("apply_plan");
    expect(available("apply_plan")).toBe(false);
    expect(available("status")).toBe(true);
    expect(available("nope")).toBe(false);
    await expect(api.apply_plan!([])).rejects.toBe(NOT_YET);
    expect(calls).toEqual([]);
    // A built row: the defaults are fresh values each call.
    const row = COMMANDS.find((c) => c.name === "pivot")!;
    const { argsOf } = await import("../../src/commands/call");
    const a = argsOf(row, ["a", "b", "c", "sum"]);
    expect(a).toEqual({ rowCol: "a", colCol: "b", measure: "c", agg: "sum", unpick: [] });
    (a.unpick as string[]).push("x");
    expect(argsOf(row, ["a"]).unpick).toEqual([]);
  });

  it("rewrites rejections into one sentence, but leaves the pickers' own", async () => {
    answer = async (name) => {
      throw name === "pick_open" ? { code: 7 } : "Binder Error: column x not found\nLINE 1: select x";
    };
    await expect(callCommand("status")).rejects.toBe(
      "The query refers to something this file does not have. Column x not found.",
    );
    await expect(api.jump!(3)).rejects.toBe("The query refers to something this file does not have. Column x not found.");
    await expect(api.pick_open!({ multiple: true })).rejects.toEqual({ code: 7 });
  });
});

describe("friendlyError", () => {
  it.each([
    ["Error: Parser Error: syntax error at or near \"selec\"", 'The query could not be read. Syntax error at or near "selec".'],
    ["Conversion Error: Could not convert string 'abc' to INT32", "A value could not be converted. Could not convert string 'abc' to INT32."],
    ["Invalid Input Error: bad date", "A value could not be converted. Bad date."],
    ["IO Error: no such file", "The file could not be reached. No such file."],
    ["INTERNAL Error: something broke", "Something broke."],
    ["Uncaught Exception: Error: cannot open: file is locked", "Cannot open. File is locked."],
    ["could not read the file\n  at line 3\nhint: try again", "Could not read the file."],
    ["cancelled", "Cancelled."],
    ["Is this right?", "Is this right?"],
    ["stop now!!! ", "Stop now."],
    ["", SOMETHING_WENT_WRONG],
    ["Error:  ", SOMETHING_WENT_WRONG],
    ["pick one: csv, tsv or json", "Pick one: csv, tsv or json."],
    ["cannot sort: Amount is not a column", "Cannot sort: Amount is not a column."],
    ["the file is gone: it was moved", "The file is gone. It was moved."],
    ["time 10:30 was taken", "Time 10:30 was taken."],
  ])("%j", (input, expected) => {
    expect(friendlyError(input)).toBe(expected);
  });

  it("takes the message of error objects and the text of anything else", () => {
    expect(friendlyError(new Error("disk full"))).toBe("Disk full.");
    expect(friendlyError({ message: "bad thing" })).toBe("Bad thing.");
    expect(friendlyError({ message: 42 })).toBe("42.");
    expect(friendlyError(null)).toBe("Null.");
    expect(friendlyError(undefined)).toBe("Undefined.");
  });
});

describe("tidySentence", () => {
  it.each([
    ["  hello world  ", "Hello world."],
    ["yes, that one", "Yes, that one."],
    ["iPhone sync failed", "iPhone sync failed."],
    ['"quoted" start', '"quoted" start.'],
    ["3 rows gone", "3 rows gone."],
    ["it is done.", "It is done."],
    ["what now?", "What now?"],
    // A first word with punctuation other than one comma keeps its case.
    ["why?", "why?"],
    ["wow! ! ", "Wow."],
    ["   ", ""],
  ])("%j", (input, expected) => {
    expect(tidySentence(input)).toBe(expected);
  });
});

describe("wellFormed", () => {
  it("replaces lone surrogate halves in every text of the arguments, keeping whole pairs", async () => {
    const { wellFormed } = await import("../../src/commands/call");
    const half = "😀".slice(0, 1);
    expect(wellFormed({ a: `x${half}`, b: ["😀", `${"😀".slice(1)}y`], n: 3, z: null })).toEqual({
      a: "x\uFFFD",
      b: ["😀", "\uFFFDy"],
      n: 3,
      z: null,
    });
    await api.apply_op!({ type: "filter", col: "name", kind: "contains", value: half });
    expect(calls[0]![1]).toEqual({ op: { type: "filter", col: "name", kind: "contains", value: "\uFFFD" } });
  });
});
