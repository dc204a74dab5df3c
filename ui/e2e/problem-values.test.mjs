// The values panel in the real window, over a file made here: a price column with words among numbers and money
// (which reads as numbers); a qty column whose problems a filter can hide; a host_ip column with ports; an email
// column with more mailto: prefixes than the panel lists.
import assert from "node:assert/strict";
import { createWriteStream } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";

// Enough rows that reading a column takes a moment, so Stop finds the reading line.
const ROWS = 60000;
const MAILTO = 1200;

function priceOf(i) {
  return { 2: "twelve", 4: "TBD", 6: "N/A", 8: "$1,200.50", 9: "(300)", 11: "" }[i] ?? `${(i % 500) + 0.5}`;
}
function qtyOf(i) {
  return { 1: "n/a", 3: "none" }[i] ?? `${i % 7}`;
}
function hostOf(i) {
  return { 0: "10.0.0.1:8080", 10: "[::1]:443", 12: "10.9.9.9:22" }[i] ?? `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`;
}
const emailOf = (i) => (i < MAILTO ? `MAILTO:User${i}@Example.com` : `user${i}@example.com`);
const HEADERS = ["id", "region", "price", "qty", "host_ip", "email"];

let app;
let dir;
let csv;

const status = async () => (await app.invoke("status")).value;
const steps = async () => (await status()).nodes.map((n) => n.kind);
const cellOf = async (pos, col) =>
  (await app.invoke("fetch_rows", { start: pos, count: 1 })).value.rows[0].cells[HEADERS.indexOf(col)];
const panelText = () => app.textOf(".numberpanel");
const inPanel = (script, ...args) =>
  app.execute(`const panel = document.querySelector(".numberpanel"); if (!panel) return null; ${script}`, ...args);

// Clicks the first element under the panel matching `selector` whose text starts with `text` and is enabled.
async function clickIn(selector, text) {
  await waitFor(
    () =>
      inPanel(
        `const el = [...panel.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);
         if (!el) return false; el.click(); return true;`,
        selector,
        text,
      ),
    { what: `${selector} "${text}"`, timeout: 30000 },
  );
}
async function confirmDialog(label) {
  await waitFor(
    () =>
      app.execute(
        `const b = [...document.querySelectorAll(".modal button")].find((e) => e.textContent === arguments[0]);
         if (!b) return false; b.click(); return true;`,
        label,
      ),
    { what: `the "${label}" button` },
  );
}
// The panel has read its column: no reading line, and the headline or the empty sentence names it. The page's
// data version must hold still across the check, since a change of it makes the panel read again.
let said = null;
async function panelRead(col) {
  await waitFor(
    async () => {
      const version = await app.execute(`return document.querySelector("[data-version]").dataset.version`);
      said = await inPanel(
        `const said = panel.querySelector(".fx-hero-title, .nv-empty");
         return !panel.querySelector(".working-line") && said && said.textContent.includes(arguments[0]) ? said.textContent : null;`,
        ` ${col} `,
      );
      const still = await app.execute(`return document.querySelector("[data-version]").dataset.version`);
      return said !== null && version === still && (await status()).view_state === "ready";
    },
    { what: `the panel on ${col}`, timeout: 60000 },
  );
  return said;
}
const headline = () => app.textOf(".numberpanel .fx-hero-title");
// The grid shows only the columns that fit beside the panel: scrolled right, the last ones draw.
const scrollRight = () =>
  app.execute(
    `document.querySelector(".grid .body").dispatchEvent(new WheelEvent("wheel", { deltaY: 3000, deltaMode: 1, shiftKey: true,
       bubbles: true, cancelable: true }));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
  );
const tickRow = (rid) => inPanel(`panel.querySelector('tr[data-rid="${rid}"] input[type=checkbox]').click(); return true;`);
async function stepsGrow(count, what) {
  await waitFor(async () => (await steps()).length === count, { what, timeout: 30000 });
  await waitFor(async () => (await status()).view_state !== "building", { what: `${what}: the build`, timeout: 60000 });
}
async function chooseMenu(menu, item) {
  await app.execute(
    `const t = [...document.querySelectorAll(".mb-title")].find((e) => e.textContent === arguments[0]);
     t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })); return true;`,
    menu,
  );
  await waitFor(
    () =>
      app.execute(
        `const b = [...document.querySelectorAll(".mb-menu .menu-item")].find((e) => e.textContent.includes(arguments[0]) && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        item,
      ),
    { what: `the menu item ${item}` },
  );
}

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-values-"));
  csv = join(dir, "orders.csv");
  await new Promise((ok, fail) => {
    const out = createWriteStream(csv);
    out.on("error", fail);
    out.write(`${HEADERS.join(",")}\n`);
    let i = 0;
    const more = () => {
      let chunk = "";
      for (let n = 0; n < 20000 && i < ROWS; n++, i++) {
        const price = priceOf(i);
        chunk += `${i + 1},${i % 2 ? "South" : "North"},${price.includes(",") ? `"${price}"` : price},${qtyOf(i)},${hostOf(i)},${emailOf(i)}\n`;
      }
      if (i >= ROWS) out.end(chunk, ok);
      else if (out.write(chunk)) setImmediate(more);
      else out.once("drain", more);
    };
    more();
  });
  // A locale with digit grouping, as the counts are written in the user's locale.
  app = await startZarnu({ env: { LANG: "en_US.UTF-8" } });
  await app.ready();
  await grantRead(app.root, [csv]);
  const opened = await app.invoke("open_file", { path: csv });
  assert.equal(opened.error, undefined, opened.error);
  await app.waitForText(".sb-rows", "60,000 rows", { timeout: 60000 });
  await app.logCalls();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("the notice opens the panel expanded on the first column with problems, and its tabs switch columns", async () => {
  await waitFor(
    () =>
      app.execute(
        `const b = [...document.querySelectorAll(".notice button")].find((e) => e.textContent === "See them and fix");
         if (!b) return false; b.click(); return true;`,
      ),
    { what: "the rogue notice", timeout: 60000 },
  );
  await waitFor(() => app.execute(`return !!document.querySelector(".rail-expanded .numberpanel.expanded")`), {
    what: "the expanded panel",
  });
  // The most problems first: the e-mail addresses.
  assert.equal(await panelRead("email"), "1,200 values in email are not valid email addresses");
  const tabs = await inPanel(`return [...panel.querySelectorAll(".nv-columns .fx-tab")].map((t) => t.textContent)`);
  assert.deepEqual(tabs, ["email1,200", "host_ip3", "price3", "qty2"]);
  await clickIn(".nv-columns .fx-tab", "price");
  assert.equal(await panelRead("price"), "3 values in price are not numbers");
  const asked = (await app.calls()).filter((c) => c.name === "number_plan").map((c) => c.args);
  assert.deepEqual(asked.at(-1), { col: "price", force: false });
  // Money and brackets read as numbers: only the words are listed.
  const listed = await inPanel(`return [...panel.querySelectorAll(".nv-table tbody tr")].map((r) => r.dataset.rid)`);
  assert.deepEqual(listed, ["2", "4", "6"]);
});

test("ticked rows made blank record one fill of just those rows; one row edited records an edit", async () => {
  const before = (await steps()).length;
  await tickRow(2); // twelve
  await tickRow(6); // N/A
  await waitFor(async () => (await inPanel(`return panel.querySelector(".fx-section-title").textContent`)) === "Fix the 2 values you ticked", {
    what: "the ticked title",
  });
  await clickIn(".fx-option", "Make blank");
  await app.screenshot("problem-values-confirm");
  await confirmDialog("Apply");
  await stepsGrow(before + 1, "the fill step");
  assert.equal((await steps()).at(-1), "fill");
  assert.equal(await cellOf(2, "price"), "");
  assert.equal(await cellOf(6, "price"), "");
  assert.equal(await cellOf(8, "price"), "$1,200.50");
  await waitFor(async () => (await inPanel(`return panel.querySelectorAll(".nv-fixed-badge").length`)) === 2, {
    what: "two rows marked Fixed",
  });
  assert.ok((await panelText()).includes("Fixed 2 values in price. Undo it from the timeline."));

  // "TBD" typed over by hand, committed with Enter.
  await inPanel(
    `const input = panel.querySelector('tr[data-rid="4"] input[title]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "4");
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
     return true;`,
  );
  await stepsGrow(before + 2, "the edit step");
  assert.equal((await steps()).at(-1), "edit");
  assert.equal(await cellOf(4, "price"), "4");
  await waitFor(async () => ((await panelText()) ?? "").includes('Row 5 now reads "4". Undo it from the timeline.'), {
    what: "the row's message",
  });
});

test("Show this row collapses the panel with the cursor on the cell; a search narrows the rows", async () => {
  await panelRead("price");
  await inPanel(
    `const input = panel.querySelector(".search-input input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "n/a");
     input.dispatchEvent(new Event("input", { bubbles: true })); return true;`,
  );
  await waitFor(async () => (await inPanel(`return panel.querySelectorAll(".nv-table tbody tr").length`)) === 1, {
    what: "the searched row",
  });
  await inPanel(`panel.querySelector('.nv-table tbody tr button[title="Show this row in the sheet"]').click(); return true;`);
  await waitFor(() => app.execute(`return !document.querySelector(".rail-expanded") && !!document.querySelector(".numberpanel")`), {
    what: "the docked panel",
  });
  await waitFor(
    () => app.execute(`return document.querySelector("[data-cursor]").dataset.cursor`).then((c) => c === `6,${HEADERS.indexOf("price")}`),
    { what: "the cursor on the N/A cell" },
  );
});

test("the whole column: Make zero records to_number, and the step undoes", async () => {
  const before = (await steps()).length;
  await clickIn(".nv-columns .fx-tab", "qty");
  await panelRead("qty");
  await clickIn(".fx-option", "Make zero");
  await confirmDialog("Apply");
  await stepsGrow(before + 1, "the conversion");
  assert.equal((await steps()).at(-1), "tonumber");
  await waitFor(() => app.execute(`return !document.querySelector(".numberpanel")`), { what: "the panel to close" });
  assert.equal(await cellOf(1, "qty"), "0");
  // Undone as the timeline does: back to the step before it.
  const now = await status();
  const undone = await app.invoke("jump", { id: now.nodes.find((n) => n.id === now.current).parent });
  assert.equal(undone.error, undefined, undone.error);
  await waitFor(async () => (await status()).view_state !== "building" && (await cellOf(1, "qty")) === "n/a", {
    what: "the undo",
    timeout: 60000,
  });
});

test("Convert price to numbers opens it forced; a quality bar opens it on its column, where Clean IP records clean", async () => {
  // The cursor on a price cell, then the Clean menu's entry for that column.
  await app.execute(
    `const cells = document.querySelectorAll(".grid .body .row:nth-child(2) .cell");
     const el = cells[arguments[0]]; const box = el.getBoundingClientRect();
     const at = { bubbles: true, button: 0, clientX: box.left + 5, clientY: box.top + 5 };
     el.dispatchEvent(new PointerEvent("pointerdown", at)); el.dispatchEvent(new PointerEvent("pointerup", at)); return true;`,
    HEADERS.indexOf("price"),
  );
  await chooseMenu("Clean", "Convert price to numbers…");
  await waitFor(
    async () => (await app.calls()).some((c) => c.name === "number_plan" && c.args.col === "price" && c.args.force === true),
    { what: "the forced plan" },
  );
  await panelRead("price");

  await chooseMenu("View", "Column quality bars");
  const bar = HEADERS.indexOf("host_ip");
  await waitFor(
    async () =>
      (await scrollRight()) &&
      app.execute(
        `const heads = [...document.querySelectorAll(".grid .th:not(.corner)")];
         const head = heads.find((h) => h.querySelector(".th-name")?.textContent === arguments[0]);
         const q = head?.querySelector(".q-bar"); if (!q) return false; q.click(); return true;`,
        "host_ip",
      ),
    { what: "the host_ip quality bar", timeout: 120000 },
  );
  assert.ok(bar > 0);
  await panelRead("host_ip");
  const first = await inPanel(`return panel.querySelector(".nv-choices .fx-option-name").textContent`);
  assert.equal(first, "Clean IP");
  await app.screenshot("problem-values-ip");
  const before = (await steps()).length;
  await clickIn(".fx-option", "Clean IP");
  await confirmDialog("Apply");
  await stepsGrow(before + 1, "the clean step");
  assert.equal((await steps()).at(-1), "clean");
  assert.equal(await cellOf(0, "host_ip"), "10.0.0.1");
  assert.equal(await cellOf(10, "host_ip"), "::1");
});

test("more than 1,000 problems: no whole-column Delete, and Make blank fills the listed rows and reads again", async () => {
  await waitFor(
    async () =>
      (await scrollRight()) &&
      app.execute(
        `const heads = [...document.querySelectorAll(".grid .th:not(.corner)")];
         const head = heads.find((h) => h.querySelector(".th-name")?.textContent === "email");
         const q = head?.querySelector(".q-bar"); if (!q) return false; q.click(); return true;`,
      ),
    { what: "the email quality bar", timeout: 120000 },
  );
  await panelRead("email");
  const del = await inPanel(
    `const b = [...panel.querySelectorAll(".fx-option")].find((e) => e.textContent.startsWith("Delete rows")); return [b.disabled, b.title];`,
  );
  assert.deepEqual(del, [
    true,
    "There are too many of these rows to delete in one step. Pick another choice, or fix them one at a time.",
  ]);
  assert.equal(await inPanel(`return panel.querySelector(".fx-section-title").textContent`), "Fix all 1,000 values");
  // Copy puts the listed rows on the clipboard.
  const copied = await inPanel(
    `const written = []; const clip = navigator.clipboard; const real = clip.writeText.bind(clip);
     clip.writeText = (t) => { written.push(t); return real(t).catch(() => {}); };
     [...panel.querySelectorAll("button")].find((b) => b.textContent === "Copy").click();
     return new Promise((r) => requestAnimationFrame(() => r(written[0] ?? null)));`,
  );
  assert.equal(copied.split("\n")[0], "Row\tRogue Value\tFixed Value");
  assert.equal(copied.split("\n")[1], "1\tMAILTO:User0@Example.com\t");

  const before = (await steps()).length;
  await clickIn(".fx-option", "Make blank");
  await confirmDialog("Apply");
  await stepsGrow(before + 1, "the fill of the listed rows");
  assert.equal(await cellOf(999, "email"), "");
  assert.equal(await cellOf(1000, "email"), "MAILTO:User1000@Example.com");
  // The panel stays, reads the column again and shows the rest.
  await waitFor(async () => /200 values in email/.test((await headline()) ?? ""), { what: "the rest", timeout: 60000 });
});

test("problems all hidden by a filter are counted; Stop while reading cancels number and badvalues", async () => {
  const filtered = await app.invoke("apply_op", { op: { type: "filter", col: "region", kind: "equals", value: "North" } });
  assert.equal(filtered.error, undefined, filtered.error);
  await waitFor(async () => (await status()).view_state !== "building", { what: "the filter", timeout: 60000 });
  await waitFor(async () => (await status()).rogue.some((r) => r.col === "qty"), { what: "the scan", timeout: 60000 });
  // The page's own poll must have seen the filter too: its new data version reads the column again, which would
  // wipe a "Reading cancelled" shown before it.
  await waitFor(() => app.execute(`return document.querySelectorAll('[aria-label="Filters"] .chip').length === 1`), {
    what: "the filter's chip",
  });
  await clickIn(".nv-columns .fx-tab", "qty");
  await waitFor(
    async () =>
      ((await panelText()) ?? "").includes("2 problem values in qty are hidden by a filter. Remove the filter to see them."),
    { what: "the hidden count", timeout: 60000 },
  );

  // Switch to another column and stop the reading while it runs.
  let stopped = false;
  for (let tries = 0; tries < 5 && !stopped; tries++) {
    await clickIn(".nv-columns .fx-tab", tries % 2 ? "qty" : "email");
    stopped = await inPanel(
      `const b = panel.querySelector(".working-line button"); if (!b) return false; b.click(); return true;`,
    );
  }
  assert.ok(stopped, "the reading ended before Stop could be pressed");
  await waitFor(async () => ((await panelText()) ?? "").includes("Reading cancelled"), { what: "Reading cancelled" });
  const cancels = (await app.calls()).filter((c) => c.name === "cancel").map((c) => c.args.what);
  assert.ok(cancels.includes("number") && cancels.includes("badvalues"), cancels.join());
  assert.ok(!cancels.includes("all"), cancels.join());
});
