// The tab bar and the step timeline in the real window: two CSVs of one name from the command line, then the
// staff sample; switching, dragging and closing tabs, and walking, branching, folding and naming steps.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startZarnu } from "./harness.mjs";

const KEY = { left: "\uE012", esc: "\uE00C", enter: "\uE007" };
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

let app;
let dir;

async function pointer(actions) {
  await app.session.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
  });
  await app.session.call("DELETE", "/actions");
}
async function press(...keys) {
  const actions = keys.flatMap((k) =>
    [...k].flatMap((ch) => [
      { type: "keyDown", value: ch },
      { type: "keyUp", value: ch },
    ]),
  );
  await app.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.session.call("DELETE", "/actions");
}
// A move to the centre of what `selector` finds, `x` pixels to its right.
const at = async (selector, x = 0) => ({
  type: "pointerMove",
  origin: { [ELEMENT]: (await app.find(selector)).id },
  x,
  y: 0,
});
async function click(selector) {
  await pointer([await at(selector), { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
}
async function doubleClick(selector) {
  const down = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
  await pointer([await at(selector), ...down, ...down]);
}

const status = async () => (await app.invoke("status")).value;
// Records a step; the reply is the new step's id.
const op = async (o) => {
  const reply = await app.invoke("apply_op", { op: o });
  assert.equal(typeof reply.value, "number", JSON.stringify(reply));
};
// The tabs as the window shows them: name, folder hint and whether active.
const shownTabs = () =>
  app.execute(`return [...document.querySelectorAll(".tabbar .tab")].map((t) =>
    [t.querySelector(".tab-name").textContent, t.querySelector(".tab-hint")?.textContent ?? "",
     t.classList.contains("active")])`);
async function waitTabs(expected, what) {
  let seen;
  await app
    .waitFor(async () => JSON.stringify((seen = await shownTabs())) === JSON.stringify(expected), { what })
    .catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
}
// The window has caught up with the back end's current step.
const atStep = (n, what) =>
  app.waitFor(
    async () =>
      (await status()).current === n &&
      (await app.execute(`return document.querySelector("[data-step-key]").dataset.stepKey`)).endsWith(`:${n}`),
    { what },
  );
const focusIsOnGrid = () => app.execute(`return document.activeElement?.getAttribute("role") === "grid"`);
const dialog = () =>
  app.execute(`const d = document.querySelector(".choice-dialog");
    return d ? [d.querySelector(".modal-title").textContent, d.querySelector(".choice-body").textContent,
      [...d.querySelectorAll(".dlg-foot button")].map((b) => b.textContent)] : null`);
async function chooseInDialog(label) {
  await app.execute(
    `[...document.querySelectorAll(".choice-dialog .dlg-foot button")].find((b) => b.textContent === arguments[0])
      .setAttribute("data-pick", "1")`,
    label,
  );
  await click("[data-pick]");
}
const steps = (selector) =>
  app.execute(
    `return [...document.querySelectorAll(arguments[0])].map((li) => li.dataset.step + " " + li.className)`,
    selector,
  );

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-tabs-"));
  for (const month of ["jan", "feb"]) {
    await mkdir(join(dir, month));
    await writeFile(join(dir, month, "sales.csv"), `item,amount\n${month} pen,3\n${month} ink,12\n${month} pad,7\n`);
  }
  app = await startZarnu({ args: [join(dir, "jan", "sales.csv"), join(dir, "feb", "sales.csv")] });
  await app.ready();
  await app.waitFor(async () => (await status())?.tabs.length === 2 && (await status()).query_mode, {
    what: "both files open",
  });
  assert.ok((await app.invoke("open_sample")).value);
  await app.waitFor(async () => (await status()).tabs.length === 3 && (await status()).query_mode, {
    what: "the sample open",
  });
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("a press switches tabs, a drag past 5 px reorders them, and shared names show their folders", async () => {
  await waitTabs(
    [
      ["sales.csv", "jan", false],
      ["sales.csv", "feb", false],
      ["sample_people.csv", "", true],
    ],
    "three tabs",
  );
  await click(".tabbar .tab:nth-child(1) .tab-name");
  await waitTabs(
    [
      ["sales.csv", "jan", true],
      ["sales.csv", "feb", false],
      ["sample_people.csv", "", false],
    ],
    "the first tab active",
  );
  const ids = (await status()).tabs.map((t) => t.id);
  // Moved 3 px first (not yet a drag), then onto the last tab; the release does not switch.
  await pointer([
    await at(".tabbar .tab:nth-child(1) .tab-name"),
    { type: "pointerDown", button: 0 },
    await at(".tabbar .tab:nth-child(1) .tab-name", 3),
    await at(".tabbar .tab:nth-child(3) .tab-name"),
    { type: "pointerUp", button: 0 },
  ]);
  await waitTabs(
    [
      ["sales.csv", "feb", false],
      ["sample_people.csv", "", false],
      ["sales.csv", "jan", true],
    ],
    "the first tab moved to the end",
  );
  assert.deepEqual((await status()).tabs.map((t) => t.id), [ids[1], ids[2], ids[0]]);
});

test("closing a tab with an unsaved step asks; Escape keeps it and the focus comes back to the sheet", async () => {
  await click(".tabbar .tab:nth-child(1) .tab-name");
  await waitTabs(
    [
      ["sales.csv", "feb", true],
      ["sample_people.csv", "", false],
      ["sales.csv", "jan", false],
    ],
    "the feb tab active",
  );
  await op({ type: "sort", col: "amount", desc: false });
  await atStep(1, "the sort shown");
  await app.execute(`document.querySelector('.grid [role="grid"]').focus()`);
  assert.equal(await focusIsOnGrid(), true);
  await click(".tabbar .tab:nth-child(1) .close-x");
  await app.waitFor(async () => (await dialog()) !== null, { what: "the close confirmation" });
  assert.deepEqual(await dialog(), [
    "Save changes before closing?",
    "sales.csv has 1 change that is not saved.\n\nSave writes them into the file and keeps a copy of the original " +
      "beside it the first time. If you close without saving, this change is lost.",
    ["Close without saving", "Save and close"],
  ]);
  const shot = await app.screenshot("sheet-tabs-close-confirmation");
  assert.ok(shot.png.length > 10000);
  await press(KEY.esc);
  await app.waitFor(async () => (await dialog()) === null, { what: "the confirmation gone" });
  assert.equal((await status()).tabs.length, 3);
  await app.waitFor(focusIsOnGrid, { what: "the focus back on the sheet" });

  // Save and close asks before it writes over the file; declined there, nothing is saved and the tab stays.
  await click(".tabbar .tab:nth-child(1) .close-x");
  await app.waitFor(async () => (await dialog()) !== null, { what: "the confirmation again" });
  await app.logCalls();
  await app.answerDialog(() => chooseInDialog("Save and close"), [{ key: "Escape" }]);
  await app.waitFor(
    async () => (await app.calls()).some((c) => c.name === "save_in_place" && c.end !== null && c.value === null),
    { what: "the declined save" },
  );
  assert.equal((await status()).tabs.length, 3);

  await click(".tabbar .tab:nth-child(1) .close-x");
  await app.waitFor(async () => (await dialog()) !== null, { what: "the confirmation a third time" });
  await chooseInDialog("Close without saving");
  await waitTabs(
    [
      ["sample_people.csv", "", true],
      ["sales.csv", "", false],
    ],
    "the feb tab closed",
  );
  await app.waitFor(focusIsOnGrid, { what: "the focus on the sheet after the close" });
});

test("closing two other tabs, one of them unsaved, asks once", async () => {
  assert.ok((await app.invoke("new_file", { headers: ["Item", "Amount"] })).value);
  await app.waitFor(async () => (await status()).tabs.length === 3 && (await status()).query_mode, {
    what: "the new file",
  });
  await op({ type: "sort", col: "Item", desc: true });
  const fresh = (await status()).tabs[2].name;
  await waitTabs(
    [
      ["sample_people.csv", "", false],
      ["sales.csv", "", false],
      [fresh, "", true],
    ],
    "the new tab active",
  );
  // The window must have heard of the step: it decides whether to ask from the last status it has.
  await atStep(1, "the new tab's step shown");
  await app.execute(`const t = document.querySelector(".tabbar .tab"); const r = t.getBoundingClientRect();
    t.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: r.left + 5, clientY: r.bottom - 2 }))`);
  await app.waitFor(() => app.execute(`return !!document.querySelector(".ctx-menu")`), { what: "the tab menu" });
  const items = await app.execute(
    `return [...document.querySelectorAll(".ctx-menu .menu-item")].map((b) => [b.textContent, b.disabled])`,
  );
  assert.deepEqual(items, [
    ["Close", false],
    ["Close 2 other tabs", false],
    ["Close 2 tabs to the right", false],
  ]);
  const menuShot = await app.screenshot("sheet-tabs-context-menu");
  assert.ok(menuShot.png.length > 10000);
  await app.execute(`[...document.querySelectorAll(".ctx-menu .menu-item")][1].setAttribute("data-pick", "1")`);
  await click("[data-pick]");
  await app.waitFor(async () => (await dialog()) !== null, { what: "one confirmation" });
  assert.deepEqual(await dialog(), [
    "Close 2 tabs?",
    "One of them has changes that are not saved.\n\nClosing loses those changes. Your original files stay as they are.",
    ["Close without saving"],
  ]);
  await chooseInDialog("Close without saving");
  await waitTabs([["sample_people.csv", "", true]], "only the sample left");
  assert.equal(await dialog(), null);
});

test("the timeline folds five masks, jumps on a click, draws the branch and names a step", async () => {
  for (const col of ["full_name", "email", "phone", "office", "department"]) {
    await op({ type: "mask", col, mode: "full" });
  }
  await op({ type: "sort", col: "salary", desc: false });
  await op({ type: "filter", col: "department", kind: "contains", value: "a" });
  await op({ type: "sort", col: "start_date", desc: true });
  await atStep(8, "eight steps");
  await app.waitForText(".tl-fold .tl-text", "Masked 5 columns: full_name, email and 3 more");
  assert.deepEqual(await steps(".tl-list > li"), [
    "0 tl-step",
    "5 tl-step tl-fold",
    "6 tl-step",
    "7 tl-step",
    "8 tl-step active",
  ]);
  await click('.tl-list > li[data-step="7"]');
  await atStep(7, "a click on a step");
  // Three steps back from the last: the folded line's last mask.
  await click(".tl-fold .tl-text");
  await atStep(5, "a click on the fold");
  assert.deepEqual((await steps(".tl-list > li")).slice(1, 3), ["5 tl-step tl-fold active", "6 tl-step ahead"]);
  await op({ type: "sort", col: "office", desc: false });
  await atStep(9, "a step recorded after going back");
  await app.waitFor(async () => (await steps(".tl-list > li")).length === 6, { what: "the branch drawn" });
  assert.deepEqual(await steps(".tl-list > li"), [
    "0 tl-step",
    "5 tl-step tl-fold",
    "6 tl-step ahead",
    "7 tl-step ahead",
    "8 tl-step ahead",
    "9 tl-step active",
  ]);
  const rails = await app.execute(`return [6, 7, 9].map((id) =>
    [...document.querySelectorAll('.tl-list > li[data-step="' + id + '"] .tl-rail')].map((r) => r.className).join())`);
  assert.deepEqual(rails, ["tl-rail elbow-down", "tl-rail rail", "tl-rail elbow"]);

  await doubleClick('.tl-list > li[data-step="9"] .tl-text');
  await app.waitFor(() => app.execute(`return document.activeElement?.classList.contains("tl-name-input")`), {
    what: "the name input",
  });
  await press("Checked", KEY.enter);
  await app.waitFor(async () => (await status()).nodes.find((n) => n.id === 9)?.name === "Checked", {
    what: "the step named",
  });
  await app.waitFor(
    () => app.execute(`return document.querySelector('.tl-list > li[data-step="9"] .tl-text').firstChild.textContent`)
      .then((t) => t === "Checked"),
    { what: "the name shown" },
  );
  const star = `return !!document.querySelector('.tl-list > li[data-step="9"].named .tl-star')`;
  assert.equal(await app.execute(star), true);
  // The fold opened shows its masks.
  await click(".tl-fold .tl-twist");
  await app.waitFor(async () => (await steps(".tl-list > li.sub")).length === 5, { what: "the fold opened" });
  await click(".tl-fold .tl-twist");
  const shot = await app.screenshot("sheet-tabs-timeline-branch-fold");
  assert.ok(shot.png.length > 10000);
});

test("the timeline's width moves with the arrow keys and is back after a restart", async () => {
  const width = () => app.execute(`return document.querySelector(".rail:has(.timeline)")?.offsetWidth ?? null`);
  const before = await width();
  await app.execute(`document.querySelector(".rail:has(.timeline) .rail-grip").focus()`);
  await press(KEY.left);
  await app.waitFor(async () => (await width()) === before + 16, { what: "the wider timeline" });
  assert.equal(await app.execute(`return localStorage.getItem("zarnu.rail.timeline")`), String(before + 16));
  const home = app.root;
  await app.close({ keep: true });
  app = await startZarnu({ home });
  await app.ready();
  await app.waitFor(async () => (await width()) === before + 16, { what: "the width after a restart" });
});
