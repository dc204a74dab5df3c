// Menus, shortcuts, the palette, find and replace, search across files, notes and help in the real window,
// with the staff sample and a second file of our own.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startZarnu } from "./harness.mjs";

const KEY = { down: "\uE015", up: "\uE013", right: "\uE014", left: "\uE012", esc: "\uE00C", enter: "\uE007" };
const CTRL = "\uE009";
const SHIFT = "\uE008";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

let app;

// Presses keys through the driver, as a user would: "x" types, [mod..., key] is a chord.
async function press(...steps) {
  const actions = [];
  for (const s of steps) {
    const chord = Array.isArray(s) ? s : null;
    if (chord) {
      for (const k of chord) actions.push({ type: "keyDown", value: k });
      for (const k of [...chord].reverse()) actions.push({ type: "keyUp", value: k });
    } else for (const ch of s) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
  }
  await app.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.session.call("DELETE", "/actions");
}

// Moves the mouse to the first element `selector` finds, then presses and releases it unless told not to.
async function pointAt(selector, { press = true } = {}) {
  const el = await app.find(selector);
  const actions = [{ type: "pointerMove", origin: { [ELEMENT]: el.id }, x: 0, y: 0 }];
  if (press) actions.push({ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 });
  await app.session.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
  });
  await app.session.call("DELETE", "/actions");
}
const click = (selector) => pointAt(selector);

// The element under a selector whose text starts with `text`.
const byText = (selector, text) =>
  app.execute(
    `const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.startsWith(arguments[1]));
     if (!e) return false; e.setAttribute("data-pick", "1"); return true;`,
    selector,
    text,
  );
async function clickText(selector, text) {
  await app.execute(`document.querySelectorAll("[data-pick]").forEach((e) => e.removeAttribute("data-pick"))`);
  await app.waitFor(() => byText(selector, text), { what: `${selector} "${text}"` });
  await click("[data-pick]");
}

// Where the focus is: its class and label, and which menus are open.
const focused = () =>
  app.execute(`const a = document.activeElement;
    const open = [...document.querySelectorAll(".mb-menu > .menu")].map((m) => m.getAttribute("aria-label"));
    return { cls: a.className, label: (a.querySelector("span") ?? a).textContent, open };`);
// Waits until the first element `selector` finds holds `text` (its text content, whatever the layout).
async function waitContent(selector, text) {
  const probe = () => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
  let seen;
  const what = `${selector} holding ${JSON.stringify(text)}`;
  await app.waitFor(async () => (seen = await probe()) === text, { what }).catch((e) => {
    throw new Error(`${e.message}, not ${JSON.stringify(seen)}`);
  });
}
const content = (selector) => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
const status = async () => (await app.invoke("status")).value;
// Waits until both the back end and the window are at step n: the shortcuts act on the step the window
// last heard of, so a key pressed before it catches up would do nothing.
async function atStep(n, what) {
  await app.waitFor(
    async () =>
      (await status()).current === n &&
      (await app.execute(`return document.querySelector("[data-step-key]").dataset.stepKey`)).endsWith(`:${n}`),
    { what },
  );
}
const cursor = () => app.execute(`return document.querySelector("[data-cursor]").dataset.cursor`);

// The staff sample, and a new file beside it as the second tab; the sample's tab is current.
async function openFiles() {
  assert.ok((await app.invoke("open_sample")).value);
  await app.waitFor(async () => (await status())?.query_mode === true, { what: "the sample loaded" });
  assert.ok((await app.invoke("new_file", { headers: ["Item", "Amount"] })).value);
  await app.waitFor(async () => (await status()).tabs.length === 2 && (await status()).query_mode, {
    what: "the new file",
  });
  await app.invoke("switch_tab", { index: 0 });
  await waitContent(".mb-doc", "▤sample_people.csv");
  await queryable();
}

// Waits until the window has seen that the current file can be queried.
const queryable = () =>
  app.waitFor(() => app.execute(`return document.querySelector("[data-query]")?.dataset.query === "1"`), {
    what: "a queryable file",
  });

before(async () => {
  app = await startZarnu();
  await app.ready();
  await openFiles();
});
after(() => app?.close());

test("the menus open from the keyboard, skip disabled items and give focus back to the title", async () => {
  // The row items follow the grid's report of its selection, which comes after its first drawing.
  await app.waitFor(() => app.execute(`return !!document.querySelector(".sb-sel")`), { what: "the grid's selection" });
  await app.execute(`document.querySelector(".mb-title").focus()`);
  await press(KEY.down);
  assert.deepEqual(await focused(), { cls: "menu-item", label: "New file…", open: ["File"] });
  await press(KEY.right);
  // Undo and Redo have nowhere to go yet: the first enabled item is Find.
  assert.deepEqual(await focused(), { cls: "menu-item", label: "Find…", open: ["Edit"] });
  // Up wraps to the last enabled item; the grid's cursor selects its row, so the row items are on.
  await press(KEY.up);
  assert.equal((await focused()).label, "Add a row at the end");
  await press(KEY.up);
  assert.equal((await focused()).label, "Insert row below");
  await press(KEY.esc);
  assert.deepEqual(await focused(), { cls: "mb-title", label: "Edit", open: [] });
  // A mouse press on a title opens its menu and leaves the focus where it was.
  await click(".mb-menu:nth-child(3) > .mb-title");
  assert.deepEqual(await focused(), { cls: "mb-title", label: "Edit", open: ["Data"] });
  // While a menu is open, pointing at another title opens that one instead.
  await pointAt(".mb-menu:nth-child(4) > .mb-title", { press: false });
  await app.waitFor(async () => (await focused()).open[0] === "Clean", { what: "Clean opened by pointing" });
  await click(".mb-menu:nth-child(4) > .mb-title");
  assert.deepEqual((await focused()).open, []);
  // A menu with its own action opens no list: Settings opens its window.
  await app.execute(`document.querySelectorAll(".mb-title")[6].focus()`);
  await press(KEY.down);
  assert.deepEqual((await focused()).open, []);
  await app.waitFor(() => app.execute(`return !!document.querySelector(".settings-modal")`), { what: "the settings window" });
  await press(KEY.esc);
  await app.waitFor(() => app.execute(`return !document.querySelector(".settings-modal")`), { what: "the settings to close" });
});

test("a submenu opens with the right arrow and closes with the left", async () => {
  await app.execute(`document.querySelector(".mb-title").focus()`);
  await press(KEY.down, KEY.down, KEY.down, KEY.down, KEY.down, KEY.down, KEY.down, KEY.down);
  assert.equal((await focused()).label, "Export");
  await press(KEY.right);
  assert.equal((await focused()).label, "CSV…");
  const shot = await app.screenshot("menus-file-export");
  assert.ok(shot.png.length > 10000);
  await press(KEY.left);
  assert.equal((await focused()).label, "Export");
  assert.equal(await app.execute(`return document.querySelectorAll(".menu-sub").length`), 0);
  await press(KEY.esc);
  assert.deepEqual(await focused(), { cls: "mb-title", label: "File", open: [] });
});

test("the palette finds a column and the sort on it; the shortcuts move along the steps", async () => {
  await press([CTRL, "k"]);
  await app.waitFor(() => app.execute(`return document.activeElement.className === "pal-input"`), { what: "palette" });
  await press("salary");
  await clickText(".pal-row", "Go to: Column salary");
  assert.equal(await cursor(), "0,6");
  assert.equal(await app.execute(`return !!document.querySelector(".pal")`), false);

  await press([CTRL, "k"], "sort sal");
  await waitContent(".pal-row", "Data: Sort salary ascending");
  assert.equal(await content(".pal-row:nth-child(2)"), "Data: Sort salary descending");
  const shot = await app.screenshot("menus-palette-query");
  assert.ok(shot.png.length > 10000);
  await press(KEY.enter);
  await atStep(1, "the sort step");
  const s = await status();
  assert.equal(s.nodes[1].kind, "sort");
  const rows = (await app.invoke("fetch_rows", { start: 0, count: 50 })).value.rows.map((r) => Number(r.cells[6]));
  assert.deepEqual(rows, [...rows].sort((a, b) => a - b));

  await press([CTRL, "k"]);
  await app.waitFor(() => app.execute(`return !!document.querySelector(".pal")`));
  await press(KEY.esc);
  await app.waitFor(() => app.execute(`return !document.querySelector(".pal")`), { what: "palette closed" });

  await press([CTRL, "z"]);
  await atStep(0, "undo");
  await press([CTRL, SHIFT, "z"]);
  await atStep(1, "redo");
  await press([CTRL, "z"]);
  await atStep(0, "undo again");
  await press([CTRL, "y"]);
  await atStep(1, "redo with y");

  // Data › Sort … descending from the menu.
  await click(".mb-menu:nth-child(3) > .mb-title");
  await clickText(".menu-item", "Sort salary descending");
  // The item that had the focus is gone with its menu: the focus goes back to the menu's title.
  await app.waitFor(async () => (await focused()).label === "Data", { what: "the focus on the Data title" });
  // A sort on the step that sorted the same column takes its place.
  await app.waitFor(async () => (await status()).nodes[1].label === "Sorted by salary, highest first", {
    what: "the menu's sort",
  });
  assert.equal((await status()).nodes.length, 2);
  const down = (await app.invoke("fetch_rows", { start: 0, count: 50 })).value.rows.map((r) => Number(r.cells[6]));
  assert.deepEqual(down, [...down].sort((a, b) => b - a));
});

test("replace counts once after a burst of typing and records one step", async () => {
  const before = (await status()).nodes.length;
  await press([CTRL, "k"], "department");
  await clickText(".pal-row", "Go to: Column department");
  await press([CTRL, "r"]);
  await app.waitFor(() => app.execute(`return document.activeElement.className === "find-q"`), { what: "replace bar" });
  assert.equal(await content(".seg-btn.active"), "Replace");
  // Every change of the note and every key, with their times.
  await app.execute(`
    window.__seen = [];
    const note = () => document.querySelector(".find-note");
    new MutationObserver(() => window.__seen.push([performance.now(), note()?.textContent ?? ""]))
      .observe(document.querySelector(".findbar"), { subtree: true, childList: true, characterData: true });
    document.querySelector(".find-q").addEventListener("keydown", () => (window.__lastKey = performance.now()));`);
  await press("Engineering");
  assert.equal(await app.execute(`return document.querySelector(".find-col").value`), "department");
  await app.waitFor(async () => /^Will change [\d,]+ cells$/.test(await content(".find-note")), {
    what: "the count",
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${await content(".find-note")} ${await content(".notice-headline")}`);
  });
  const { seen, last } = await app.execute(`return { seen: window.__seen, last: window.__lastKey }`);
  const counts = seen.filter(([, t]) => t.startsWith("Will change") || t.startsWith("Nothing"));
  // No count came back during the burst: the only count follows the last key by the pause.
  assert.equal(counts.length, 1, JSON.stringify(seen));
  assert.ok(counts[0][0] - last >= 175, `the count came ${counts[0][0] - last} ms after the last key`);
  assert.equal(await app.execute(`return document.querySelector(".find-note").className`), "find-note info");
  const shot = await app.screenshot("menus-replace-bar");
  assert.ok(shot.png.length > 10000);
  await app.execute(`document.querySelector(".find-with").focus()`);
  // The replacement is part of what is counted: Enter replaces once the count is back.
  await press("Eng");
  await app.waitFor(async () => /^Will change [\d,]+ cells$/.test(await content(".find-note")), {
    what: "the new count",
  });
  await press(KEY.enter);
  await app.waitFor(async () => (await status()).nodes.length === before + 1, { what: "the replace step" });
  assert.equal((await status()).nodes.at(-1).kind, "replace");
  assert.equal(await app.execute(`return !!document.querySelector(".findbar")`), false);
});

test("search across files lists files, pages matches and goes to the chosen one", async () => {
  await app.invoke("switch_tab", { index: 1 });
  await app.waitFor(async () => (await status()).file !== "sample_people.csv", { what: "the new file's tab" });
  await press([CTRL, SHIFT, "f"]);
  const inBox = `return document.activeElement.getAttribute("aria-label") === "Search across all open files"`;
  await app.waitFor(() => app.execute(inBox), { what: "search window" });
  await press("Sales");
  await waitContent(".xs-filerow", "sample_people.csv200+ matches");
  await press(KEY.enter);
  await waitContent(".xs-range", "1 to 10 of 200+");
  assert.equal(await app.execute(`return document.querySelectorAll(".xs-hit").length`), 10);
  await clickText(".xs-pages button", "Next");
  await waitContent(".xs-range", "11 to 20 of 200+");
  await press(KEY.esc);
  await waitContent(".xs-filerow", "sample_people.csv200+ matches");
  await press(KEY.enter);
  await waitContent(".xs-range", "1 to 10 of 200+");
  await press(KEY.down);
  const hit = await app.execute(`const r = document.querySelectorAll(".xs-hit")[1];
    return { row: r.querySelector(".xs-row").textContent, column: r.querySelector(".xs-column").textContent };`);
  assert.equal(hit.column, "department");
  await press(KEY.enter);
  await app.waitFor(async () => (await status()).file === "sample_people.csv", { what: "the sample's tab" });
  // The cursor moves once the switched tab's rows are shown, a moment after the status names it.
  const at = `${Number(hit.row) - 1},5`;
  await app.waitFor(async () => (await cursor()) === at, { what: `the cursor at ${at}` }).catch(async (e) => {
    throw new Error(`${e.message}; it is at ${await cursor()}`);
  });
  assert.equal(await app.execute(`return document.querySelector(".xsearch-back").hidden`), true);
  // Reopened, it is where it was; Escape goes back to the files, then closes.
  await press([CTRL, SHIFT, "f"]);
  await waitContent(".xs-range", "1 to 10 of 200+");
  await press(KEY.esc);
  await waitContent(".xs-filerow", "sample_people.csv200+ matches");
  await press(KEY.esc);
  assert.equal(await app.execute(`return document.querySelector(".xsearch-back").hidden`), true);
});

test("help opens from its menu, finds vlookup under Formulas, and starts again at Get started", async () => {
  await click(".mb-menu:nth-child(8) > .mb-title");
  await clickText(".menu-item", "Help…");
  await waitContent(".help-page-title", "Get started");
  await press("vlookup");
  await waitContent(".help-entry-title", "Look up another file");
  assert.equal(await app.execute(`return document.querySelectorAll(".help-entry").length`), 1);
  assert.equal(await content(".help-topic"), "Formulas");
  await clickText(".help-tab", "Shortcuts");
  assert.equal(await app.execute(`return document.querySelector(".help-key kbd").textContent`), "Ctrl+N");
  await press(KEY.esc);
  await app.waitFor(() => app.execute(`return !document.querySelector(".help-modal")`), { what: "help closed" });
  await click(".mb-menu:nth-child(8) > .mb-title");
  await clickText(".menu-item", "Help…");
  await waitContent(".help-page-title", "Get started");
  await press(KEY.esc);
});

test("notes are kept after a pause, survive a restart and go with the last tab", async () => {
  await click(".mb-menu:nth-child(6) > .mb-title");
  await clickText(".menu-item", "Notes");
  await app.waitFor(() => app.execute(`return !!document.querySelector(".notes-text")`), { what: "notes" });
  await app.execute(`document.querySelector(".notes-text").focus()`);
  await press("call Dana about Q3");
  const stored = () => app.execute(`return localStorage.getItem("zarnu.notes")`);
  assert.equal(await stored(), null); // not while typing
  await app.waitFor(async () => (await stored()) === "call Dana about Q3", { what: "the notes kept" });

  const home = app.root;
  await app.close({ keep: true });
  app = await startZarnu({ home });
  await app.ready();
  assert.ok((await app.invoke("open_sample")).value);
  await app.waitFor(async () => (await status())?.query_mode === true, { what: "the sample again" });
  await waitContent(".mb-doc", "▤sample_people.csv");
  await click(".mb-menu:nth-child(6) > .mb-title");
  await clickText(".menu-item", "Notes");
  await app.waitFor(() => app.execute(`return document.querySelector(".notes-text")?.value === "call Dana about Q3"`), {
    what: "the notes after a restart",
  });
  await app.invoke("close_tab", { index: 0 });
  await app.waitFor(async () => (await app.execute(`return localStorage.getItem("zarnu.notes")`)) === null, {
    what: "the notes cleared",
  });
});

test("with no file open Ctrl+F keeps its default and Ctrl+R still opens the replace bar", async () => {
  await app.waitFor(async () => !(await status()).file, { what: "no file" });
  await app.execute(`window.__kept = [];
    window.addEventListener("keydown", (e) => e.ctrlKey && window.__kept.push([e.key, e.defaultPrevented]));`);
  await app.execute(`document.querySelector(".mb-title").focus(); document.activeElement.blur();`);
  await press([CTRL, "f"], [CTRL, "r"]);
  await app.waitFor(() => app.execute(`return !!document.querySelector(".findbar")`), { what: "replace bar" });
  assert.deepEqual(
    (await app.execute(`return window.__kept`)).filter(([k]) => k !== "Control"),
    [
      ["f", false],
      ["r", true],
    ],
  );
  assert.equal(await content(".seg-btn.active"), "Replace");
});
