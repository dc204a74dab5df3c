// @vitest-environment happy-dom
// The ask box in the page, with the back end answered by hand: what each turn sends and shows, stopping and late
// replies, the history keys and saving an answer. The cards stand in as markers, so the box's side of them shows.
import { act, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AskBox, type AskBoxProps } from "../../src/ask/AskBox";
import { HELP_ANSWER, NO_SUCH_COMMAND, REVIEW_CARD, type Turn } from "../../src/ask/conversation";
import type { AskReply, ChartAsk, UiAct } from "../../src/ask/types";
import chartReply from "./ask-replies/chart.json";
import moreReply from "./ask-replies/ui-more.json";
import sentenceReply from "./ask-replies/sentence.json";
import tableReply from "./ask-replies/table.json";
import tidyReply from "./ask-replies/tidy.json";
import { root, until } from "./page";

vi.mock("../../src/ask/AskPreviewCard", () => ({
  AskPreviewCard: (p: { kind: string; value: string; question: string; onDone(m: string): void }) => (
    <div className="card-stub" data-kind={p.kind} data-value={p.value} data-question={p.question}>
      <button type="button" onClick={() => p.onDone(`card ${p.kind} done`)}>finish card</button>
    </div>
  ),
}));
vi.mock("../../src/ask/TidyChecklist", () => ({
  TidyChecklist: (p: { value: string; onDone(m: string): void }) => (
    <div className="tidy-stub" data-value={p.value}>
      <button type="button" onClick={() => p.onDone("Left the file as it was.")}>finish tidy</button>
    </div>
  ),
}));

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let sent: Array<[string, Record<string, unknown>]>;
let seen: { charts: ChartAsk[]; actions: UiAct[]; applied: number; stops: number; help: number };

beforeEach(() => {
  handlers = { warm_assistant: () => true, hardware_info: () => ({ device: "Test CPU", cores: 4, memory_mb: 8192 }) };
  sent = [];
  seen = { charts: [], actions: [], applied: 0, stops: 0, help: 0 };
  Object.defineProperty(window, "__zarnu", {
    configurable: true,
    value: {
      invoke(name: string, args: Record<string, unknown>) {
        sent.push([name, args]);
        try {
          return Promise.resolve(handlers[name] ? handlers[name](args) : null);
        } catch (e) {
          return Promise.reject(e);
        }
      },
    },
  });
});

function held<T>() {
  let answer!: (v: T) => void;
  let fail!: (e: unknown) => void;
  const promise = new Promise<T>((ok, no) => ((answer = ok), (fail = no)));
  return { promise, answer, fail };
}

const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const calls = (name: string) => sent.filter(([n]) => n === name).map(([, a]) => a);
const button = (text: string) => all("button").find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const answers = () => all(".ask-turn").map((t) => t.querySelector(".ask-a")?.textContent ?? "(pending)");
const input = () => q<HTMLInputElement>(".ask-input")!;

// The root's side: an open box over one conversation it keeps, with a tab switch and the other props to hand.
let switchTab: (index: number) => void;
function Host(extra: Partial<AskBoxProps>) {
  const [open, setOpen] = useState(true);
  const [turns, setTurns] = useState<Turn[]>([]);
  const [activeIndex, setActive] = useState(0);
  switchTab = setActive;
  return (
    <AskBox
      enabled
      open={open}
      setOpen={setOpen}
      turns={turns}
      setTurns={setTurns}
      fileName="/d/sales.csv"
      headers={["Region", "Amount"]}
      currentCol="Amount"
      activeIndex={activeIndex}
      onChart={(c) => seen.charts.push(c)}
      onInterfaceAction={(a) => seen.actions.push(a)}
      onApplied={() => seen.applied++}
      onStop={() => seen.stops++}
      onHelp={() => seen.help++}
      {...extra}
    />
  );
}

async function show(extra: Partial<AskBoxProps> = {}) {
  await act(async () => root.render(<Host {...extra} />));
  await until(() => !!input() && !input().disabled, "the warmed box");
}
async function type(text: string) {
  const el = input();
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function key(k: string, mods: KeyboardEventInit = {}) {
  await act(async () => void input().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods })));
}
async function submit(text: string) {
  await type(text);
  await act(async () => q<HTMLFormElement>(".ask-form")!.requestSubmit());
}
async function click(el: HTMLElement | undefined | null) {
  if (!el) throw new Error("nothing to click");
  await act(async () => el.click());
}
const query = (say: string, sql = `SELECT '${say}'`): AskReply => ({ ...(tableReply as AskReply), say, sql });

describe("opening", () => {
  it("warms the assistant with the input disabled, then focuses it and names the device", async () => {
    const warm = held<boolean>();
    handlers.warm_assistant = () => warm.promise;
    await act(async () => root.render(<Host />));
    expect(q(".ask-note")?.textContent).toBe("Starting the assistant…");
    expect(input().disabled).toBe(true);
    expect(q(".tumo")?.classList.contains("tumo-wake")).toBe(true);
    await act(async () => warm.answer(true));
    await until(() => !input().disabled, "warmed");
    expect(document.activeElement).toBe(input());
    expect(q(".ask-empty-title")?.textContent).toBe("What would you like to know?");
    expect(q(".ask-info")?.textContent).toBe(
      "Answers come from an assistant running on this computer, using Test CPU. Nothing about your file leaves it.",
    );
    expect(q(".ask-file")?.textContent).toBe("sales.csv");
    expect(calls("warm_assistant")).toHaveLength(1);
    expect(calls("hardware_info")).toHaveLength(1);
  });

  it("shows a failed warm-up in the error line, and the closed bar only while closed", async () => {
    handlers.warm_assistant = () => {
      throw "the model could not be loaded";
    };
    await act(async () => root.render(<Host />));
    await until(() => !!q(".notice.bad"), "the error line");
    expect(q(".notice.bad .notice-headline")?.textContent).toBe("The model could not be loaded.");
    expect(q(".tumo")?.classList.contains("tumo-error")).toBe(true);
    await click(q(".ask-head .close-x"));
    expect(q(".ask-box")).toBeNull();
    expect(q<HTMLButtonElement>(".ask-hair")?.title).toBe("Ask about this file in plain English");
    await click(q(".ask-hair"));
    await until(() => calls("warm_assistant").length === 2, "a second warm-up");
  });

  it("shows a disabled bar before the file is ready and nothing when open", async () => {
    await act(async () => root.render(<Host enabled={false} open={false} />));
    expect(q<HTMLButtonElement>(".ask-hair")?.disabled).toBe(true);
    expect(q<HTMLButtonElement>(".ask-hair")?.title).toBe("Ready once the file has finished loading");
    await act(async () => root.render(<Host enabled={false} />));
    expect(q(".ask-hair")).toBeNull();
    expect(q(".ask-box")).toBeNull();
    expect(calls("warm_assistant")).toEqual([]);
  });
});

describe("slash commands", () => {
  it("answers /help and unknown commands itself, and /CLEAR clears through clear_ask", async () => {
    await show();
    await type("/");
    expect(all(".ask-commands li").map((l) => l.textContent)).toEqual(["/clear Start a new conversation", "/help What you can ask"]);
    await type("/he");
    await click(all(".ask-commands button")[0]);
    await submit("/Foo");
    expect(answers()).toEqual([HELP_ANSWER, NO_SUCH_COMMAND]);
    expect(all(".ask-a.bad").map((a) => a.textContent)).toEqual([NO_SUCH_COMMAND]);
    await click(button("See everything Tumo can do"));
    expect(seen.help).toBe(1);
    await submit("/CLEAR");
    expect(answers()).toEqual([]);
    expect(calls("clear_ask")).toHaveLength(1);
    expect(calls("ask")).toEqual([]);
  });
});

describe("asking", () => {
  it("sends the prior question of a chain, the prior chart and the cursor column", async () => {
    handlers.ask = (a) => (String(a.question).startsWith("chart") ? chartReply : query(String(a.question)));
    await show();
    await submit("total by region");
    await until(() => answers()[0] === "total by region", "the first answer");
    await submit("and by month");
    await until(() => answers().length === 2 && answers()[1] !== "(pending)", "the second answer");
    await submit("chart it");
    await until(() => seen.charts.length === 1, "the chart");
    await submit("how about  by week");
    await until(() => calls("ask").length === 4 && answers()[3] !== "(pending)", "the fourth answer");
    expect(calls("ask")).toEqual([
      { question: "total by region", priorChart: null, priorQuestion: null, atCol: "Amount" },
      { question: "and by month", priorChart: null, priorQuestion: "total by region", atCol: "Amount" },
      { question: "chart it", priorChart: null, priorQuestion: "total by region", atCol: "Amount" },
      { question: "how about  by week", priorChart: chartReply.chart, priorQuestion: "total by region", atCol: "Amount" },
    ]);
    expect(seen.charts).toEqual([chartReply.chart]);
  });

  it("shows the pending dots, then the answer, a table of 25 rows as text and its query", async () => {
    const reply = held<unknown>();
    handlers.ask = () => reply.promise;
    await show();
    await submit("list <b>them</b>");
    expect(q(".ask-dots")?.getAttribute("aria-label")).toBe("Working on it");
    expect(button("Stop")?.title).toBe("Stop answering and keep what is already here");
    expect(q(".tumo")?.classList.contains("tumo-think")).toBe(true);
    const rows = Array.from({ length: 100 }, (_, i) => [`<i>${i}</i>`, `${i}`]);
    await act(async () => reply.answer({ ...query("Here they are."), table: { cols: ["<b>k</b>", "n"], rows, truncated: false, ms: 1 } }));
    await until(() => answers()[0] === "Here they are.", "the answer");
    expect(q(".ask-q")?.textContent).toBe("list <b>them</b>");
    expect(all(".ask-table th").map((t) => t.textContent)).toEqual(["<b>k</b>", "n"]);
    expect(all(".ask-table tbody tr")).toHaveLength(25);
    expect(q(".ask-table td")?.textContent).toBe("<i>0</i>");
    expect(q(".ask-table b, .ask-table i, .ask-a b")).toBeNull();
    expect(q(".ask-sql summary")?.textContent).toBe("Show the query");
    expect(q(".ask-sql pre")?.textContent).toBe("SELECT 'Here they are.'");
    expect(q(".tumo")?.classList.contains("tumo-happy")).toBe(true);
  });

  it("hands the root the reply's other actions in order, then refreshes for a new step", async () => {
    handlers.ask = (a) => (a.question === "find" ? { ...moreReply, node: null } : sentenceReply);
    await show();
    await submit("find");
    await until(() => seen.actions.length === 2, "the actions");
    expect(seen.actions).toEqual([moreReply.ui, ...moreReply.more]);
    expect(seen.applied).toBe(0);
    await submit("filter");
    await until(() => seen.applied === 1, "the refresh");
    expect(answers()).toEqual([moreReply.say, sentenceReply.say]);
  });

  it("shows a friendly failure as a failed turn, and one holding cancel as Stopped", async () => {
    handlers.ask = (a) => {
      throw a.question === "one" ? "Error: binder error: no column named x" : "ask: cancelled";
    };
    await show();
    await submit("one");
    await until(() => answers().length === 1 && answers()[0] !== "(pending)", "the failure");
    await submit("two");
    await until(() => answers().length === 2 && answers()[1] !== "(pending)", "the second failure");
    expect(answers()).toEqual(["The query refers to something this file does not have. No column named x.", "Stopped"]);
    expect(q(".tumo")?.classList.contains("tumo-stopped")).toBe(true);
  });
});

describe("stopping", () => {
  it.each([
    ["the Stop button", async () => click(button("Stop"))],
    ["Escape", async () => act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })))],
  ])("%s shows Stopped and a late reply changes nothing", async (_, stop) => {
    const late = held<unknown>();
    handlers.ask = (a) => (a.question === "slow one" ? late.promise : query("fast"));
    await show();
    await submit("slow one");
    await stop();
    expect(seen.stops).toBe(1);
    if (!q(".ask-box")) await click(q(".ask-hair"));
    await until(() => !!q(".ask-input"), "the box again");
    expect(answers()).toEqual(["Stopped"]);
    await act(async () => late.answer({ ...chartReply, ui: { kind: "goto", value: "3" }, node: 4 }));
    expect(answers()).toEqual(["Stopped"]);
    expect(seen).toMatchObject({ charts: [], actions: [], applied: 0 });
    // Asking again works, and the stopped request's reply stays dropped.
    await submit("again");
    await until(() => answers()[1] === "fast", "the next answer");
    expect(answers()).toEqual(["Stopped", "fast"]);
  });

  it("drops a late failure that comes back while the next question runs", async () => {
    const late = held<unknown>();
    const next = held<unknown>();
    handlers.ask = (a) => (a.question === "slow one" ? late.promise : next.promise);
    await show();
    await submit("slow one");
    await click(button("Stop"));
    await submit("again");
    await act(async () => late.fail("Something broke"));
    expect(answers()).toEqual(["Stopped", "(pending)"]);
    expect(button("Stop")).toBeTruthy();
    await act(async () => next.answer(query("fine")));
    await until(() => answers()[1] === "fine", "the next answer");
  });
});

describe("cards", () => {
  it("shows the preview card with the review line, and the tidy list with its sentence; each finishes its turn", async () => {
    const split = { ...(sentenceReply as AskReply), node: null, say: "Splitting Code on the space.", ui: { kind: "split", value: "Code\t " } };
    handlers.ask = (a) => (a.question === "tidy up" ? tidyReply : split);
    await show();
    await submit("split Code");
    await until(() => !!q(".card-stub"), "the card");
    expect(answers()).toEqual([REVIEW_CARD]);
    expect(q(".card-stub")?.dataset).toMatchObject({ kind: "split", value: "Code\t ", question: "split Code" });
    expect(q(".tumo")?.classList.contains("tumo-review")).toBe(true);
    expect(seen.actions).toEqual([]);
    await submit("tidy up");
    await until(() => !!q(".tidy-stub"), "the checklist");
    expect(answers()[1]).toBe(tidyReply.say);
    expect(q(".tidy-stub")?.dataset.value).toBe(tidyReply.ui.value);
    await click(button("finish card"));
    await click(button("finish tidy"));
    expect(answers()).toEqual(["card split done", "Left the file as it was."]);
    expect(q(".card-stub, .tidy-stub")).toBeNull();
    expect(q(".tumo")?.classList.contains("tumo-done")).toBe(true);
  });
});

describe("the history keys", () => {
  it("brings back earlier questions with ArrowUp, the draft with ArrowDown, and resets on typing or a tab change", async () => {
    handlers.ask = (a) => query(String(a.question));
    await show();
    for (const text of ["first", "second", "first"]) {
      await submit(text);
      await until(() => !button("Stop") && answers().at(-1) === text, text);
    }
    await type("draft");
    await key("ArrowUp");
    expect(input().value).toBe("first");
    await key("ArrowUp");
    expect(input().value).toBe("second");
    await key("ArrowUp");
    expect(input().value).toBe("second");
    await key("ArrowUp", { shiftKey: true });
    expect(input().value).toBe("second");
    await key("ArrowDown");
    await key("ArrowDown");
    expect(input().value).toBe("draft");
    // Typing starts browsing afresh from the newest, keeping what was typed as the draft.
    await key("ArrowUp");
    await key("ArrowUp");
    await type("new text");
    await key("ArrowUp");
    expect(input().value).toBe("first");
    await key("ArrowDown");
    expect(input().value).toBe("new text");
    await key("ArrowUp");
    await key("ArrowUp");
    await act(async () => switchTab(1));
    await key("ArrowDown");
    expect(input().value).toBe("second");
    await key("ArrowUp");
    expect(input().value).toBe("first");
  });
});

describe("saving an answer", () => {
  it("picks a file by the open file's name in four formats and writes the turn's whole query", async () => {
    handlers.ask = () => query("done", "SELECT * FROM view");
    const written = held<unknown>();
    handlers.pick_save = () => "/out/sales-answer.tsv";
    handlers.export_sql = () => written.promise;
    await show();
    await submit("all rows");
    await until(() => !!button("Export"), "the export button");
    expect(button("Export")?.title).toBe("Save the full answer as a file");
    await click(button("Export"));
    await until(() => !!button("Saving"), "saving");
    expect(calls("pick_save")).toEqual([
      {
        options: {
          defaultPath: "sales-answer.csv",
          filters: [
            { name: "CSV", extensions: ["csv"] },
            { name: "TSV", extensions: ["tsv"] },
            { name: "JSON", extensions: ["json"] },
            { name: "Parquet", extensions: ["parquet"] },
          ],
        },
      },
    ]);
    expect(calls("export_sql")).toEqual([{ sql: "SELECT * FROM view", dest: "/out/sales-answer.tsv", includePersonal: false }]);
    await act(async () => written.answer(null));
    await until(() => !!button("Export"), "saved");
  });

  it("writes nothing when the picker is cancelled and shows a failed write in the error line", async () => {
    handlers.ask = () => query("done");
    handlers.pick_save = () => null;
    await show();
    await submit("all rows");
    await until(() => !!button("Export"), "the export button");
    await click(button("Export"));
    await until(() => calls("pick_save").length === 1, "the picker");
    expect(calls("export_sql")).toEqual([]);
    handlers.pick_save = () => "/out/a.csv";
    handlers.export_sql = () => {
      throw "Error: the disk is full";
    };
    await click(button("Export"));
    await until(() => !!q(".notice.bad"), "the error line");
    expect(q(".notice.bad .notice-headline")?.textContent).toBe("The disk is full.");
  });
});

describe("a grip or the head held", () => {
  const pointer = (type: string, x: number, target: EventTarget = window) =>
    act(async () => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, clientX: x, clientY: 100 })));
  const frame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));

  it("sizes the box by its strut at the next frame, pinned in place, and keeps the size once released, until Make bigger sets it back", async () => {
    await show();
    const box = q(".ask-box")!;
    const strut = q(".ask-strut")!;
    const body = q(".ask-body")!;
    const held = () => [box.style.left, box.style.top, box.style.width, box.style.transform, strut.style.marginLeft];
    await pointer("pointerdown", 100, q(".ask-grip-e")!);
    expect([box.className, q(".ask-dock")!.className, q(".ask-dock")!.dataset.grip]).toEqual([
      "ask-box resizing", "ask-dock open resizing", "e",
    ]);
    await pointer("pointermove", 600);
    await frame();
    // The page here has no layout: the box stands at 0,0 with no size, and its west edge stays put.
    expect(held()).toEqual(["0px", "0px", "", "", "500px"]);
    expect([body.style.width, body.style.height]).toEqual(["0px", "0px"]);
    // A drawing while the grip is held keeps the new size.
    await act(async () => switchTab(1));
    expect(held()).toEqual(["0px", "0px", "", "", "500px"]);
    await pointer("pointerup", 600);
    expect([box.className, q(".ask-dock")!.className, box.style.width, box.style.left]).toEqual(["ask-box", "ask-dock open", "500px", ""]);
    expect([strut.getAttribute("style"), body.getAttribute("style")]).toEqual([null, null]);
    await click(q(".ask-expand"));
    expect([q(".ask-dock")!.className, box.style.width]).toEqual(["ask-dock open big", ""]);
  });

  it("moves the box at the next frame, within the window, and keeps the last place once released", async () => {
    await show();
    const box = q(".ask-box")!;
    await pointer("pointerdown", 100, q(".ask-name")!);
    expect([box.className, q(".ask-dock")!.className]).toEqual(["ask-box dragging", "ask-dock open dragging"]);
    await pointer("pointermove", 400);
    await pointer("pointermove", 600);
    await frame();
    // The page here has no layout: the box sits at 0,0 with no size, so 8 px inside the top edge is y 8.
    expect(box.style.transform).toBe("translate(500px, 8px)");
    await act(async () => switchTab(1));
    expect(box.style.transform).toBe("translate(500px, 8px)");
    // Released before the next frame: the last move still counts.
    await pointer("pointermove", 5000);
    await pointer("pointerup", 5000);
    expect([box.className, box.style.transform]).toEqual(["ask-box", `translate(${window.innerWidth - 8}px, 8px)`]);
    await pointer("pointermove", 100);
    await frame();
    await act(async () => switchTab(0));
    expect(box.style.transform).toBe(`translate(${window.innerWidth - 8}px, 8px)`);
  });

  it.each([
    ["the head", ".ask-name"],
    ["a grip", ".ask-grip-se"],
  ])("opens centred at its own size again after a close while %s is held", async (_, part) => {
    await show();
    await pointer("pointerdown", 100, q(part)!);
    await pointer("pointermove", 400);
    await frame();
    expect(q(".ask-box")!.getAttribute("style")).not.toBe("transform: translate(0px, 0px);");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(q(".ask-box")).toBeNull();
    await pointer("pointermove", 500);
    await pointer("pointerup", 500);
    await click(q(".ask-hair"));
    await until(() => !!input() && !input().disabled, "the box again");
    expect(q(".ask-box")!.getAttribute("style")).toBe("transform: translate(0px, 0px);");
  });
});
