// The sheet's actions in the real window, on the staff sample and a small file of our own: header clicks, the
// editor and the fill handle, a typed formula, a paste, row inserts, row and column drags, deleting rows, the
// new-column bar and the pick-list filter.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";

const REGIONS = ["North", "South", "East", "West"];
const ORDERS = ["id,item,amount,region", ...Array.from({ length: 40 }, (_, i) => `${i + 1},thing ${i + 1},${(i + 1) * 5},${REGIONS[i % 4]}`)];

let app;
let csv;

const status = async () => (await app.invoke("status")).value;
const steps = async () => (await status()).nodes.map((n) => n.kind);
const rowsAt = async (start, count) => (await app.invoke("fetch_rows", { start, count })).value.rows;
const generation = () => app.execute(`return document.querySelector("[data-generation]").dataset.generation`);
const cursor = () => app.execute(`return document.querySelector("[data-cursor]").dataset.cursor`);
// The open dialog's title as written (the title style may change its case on screen).
const titleOf = () => app.execute(`return document.querySelector(".modal .modal-title")?.textContent ?? null`);
const headers = () =>
  app.execute(`return [...document.querySelectorAll(".grid .th:not(.corner) .th-name")].map((h) => h.textContent)`);

// Waits until the back end has built the view and the window shows it with fresh rows.
async function settled(what) {
  await waitFor(async () => (await status()).view_state !== "building", { what: `${what}: the build`, timeout: 30000 });
  await waitFor(
    () =>
      app.execute(`return !document.querySelector(".grid.readonly") && document.querySelectorAll(".grid .row.stale").length === 0
        && document.querySelectorAll(".grid .body .row .cell").length > 0`),
    { what: `${what}: the window`, timeout: 30000 },
  );
}

// A press and release on the index-th element a selector finds (10 px inside it), in the page.
const press = (selector, index, opts = {}) =>
  app.execute(
    `const el = document.querySelectorAll(arguments[0])[arguments[1]];
     const box = el.getBoundingClientRect();
     const at = Object.assign({ bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 10 }, arguments[2]);
     el.dispatchEvent(new PointerEvent("pointerdown", at));
     el.dispatchEvent(new PointerEvent("pointerup", at));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
    selector,
    index,
    opts,
  );
const key = (k, opts = {}) =>
  app.execute(
    `const body = document.querySelector(".grid .body"); body.focus();
     body.dispatchEvent(new KeyboardEvent("keydown", Object.assign({ key: arguments[0], bubbles: true, cancelable: true }, arguments[1])));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
    k,
    opts,
  );
const cell = (row, col) => press(`.grid .body .row:nth-child(${row}) .cell`, col);
// The context menu of an element, opened at its middle.
const contextMenu = (selector, index = 0) =>
  app.execute(
    `const el = document.querySelectorAll(arguments[0])[arguments[1]];
     const box = el.getBoundingClientRect();
     el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2,
       clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
    selector,
    index,
  );
const menuItems = () =>
  app.execute(`return [...document.querySelectorAll(".ctx-menu > .menu-item")].map((b) => b.textContent + (b.disabled ? " [off]" : ""))`);
// Clicks the button (or menu entry) under a selector whose text is exactly `text`.
async function clickText(selector, text) {
  let found;
  await waitFor(
    async () =>
      (found = await app.execute(
        `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        selector,
        text,
      )),
    { what: `${selector} "${text}"` },
  );
  return found;
}
async function chooseMenu(menu, item) {
  await app.execute(
    `const t = [...document.querySelectorAll(".mb-title")].find((e) => e.textContent === arguments[0]);
     t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })); return true;`,
    menu,
  );
  await clickText(".mb-menu .menu-item", item);
}
const setInput = (selector, value) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    selector,
    value,
  );

// Opens the editor on a cell by typing into it, and commits `text` with Enter. The grid takes no typing while
// the window still shows a view being built, so the key is tried until the editor opens.
async function editCell(row, col, text) {
  const editor = () => app.execute("return !!document.querySelector('.cell-editor')");
  await waitFor(
    async () => {
      if (await editor()) return true;
      await cell(row, col);
      await key("Z");
      return editor();
    },
    { what: "the cell editor" },
  );
  await app.execute(
    `const input = document.querySelector(".cell-editor");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
     return true;`,
    text,
  );
}

async function switchTo(name) {
  const tabs = (await status()).tabs;
  const index = tabs.findIndex((t) => t.name.startsWith(name));
  if (!tabs[index].active) await app.invoke("switch_tab", { index });
  await waitFor(async () => (await app.textOf(".mb-doc"))?.includes(name), { what: `the ${name} tab` });
  await settled(name);
}

before(async () => {
  const root = await mkdtemp(join(tmpdir(), "zarnu-sheet-"));
  await mkdir(join(root, "files"), { recursive: true });
  csv = join(root, "files", "orders.csv");
  await writeFile(csv, ORDERS.join("\n") + "\n");
  await grantRead(root, csv);
  app = await startZarnu({ home: root });
  await app.ready();
  assert.deepEqual(await app.invoke("open_file", { path: csv }), { value: null });
  await waitFor(async () => (await status())?.query_mode === true, { what: "orders.csv loaded", timeout: 30000 });
  assert.ok((await app.invoke("open_sample")).value);
  await waitFor(async () => (await status()).tabs.length === 2 && (await status()).query_mode, {
    what: "the sample loaded",
    timeout: 30000,
  });
  await switchTo("sample_people");
  await app.logCalls();
});
after(() => app?.close());

test("an editor edit, a typed formula kept as text and a fill-handle drag record their steps and keep the place", async () => {
  const before = await generation();
  await editCell(1, 1, "Zed Ito");
  await waitFor(async () => (await rowsAt(0, 1))[0].cells[1] === "Zed Ito", { what: "the edit", timeout: 30000 });
  assert.ok((await steps()).includes("edit"));

  // A formula typed in one cell asks first; "Keep as text" stores the text as typed.
  await settled("the edit");
  await editCell(2, 1, "=A1*2");
  await waitFor(async () => (await titleOf()) === "Formulas make a column here", { what: "the formula prompt" });
  await clickText(".modal button", "Keep as text");
  await waitFor(async () => (await rowsAt(1, 1))[0].cells[1] === "=A1*2", { what: "the formula kept as text", timeout: 30000 });

  // Dragging the fill handle of a salary three rows down counts up.
  await settled("the kept text");
  await waitFor(
    async () => {
      await cell(1, 6);
      return app.execute(`return !!document.querySelector(".fill-handle")`);
    },
    { what: "the fill handle" },
  );
  const salary = Number((await rowsAt(0, 1))[0].cells[6]);
  await app.execute(`const h = document.querySelector(".fill-handle");
    const box = h.getBoundingClientRect();
    h.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: box.left, clientY: box.top }));
    window.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: box.left, clientY: box.top + 3 * 28 }));
    window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, clientX: box.left, clientY: box.top + 3 * 28 }));
    return true;`);
  await waitFor(
    async () => (await rowsAt(0, 4)).map((r) => r.cells[6]).join() === [0, 1, 2, 3].map((i) => String(salary + i)).join(),
    { what: "the filled salaries", timeout: 30000 },
  );
  assert.ok((await steps()).includes("fill"));
  // Each of them kept the user's place: the grid was never sent back to the first row.
  assert.equal(await generation(), before);
});

test("a pasted block flashes its count, and inserting below rows 10 to 12 puts the cursor on row 13", async () => {
  await settled("the fill");
  await cell(3, 1);
  await app.execute(`const data = new DataTransfer(); data.setData("text/plain", "Ann Lee\\nBo Park\\n");
    window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    return true;`);
  await app.waitForText(".sb-flash", "Pasted 2 rows");
  await waitFor(async () => (await rowsAt(2, 2)).map((r) => r.cells[1]).join() === "Ann Lee,Bo Park", { what: "the paste" });

  await settled("the paste");
  const rows = (await status()).view_rows;
  await cell(10, 2);
  await key("ArrowDown", { shiftKey: true });
  await key("ArrowDown", { shiftKey: true });
  await contextMenu(".grid .body .row:nth-child(11) .gutter");
  assert.deepEqual(await menuItems(), [
    "Insert row above",
    "Insert row below",
    "Delete these 3 rows",
    "Colour these 3 rows▸",
  ]);
  await app.screenshot("sheet-row-menu");
  await clickText(".ctx-menu .menu-item", "Insert row below");
  await waitFor(async () => (await status()).view_rows === rows + 1, { what: "the inserted row" });
  await waitFor(async () => (await cursor()).startsWith("12,"), { what: "the cursor on row 13" });
});

test("rows and columns move by dragging", async () => {
  await settled("the insert");
  const first = (await rowsAt(0, 1))[0].cells[0];
  await app.execute(`const g = document.querySelector(".grid .body .row:nth-child(1) .gutter");
    const box = g.getBoundingClientRect();
    const at = (y) => ({ bubbles: true, button: 0, clientX: box.left + 5, clientY: y });
    g.dispatchEvent(new PointerEvent("pointerdown", at(box.top + 10)));
    window.dispatchEvent(new PointerEvent("pointermove", at(box.top + 3 * 28 + 10)));
    window.dispatchEvent(new PointerEvent("pointerup", at(box.top + 3 * 28 + 10)));
    return true;`);
  await waitFor(async () => (await rowsAt(0, 1))[0].cells[0] !== first, { what: "the moved row" });
  assert.ok((await steps()).includes("moverow"));
  assert.ok((await rowsAt(0, 4)).some((r) => r.cells[0] === first));

  await settled("the row move");
  const name = (await headers())[0];
  await app.execute(`const th = document.querySelectorAll(".grid .th:not(.corner)")[0];
    const box = th.getBoundingClientRect();
    th.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 5 }));
    window.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: box.left + 2 * 148 + 10, clientY: box.top + 5 }));
    return new Promise((r) => requestAnimationFrame(() => {
      window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, clientX: box.left + 2 * 148 + 10, clientY: box.top + 5 }));
      r(true);
    }));`);
  await waitFor(async () => (await status()).headers[1] === name, { what: "the moved column" });
});

test("two quick header clicks sort ascending, then descending", async () => {
  await settled("the column move");
  const index = (await headers()).indexOf("department");
  await app.logCalls();
  // The grid waits 220 ms to tell a click from a double click, so the clicks come 260 ms apart. Status replies
  // are held back from before the first click until the second click's sort has been asked for, so the second
  // click lands before the first sort's status arrives, however slow the machine.
  await app.execute(
    `const channel = window.webkit.messageHandlers.zarnu;
     const send = channel.postMessage.bind(channel);
     const gates = [];
     let holding = true;
     channel.postMessage = (m) => {
       const reply = send(m);
       return m.name === "status" && holding ? reply.then((v) => new Promise((ok) => gates.push(() => ok(v)))) : reply;
     };
     const th = document.querySelectorAll(".grid .th:not(.corner)")[arguments[0]];
     const box = th.getBoundingClientRect();
     const at = { bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 10 };
     const click = () => {
       th.dispatchEvent(new PointerEvent("pointerdown", at));
       th.dispatchEvent(new PointerEvent("pointerup", at));
     };
     click();
     return new Promise((r) =>
       setTimeout(() => {
         click();
         setTimeout(() => {
           holding = false;
           channel.postMessage = send;
           gates.splice(0).forEach((open) => open());
           r(true);
         }, 600);
       }, 260),
     );`,
    index,
  );
  const sorts = async () => (await app.calls()).filter((c) => c.name === "apply_op").map((c) => c.args.op);
  await waitFor(async () => (await status()).sort?.desc === true, { what: "the descending sort" }).catch(async (e) => {
    throw new Error(`${e.message}; sent ${JSON.stringify(await sorts())}, status ${JSON.stringify((await status()).sort)}`);
  });
  assert.deepEqual(await sorts(), [
    { type: "sort", col: "department", desc: false },
    { type: "sort", col: "department", desc: true },
  ]);
});

test("deleting a row asks first", async () => {
  await settled("the sort");
  const rows = (await status()).view_rows;
  await cell(2, 1);
  await contextMenu(".grid .body .row:nth-child(2) .cell", 1);
  await clickText(".ctx-menu .menu-item", "Delete this row");
  await waitFor(async () => (await titleOf()) === "Delete 1 row?", { what: "the delete question" });
  assert.match(await app.textOf(".modal"), /Deleted rows can always be restored from the timeline\./);
  assert.equal((await status()).view_rows, rows);
  await clickText(".modal button", "Delete");
  await waitFor(async () => (await status()).view_rows === rows - 1, { what: "the deleted row" });
});

test("the new-column bar adds =amount*2 as a column", async () => {
  await switchTo("orders");
  await chooseMenu("Data", "Add computed column…");
  await waitFor(() => app.execute(`return !!document.querySelector('[aria-label="New column"]')`), { what: "the bar" });
  assert.equal(
    await app.execute(`return document.querySelector('[aria-label="Formula"]').placeholder`),
    'id & " " & item',
  );
  await setInput('[aria-label="Column name"]', "double");
  await setInput('[aria-label="Formula"]', "=amount*2");
  await clickText('[aria-label="New column"] button', "Add");
  await waitFor(async () => (await status()).headers.includes("double"), { what: "the new column" });
  await waitFor(() => app.execute(`return !document.querySelector('[aria-label="New column"]')`), { what: "the bar closed" });
  const row = (await rowsAt(0, 1))[0].cells;
  assert.equal(Number(row[(await status()).headers.indexOf("double")]), 10);
});

test("Filter by value applies a one-of filter, and after a rename a second pick replaces it", async () => {
  await settled("the new column");
  const pick = async (name, keep) => {
    await contextMenu(".grid .th:not(.corner)", (await headers()).indexOf(name));
    await clickText(".ctx-menu .menu-item", "Filter by value…");
    await waitFor(() => app.execute(`return !!document.querySelector(".vp-pop")`), { what: "the value list" });
    // One box at a time, each clicked until it shows what is wanted, so no click is lost to a redraw.
    const values = await app.execute(`return [...document.querySelectorAll(".vp-pop .vp-value")].map((v) => v.textContent)`);
    for (const [i, v] of values.entries()) {
      const want = keep.includes(v);
      await waitFor(
        () =>
          app.execute(
            `const box = document.querySelectorAll(".vp-pop .vp-row input")[arguments[0]];
             if (box.checked === arguments[1]) return true;
             box.click();
             return false;`,
            i,
            want,
          ),
        { what: `the box of ${v}` },
      );
    }
    if (name === "region") await app.screenshot("sheet-value-popup");
    await clickText(".vp-pop button", "Apply");
  };
  const chips = () =>
    app.execute(`return [...document.querySelectorAll('[aria-label="Filters"] .chip')].map((c) =>
      c.querySelector(".chip-name").textContent + " " + c.querySelector(".chip-tag").textContent)`);

  await pick("region", ["North", "South"]);
  await waitFor(async () => (await chips()).join() === "region is one of North, South", { what: "the one-of chip" });
  await waitFor(async () => (await status()).view_rows === 20, { what: "the filtered rows" });

  await settled("the filter");
  await app.invoke("apply_op", { op: { type: "rename_column", col: "region", to: "area" } });
  await waitFor(async () => (await headers()).includes("area"), { what: "the renamed column" });
  await settled("the rename");
  await pick("area", ["East"]);
  await waitFor(async () => (await status()).filters.length === 1 && (await status()).view_rows === 10, {
    what: "the replaced filter",
  });
  const f = (await status()).filters[0];
  assert.equal(f.kind, "one_of");
  assert.equal(f.value, "East");
});
