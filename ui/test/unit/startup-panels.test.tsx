// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMANDS, NOT_YET } from "../../src/commands/call";
import { DatePanel } from "../../src/dates/DatePanel";
import { RejectsPanel } from "../../src/rejects/RejectsPanel";
import { SettingsDialog, STORE_NOTE } from "../../src/settings/SettingsDialog";
import { SqlConsole } from "../../src/sql/SqlConsole";
import { FIRST_STEPS_DONE_KEY, FIRST_STEPS_HIDDEN_KEY } from "../../src/startup/catalogue";
import { FirstSteps } from "../../src/startup/FirstSteps";
import { RestoringCard } from "../../src/startup/RestoringCard";
import { Tour } from "../../src/startup/Tour";
import { useAutosave, useIdleRest, useWarmUp } from "../../src/startup/hooks";
import type { Status } from "../../src/commands/status";
import { host, remount, root } from "./page";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let restore: Array<() => void> = [];

// Lets a test reach a command whose body the back end does not have yet, or (withheld) act as if it lacked one.
function serve(name: string, withheld = false) {
  const row = COMMANDS.find((c) => c.name === name) as { notYet?: boolean | undefined };
  const was = row.notYet;
  row.notYet = withheld;
  restore.push(() => (row.notYet = was));
}

beforeEach(() => {
  vi.useFakeTimers();
  handlers = {};
  sent = [];
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        const h = handlers[name];
        if (!h) return Promise.resolve(null);
        try {
          return Promise.resolve(h(args));
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
  });
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  restore.forEach((r) => r());
  restore = [];
});

async function show(node: React.ReactNode) {
  await act(async () => root.render(node));
  await settle();
}
async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = <T extends HTMLElement = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => all(sel).find((e) => e.textContent?.trim() === text);
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
async function click(el: Element | undefined | null) {
  expect(el).toBeTruthy();
  await act(async () => (el as HTMLElement).click());
  await settle();
}
async function key(target: EventTarget, k: string) {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
  await settle();
}
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
}
async function choose(select: HTMLSelectElement, value: string) {
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

const SETTINGS = {
  warn_before_export: true, hold_back_flagged: true, date_format: "%d/%m/%Y", date_reading: "mdy",
  confirm_before_deleting: true, reopen_last_files: true, toolbar_hidden: [] as string[], encrypt_working_copies: false,
};

describe("SettingsDialog", () => {
  beforeEach(() => {
    handlers.settings_get = () => structuredClone(SETTINGS);
    handlers.app_version = () => "2.0.1";
    handlers.store_managed = () => false;
    handlers.install_progress = () => ({ running: false, installing: false, done: 0, total: 0 });
  });
  const row = (title: string) => byText(".set-row-title", title)!.closest("label")!.querySelector("input")!;

  it("saves the whole record at once and puts the previous state back when the save fails", async () => {
    await show(<SettingsDialog onClose={() => undefined} />);
    await click(row("Reopen last files at startup"));
    expect(calls("settings_set")).toEqual([{ settings: { ...SETTINGS, reopen_last_files: false } }]);
    expect(row("Reopen last files at startup").checked).toBe(false);
    handlers.settings_set = () => {
      throw "settings could not be saved: disk full";
    };
    await click(row("Confirm before deleting rows"));
    expect(row("Confirm before deleting rows").checked).toBe(true);
    expect(q(".notice.bad")?.textContent).toContain("Settings could not be saved");
  });

  it("hides a toolbar button by its id and locks Open and Search", async () => {
    await show(<SettingsDialog tab="toolbar" onClose={() => undefined} />);
    expect(row("Open").disabled).toBe(true);
    expect(row("Search").disabled).toBe(true);
    expect(row("Open").checked).toBe(true);
    await click(row("Timeline"));
    expect(calls("settings_set").at(-1)).toEqual({ settings: { ...SETTINGS, toolbar_hidden: ["timeline"] } });
    expect(row("Timeline").checked).toBe(false);
  });

  it("shows the version and the store's note, or resumes a running download's polling", async () => {
    handlers.store_managed = () => true;
    await show(<SettingsDialog tab="updates" onClose={() => undefined} />);
    expect(q(".set-head")?.textContent).toBe("Zarnu 2.0.1");
    expect(document.body.textContent).toContain(STORE_NOTE);
    remount();

    handlers.store_managed = () => false;
    let done = 30_000_000;
    handlers.install_progress = () => ({ running: done < 120_000_000, installing: false, done, total: 120_000_000 });
    await show(<SettingsDialog tab="updates" onClose={() => undefined} />);
    expect(document.body.textContent).toContain("Downloading 25%, 30 MB of 120 MB.");
    const before = calls("install_progress").length;
    await settle(400);
    expect(calls("install_progress").length).toBe(before + 1);
    done = 120_000_000;
    await settle(400);
    await settle(2000);
    expect(calls("install_progress").length).toBe(before + 2);
    expect(byText("button", "Check For Updates")).toBeTruthy();
  });
});

describe("Tour", () => {
  beforeEach(() => {
    host.innerHTML = "";
    const page = document.createElement("div");
    page.id = "page";
    page.innerHTML = `<div class="toolbar"><button class="tb">Filter</button></div><div class="grid"></div>`;
    document.body.append(page);
  });
  afterEach(() => document.getElementById("page")?.remove());

  it("walks with the keys over the steps whose parts are on the page", async () => {
    const close = vi.fn();
    await show(<Tour onClose={close} onTry={() => undefined} fileHasRows onLoadSample={() => Promise.resolve()} />);
    expect(q(".tour")?.getAttribute("aria-label")).toBe("Tour of Zarnu");
    expect(q(".tour-title")?.textContent).toBe("Welcome to Zarnu");
    expect(q(".tour-count")?.textContent).toBe("1 of 4");
    expect(q(".tour-dim")).toBeTruthy();
    await key(window, "ArrowLeft");
    expect(q(".tour-count")?.textContent).toBe("1 of 4");
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    expect(q(".tour-count")?.textContent).toBe("Toolbar · 4 of 4");
    expect(q(".tour-hole")).toBeTruthy();
    // A part added while it runs does not change the steps.
    document.querySelector(".toolbar")!.insertAdjacentHTML("beforeend", '<button class="tb">Redact</button>');
    await key(window, "ArrowLeft");
    expect(q(".tour-title")?.textContent).toBe("The toolbar");
    expect(q(".tour-count")?.textContent).toBe("3 of 4");
    await key(window, "Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("offers the sample on an empty file, and a try button ends the tour before it runs", async () => {
    const order: string[] = [];
    document.querySelector(".toolbar")!.insertAdjacentHTML("beforeend", '<button class="tb">Chart</button>');
    await show(
      <Tour
        onClose={() => order.push("close")}
        onTry={(a) => order.push(a)}
        fileHasRows={false}
        onLoadSample={() => Promise.resolve()}
      />,
    );
    expect(byText("button", "Load a sample file to follow along")).toBeTruthy();
    for (let i = 0; i < 4; i++) await click(byText("button", "Next"));
    expect(q(".tour-title")?.textContent).toBe("Chart");
    expect(byText("button", "Finish")).toBeTruthy();
    await click(byText("button", "Open Chart"));
    expect(order).toEqual(["close", "chart"]);
  });
});

describe("RestoringCard", () => {
  it("names what comes back and shows three different tips with their keys", async () => {
    await show(<RestoringCard names={["staff.csv"]} />);
    expect(q(".empty-title")?.textContent).toBe("Picking up where you left off");
    expect(q(".empty-lead")?.textContent).toMatch(/^Bringing back staff\.csv\. /);
    expect(new Set(all(".tile-title").map((t) => t.textContent)).size).toBe(3);
    await show(<RestoringCard key="again" names={["a", "b"]} tips={[{ title: "Undo anything", key: "Z", body: "b" }]} />);
    expect(q(".empty-lead")?.textContent).toMatch(/^Bringing back 2 files\. /);
    expect(q(".tile-keys")?.textContent).toMatch(/^(Ctrl\+|⌘)Z$/);
  });
});

describe("FirstSteps", () => {
  it("records what was tried, counts it, and stays hidden once ×", async () => {
    const ran: string[] = [];
    await show(<FirstSteps ready onRun={(id) => ran.push(id)} />);
    expect(q(".first-steps-note")?.textContent).toBe("4 things worth trying");
    await click(byText(".first-step", "See what is in a column"));
    expect(ran).toEqual(["chart"]);
    expect(q(".first-steps-note")?.textContent).toBe("1 of 4 tried");
    expect(JSON.parse(localStorage.getItem(FIRST_STEPS_DONE_KEY)!)).toEqual(["chart"]);
    await click(q("[title='Hide these']"));
    expect(q(".first-steps")).toBeNull();
    expect(localStorage.getItem(FIRST_STEPS_HIDDEN_KEY)).toBe("1");
    remount();
    await show(<FirstSteps ready onRun={() => undefined} />);
    expect(q(".first-steps")).toBeNull();
  });
});

describe("DatePanel", () => {
  const plan = (over: Record<string, unknown> = {}) => ({ reading: "dmy", filled: 10, unreadable: 0, changes: 4, says: "", ...over });

  it("starts on the settings' format, asks once after the wait and drops a reply for a column left behind", async () => {
    serve("date_plan");
    const replies: Array<(v: unknown) => void> = [];
    handlers.date_plan = () => new Promise((r) => replies.push(r));
    await show(
      <DatePanel headers={["name", "joined", "left"]} cursorColumn="joined" preferredPattern="%d/%m/%Y" onApply={() => undefined} onClose={() => undefined} />,
    );
    expect(q(".db-choice.selected")?.textContent).toContain("10/09/2026");
    expect(calls("date_plan")).toEqual([]);
    await settle(200);
    expect(calls("date_plan")).toEqual([{ col: "joined", reading: null, pattern: "%d/%m/%Y" }]);
    await choose(q<HTMLSelectElement>("[aria-label='Column to format dates']")!, "left");
    await act(async () => replies[0]!(plan({ changes: 999 })));
    expect(document.body.textContent).not.toContain("999");
    await settle(200);
    await act(async () => replies[1]!(plan({ changes: 3 })));
    expect(q(".dp-count")?.textContent).toBe("Will change 3 cells.");
  });

  it("on an ambiguous column starts on the settings' reading, shown as chosen", async () => {
    serve("date_plan");
    const applied = vi.fn();
    handlers.date_plan = (a) => plan({ must_choose: true, reading: a.reading ?? null });
    await show(<DatePanel headers={["d"]} preferredReading="mdy" onApply={applied} onClose={() => undefined} />);
    await settle(200);
    await settle(200);
    expect(calls("date_plan").at(-1)).toEqual({ col: "d", reading: "mdy", pattern: "%Y-%m-%d" });
    expect(q<HTMLSelectElement>(".db-reading select")!.value).toBe("mdy");
    await choose(q<HTMLSelectElement>(".db-reading select")!, "dmy");
    await settle(200);
    expect(calls("date_plan").at(-1)).toMatchObject({ reading: "dmy" });
    await click(byText("button", "Change the format"));
    expect(applied).toHaveBeenCalledWith({ type: "date_format", col: "d", to: "%Y-%m-%d", reading: "dmy" });
  });

  it("says the plan is not available yet while the back end lacks it", async () => {
    serve("date_plan", true);
    await show(<DatePanel headers={["d"]} onApply={() => undefined} onClose={() => undefined} />);
    await settle(200);
    expect(q(".notice.bad")?.textContent).toContain(NOT_YET);
    expect(byText("button", "Change the format")?.hasAttribute("disabled")).toBe(true);
  });
});

describe("RejectsPanel", () => {
  const rows = [
    { line: 3, column: "", kind: "", text: "4,5", why: "This line has fewer values than there are columns." },
    { line: 5, column: "", kind: "", text: '"x,y,3', why: "A quotation mark on this line is never closed." },
  ];
  beforeEach(() => {
    handlers.rejects = () => ({ total: 2, file: "bad.csv", rows });
    handlers.repair_plan = () => ({ extra_columns: 0 });
  });

  it("adds a corrected line with its values and an unchanged one as it is", async () => {
    const added = vi.fn();
    await show(<RejectsPanel headers={["a", "b", "c"]} dataVersion={1} onAdded={added} onClose={() => undefined} />);
    expect(q(".rj-headline")?.textContent).toBe("2 lines of bad.csv could not be read into the sheet");
    expect(all(".rj-code").map((b) => b.textContent)).toEqual(["1 missing", "Broken quote"]);
    const quoted = q<HTMLInputElement>("[aria-label='Line 5']")!;
    await type(quoted, '"x,y",3');
    expect(quoted.classList.contains("rj-input-changed")).toBe(true);
    await key(quoted, "Enter");
    expect(calls("recover_edited")).toEqual([{ line: 5, values: ["x,y", "3"] }]);
    await key(q("[aria-label='Line 3']")!, "Enter");
    expect(calls("recover_lines")).toEqual([{ lines: [3], keepExtra: false }]);
    expect(added).toHaveBeenCalledTimes(2);
    expect(all("tr.rj-done")).toHaveLength(2);
    expect(q<HTMLInputElement>("[aria-label='Tick every line shown']")!.checked).toBe(false);
    expect(byText(".fx-option-name", "Add with blanks")!.closest("button")!.disabled).toBe(true);
  });

  it("previews a bulk add and adds the lines once confirmed", async () => {
    await show(<RejectsPanel headers={["a", "b", "c"]} dataVersion={1} onAdded={() => undefined} onClose={() => undefined} />);
    expect(q(".fx-section-head")?.textContent).toContain("Add all 2 lines back");
    await click(byText(".fx-option-name", "Add with blanks")!.closest("button"));
    expect(q(".modal-title")?.textContent).toBe("Add 2 lines back");
    await click(byText("button", "Add rows"));
    expect(calls("recover_lines")).toEqual([{ lines: [3, 5], keepExtra: false }]);
    expect(all(".rj-added")).toHaveLength(2);
  });

  it("says when every line was read, and shows a failure", async () => {
    handlers.rejects = () => ({ total: 0, file: "ok.csv", rows: [] });
    await show(<RejectsPanel headers={["a"]} dataVersion={1} onAdded={() => undefined} onClose={() => undefined} />);
    expect(document.body.textContent).toContain("Every line of this file was read into the sheet.");
    handlers.rejects = () => {
      throw "Open a file first.";
    };
    await show(<RejectsPanel headers={["a"]} dataVersion={2} onAdded={() => undefined} onClose={() => undefined} />);
    expect(q(".notice.bad")?.textContent).toContain("Open a file first.");
  });
});

describe("SqlConsole", () => {
  it("starts on the first suggestion, lists them, and Run says it is not available yet", async () => {
    serve("run_sql", true);
    await show(<SqlConsole headers={["department", "salary", "hire_date"]} onClose={() => undefined} />);
    expect(q<HTMLTextAreaElement>("[aria-label='SQL to run']")!.value).toBe('SELECT * FROM "view" LIMIT 20');
    await click(byText("button", "Suggestions (6)"));
    expect(all(".sql-suggestion .tile-title").map((t) => t.textContent)[2]).toBe("Average salary by department");
    await click(byText("button", "Run"));
    expect(q(".notice.bad")?.textContent).toContain(NOT_YET);
  });

  it("Stop cancels the query, and the export only while its own export runs", async () => {
    let answer: (v: unknown) => void = () => undefined;
    handlers.run_sql = () => new Promise((r) => (answer = r));
    handlers.cancel = () => true;
    handlers.pick_save = () => "/out/q.csv";
    handlers.export_sql = () => new Promise(() => undefined);
    serve("run_sql");
    serve("export_sql");
    const jobs: Array<string | null> = [];
    await show(<SqlConsole headers={["a"]} filePath="/d/staff.csv" onJob={(j) => jobs.push(j)} onClose={() => undefined} />);
    await click(byText("button", "Run"));
    expect(jobs).toEqual(["Running SQL query"]);
    await click(byText("button", "Stop"));
    expect(calls("cancel")).toEqual([{ what: "sql" }]);
    expect(q(".notice.bad")?.textContent).toContain("Operation cancelled");
    expect(jobs).toEqual(["Running SQL query", null]);

    await click(byText("button", "Run"));
    await act(async () => answer({ cols: ["a"], rows: [["1"]], truncated: false, ms: 3 }));
    await click(q("[title='Export query results to CSV']"));
    expect(calls("pick_save")[0]).toMatchObject({ options: { defaultPath: "/d/staff-query.csv" } });
    expect(calls("export_sql")).toEqual([{ sql: 'SELECT * FROM "view" LIMIT 20', dest: "/out/q.csv", includePersonal: false }]);
    await click(byText("button", "Stop"));
    expect(calls("cancel").slice(1)).toEqual([{ what: "sql" }, { what: "export" }]);
  });
});

describe("the root's timers as hooks", () => {
  function Idle() {
    const rested = useIdleRest();
    return <span id="rested">{String(rested)}</span>;
  }
  const setHidden = (hidden: boolean) => Object.defineProperty(document, "hidden", { value: hidden, configurable: true });
  afterEach(() => {
    setHidden(false);
    vi.restoreAllMocks();
  });

  it("rests after 15 minutes hidden when the memory size is unknown, and wakes when shown again", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    handlers.rest = () => true;
    await show(<Idle />);
    setHidden(true);
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    await settle(15 * 60_000 - 1);
    expect(calls("rest")).toHaveLength(0);
    await settle(1);
    expect(calls("rest")).toHaveLength(1);
    expect(q("#rested")?.textContent).toBe("true");
    setHidden(false);
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    expect(calls("wake")).toHaveLength(1);
    expect(q("#rested")?.textContent).toBe("false");
  });

  it("rests after 5 minutes on a machine the back end measures at 4,096 MB", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    handlers.hardware_info = () => ({ device: "CPU", cores: 4, memory_mb: 4096 });
    handlers.rest = () => true;
    await show(<Idle />);
    await settle(5 * 60_000 - 1);
    expect(calls("rest")).toHaveLength(0);
    await settle(1);
    expect(calls("rest")).toHaveLength(1);
    expect(calls("hardware_info")).toHaveLength(1);
  });

  it("warms the assistant 1.5 s after a file has loaded, once for that file", async () => {
    function Warm({ s }: { s: Partial<Status> }) {
      useWarmUp(s as Status);
      return null;
    }
    handlers.warm_assistant = () => {
      throw new Error("no model");
    };
    await show(<Warm s={{ file: "a.csv", ingest: "running" }} />);
    await show(<Warm s={{ file: "a.csv", ingest: "done" }} />);
    await settle(1499);
    expect(calls("warm_assistant")).toHaveLength(0);
    await settle(1);
    expect(calls("warm_assistant")).toEqual([{}]);
    await show(<Warm s={{ file: "b.csv", ingest: "done" }} />);
    await show(<Warm s={{ file: "a.csv", ingest: "done" }} />);
    await settle(3000);
    expect(calls("warm_assistant")).toHaveLength(1);
  });

  it("saves the workspace once, a second after a burst of renames", async () => {
    serve("save_workspace");
    const status = (names: string[]) =>
      ({ file: "a.csv", current: 1, ingest: "done", tabs: [], nodes: names.map((name, id) => ({ id, parent: null, label: "", kind: "rename", name })) }) as unknown as Status;
    function Saver({ s }: { s: Status }) {
      useAutosave(s, [["x", 80]]);
      return null;
    }
    await show(<Saver s={status(["a"])} />);
    await show(<Saver s={status(["b"])} />);
    await settle(500);
    await show(<Saver s={status(["c"])} />);
    await settle(999);
    expect(calls("save_workspace")).toHaveLength(0);
    await settle(1);
    expect(calls("save_workspace")).toEqual([{ widths: [["x", 80]] }]);
    await show(<Saver s={status(["c"])} />);
    await settle(3000);
    expect(calls("save_workspace")).toHaveLength(1);
  });
});
