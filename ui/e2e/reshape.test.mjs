// Group and total, columns into rows, the split panel and debit and credit in the real window over a file made
// here; the new tab's rows are checked against the DuckDB reader over the same file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, beforeEach, test } from "node:test";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";

const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const REGIONS = ["North", "South", "East"];
const FIRST = ["Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal", "Ivy", "Jo", "Kit", "Lu"];

let app;
let dir;
let file;

const reader = (sql) => JSON.parse(execFileSync(READER, [sql], { encoding: "utf8", maxBuffer: 1 << 26 }));
const quoted = (p) => `'${p.replaceAll("'", "''")}'`;
const status = async () => (await app.invoke("status")).value;
const steps = async () => (await status()).nodes.map((n) => n.kind);
const shown = (selector) => app.execute(`return !!document.querySelector(arguments[0])`, selector);
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);
const message = (scope) => app.execute(`return document.querySelector(arguments[0] + " .notice-headline")?.textContent ?? null`, scope);
const tone = (scope) => app.execute(`return document.querySelector(arguments[0] + " .notice")?.className ?? null`, scope);
const sorted = (rows) => rows.map((r) => JSON.stringify(r)).sort();

// Clicks, from the page, the first enabled element under `selector` whose text starts with `text`, once there is one.
async function press(selector, text) {
  await waitFor(
    () =>
      app.execute(
        `const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().startsWith(arguments[1]) && !x.disabled);
         if (!e) return false; e.click(); return true;`,
        selector,
        text,
      ),
    { what: `${selector} "${text}"`, timeout: 30000 },
  );
}
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// A real pointer click on the first enabled element under `selector` whose text starts with `text`.
async function clickText(selector, text) {
  const mark = () =>
    app.execute(
      `document.querySelectorAll("[data-pick]").forEach((e) => e.removeAttribute("data-pick"));
       const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().startsWith(arguments[1]) && !x.disabled);
       if (!e) return false; e.setAttribute("data-pick", "1"); return true;`,
      selector,
      text,
    );
  await waitFor(mark, { what: `${selector} "${text}"`, timeout: 30000 });
  const el = await app.find("[data-pick]");
  await app.session.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: el.id }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await app.session.call("DELETE", "/actions");
}
const menu = async (title, item) => {
  await clickText(".mb-title", title);
  await clickText(".menu-item", item);
};
// Sets the select that `selector` finds, or the one inside the label whose text starts with `label`.
async function choose(selector, value, label = null) {
  const set = await app.execute(
    `const f = arguments[1] === null ? document.querySelector(arguments[0])
       : [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
     const s = f?.tagName === "SELECT" ? f : f?.querySelector("select");
     if (!s) return null; s.value = arguments[2]; s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
    selector,
    label,
    value,
  );
  assert.equal(set, value, `${selector} ${label ?? ""} = ${value}`);
}
async function typeInto(selector, label, value) {
  await app.execute(
    `const f = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
     const i = f.querySelector("input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(i, arguments[2]);
     i.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    label,
    value,
  );
}
const chip = (group, col) => press(`.reshape-dialog [aria-label="${group}"] button`, col);
async function tabRows() {
  const s = await status();
  const cols = s.headers.filter((h) => h !== "__rid");
  const rows = (await app.invoke("fetch_rows", { start: 0, count: 10000 })).value.rows;
  return { cols, rows: rows.map((r) => r.cells.map((c) => (c === "" || c === null || c === undefined ? null : String(c)))) };
}
async function activate(name) {
  const i = (await status()).tabs.findIndex((t) => t.name === name);
  assert.ok(i >= 0, name);
  await app.invoke("switch_tab", { index: i });
  await waitFor(async () => (await status()).tabs[i].active && (await status()).ingest === "done", { what: `tab ${name}`, timeout: 60000 });
  await waitFor(() => app.execute(`return document.querySelector(".tabbar [aria-selected='true'] .tab-name")?.textContent === arguments[0]`, name), {
    what: `the window on ${name}`,
    timeout: 30000,
  });
}
// The engine's way of writing a summary number: whole numbers without a point, others to six places less zeros.
const numberText = (e) =>
  `CASE WHEN ${e} IS NULL THEN NULL WHEN ${e} = floor(${e}) THEN CAST(CAST(${e} AS BIGINT) AS VARCHAR) ELSE rtrim(rtrim(printf('%.6f', ${e}), '0'), '.') END`;

beforeEach(async () => {
  if (!app) return;
  await app.execute(`document.querySelectorAll(".modal .close-x").forEach((b) => b.click())`);
  await waitFor(async () => !(await shown(".modal")), { what: "the dialogs to close" });
});

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-reshape-"));
  file = join(dir, "sales.csv");
  let csv = `region,product,amount,${MONTHS.join(",")},name,NAME 1,money_out,money_in\n`;
  for (let i = 0; i < 12; i++) {
    // Some month cells are left empty, so leaving out empty cells matters.
    const months = MONTHS.map((_, m) => ((i + m) % 5 === 0 ? "" : String((i + 1) * (m + 1))));
    const out = i % 2 === 0 ? String(i * 3 + 0.5) : "";
    const inn = i % 2 === 1 ? String(i * 7) : "";
    csv += `${REGIONS[i % 3]},${i % 2 ? "tea" : "cake"},${i * 5 + 1},${months.join(",")},${FIRST[i]} Smith,x${i},${out},${inn}\n`;
  }
  await writeFile(file, csv);
  const home = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  await grantRead(home, [file]);
  app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
  await app.ready();
  const opened = await app.invoke("open_file", { path: file });
  assert.equal(opened.error, undefined, opened.error);
  await waitFor(async () => (await status()).ingest === "done" && (await status()).tabs.some((t) => t.path === file), {
    what: "the file loaded",
    timeout: 120000,
  });
  await activate("sales.csv");
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("grouping by region with the sum and average of amount previews and opens a tab equal to a GROUP BY", async () => {
  await app.logCalls();
  const before = (await status()).tabs.map((t) => [t.name, t.rows]);
  await menu("Clean", "Group and total rows…");
  await waitFor(() => shown(".reshape-dialog"), { what: "the group dialog" });
  assert.equal(await message(".reshape-dialog"), "Pick a column to group by, or a column to add up.");
  await chip("One row for each different", "region");
  await choose('[aria-label="Column for calculation 1"]', "amount");
  await press(".reshape-dialog button", "Add another total");
  await waitFor(() => shown('[aria-label="Calculation 2"]'), { what: "the second total" });
  await choose('[aria-label="Calculation 2"]', "avg");
  await choose('[aria-label="Column for calculation 2"]', "amount");
  const sentence = "The new tab will have 3 rows and 4 columns. Your file is not changed.";
  await waitFor(async () => (await message(".reshape-dialog")) === sentence, { what: "the preview's sentence", timeout: 60000 });
  assert.equal(await app.execute(`return document.querySelectorAll(".reshape-dialog .panel-preview-table tbody tr").length`), 3);
  const asked = (await calls("reshape_preview")).at(-1);
  assert.deepEqual(asked.args.shape, { kind: "group", by: ["region"], measures: [["amount", "sum"], ["amount", "avg"]] });
  await app.screenshot("reshape-group");
  await press(".reshape-dialog button", "Make new tab");
  await waitFor(async () => (await status()).tabs.length === before.length + 1 && (await status()).ingest === "done", {
    what: "the grouped tab",
    timeout: 60000,
  });
  // The back end's status can show the change before the page has taken the reply that closes it.
  await waitFor(async () => (await shown(".reshape-dialog")) === false, { what: "the dialog closed" });
  await waitFor(
    () =>
      app.execute(`return [...document.querySelectorAll(".grid .th-name")].some((h) => h.textContent === "average of amount")
        && !!document.querySelector(".grid .body .row .cell")?.textContent`),
    { what: "the new tab's rows in the grid", timeout: 60000 },
  );
  // The new tab is drawn from the step's reply, which brought its status and first rows: those fetch_rows gives.
  const applied = (await app.calls()).find((c) => c.name === "reshape_apply");
  assert.equal(applied.args.firstRows, 256);
  const made = applied.value;
  assert.equal(made.status.tabs.find((t) => t.active)?.name, "sales_grouped.csv");
  assert.deepEqual(made.rows, (await app.invoke("fetch_rows", { start: 0, count: 256 })).value);
  const firstCells = await app.execute(
    `return [...document.querySelectorAll(".grid .body .row")].map((r) => r.querySelector(".cell")?.textContent ?? "")`,
  );
  assert.deepEqual(firstCells.slice(0, made.rows.rows.length), made.rows.rows.map((r) => r.cells[0]));
  const { cols, rows } = await tabRows();
  assert.equal(cols.length, 4);
  const expected = reader(
    `SELECT region, CAST(count(*) AS VARCHAR), ${numberText("sum(amount::DOUBLE)")}, ${numberText("avg(amount::DOUBLE)")}
     FROM read_csv(${quoted(file)}) GROUP BY region`,
  );
  assert.deepEqual(sorted(rows), sorted(expected.rows));
  const after = (await status()).tabs.map((t) => [t.name, t.rows]);
  for (const [name, n] of before) assert.deepEqual(after.find(([m]) => m === name), [name, n]);
  await activate("sales.csv");
});

test("turning the months into rows gives UNPIVOT's rows, and a column kept and turned asks nothing", async () => {
  await app.logCalls();
  await menu("Clean", "Turn columns into rows…");
  await waitFor(() => shown(".reshape-dialog"), { what: "the unpivot dialog" });
  await chip("Keep as they are", "region");
  await chip("Keep as they are", "product");
  for (const m of MONTHS) await chip("Turn into rows", m);
  await chip("Keep as they are", "Jan");
  await waitFor(async () => (await message(".reshape-dialog")) === "A column cannot be both kept and turned into rows.", { what: "the refusal" });
  assert.equal(await tone(".reshape-dialog"), "notice warn");
  const askedBefore = (await calls("reshape_preview")).length;
  await chip("Keep as they are", "Jan");
  await waitFor(async () => (await message(".reshape-dialog"))?.startsWith("The new tab will have") ?? false, { what: "the preview", timeout: 60000 });
  const asks = await calls("reshape_preview");
  // Only the request after the refusal was asked; the refused one never was.
  assert.equal(asks.length, askedBefore + 1);
  assert.deepEqual(asks.at(-1).args.shape.ids, ["region", "product"]);
  const tabs = (await status()).tabs.length;
  await press(".reshape-dialog button", "Make new tab");
  await waitFor(async () => (await status()).tabs.length === tabs + 1 && (await status()).ingest === "done", { what: "the unpivoted tab", timeout: 60000 });
  const { cols, rows } = await tabRows();
  assert.deepEqual(cols, ["region", "product", "attribute", "value"]);
  const expected = reader(
    `UNPIVOT (SELECT region, product, ${MONTHS.map((m) => `CAST(${m} AS VARCHAR) AS ${m}`).join(", ")} FROM read_csv(${quoted(file)}))
     ON ${MONTHS.join(", ")} INTO NAME attribute VALUE value`,
  );
  assert.ok(expected.rows.length < 12 * 12, "some cells are empty");
  assert.deepEqual(sorted(rows), sorted(expected.rows));
  await activate("sales.csv");
});

test("the split panel previews two named columns, warns on an absent separator and records one split", async () => {
  const before = await steps();
  await menu("Clean", "Split region…");
  await waitFor(() => shown(".modal-layer .splitpanel"), { what: "the split panel" });
  await choose(".splitpanel .split-card", "|", "Split on");
  await choose(".splitpanel .split-card", "name", "Column to split");
  await waitFor(async () => (await message(".splitpanel")) === "Nothing to split. That separator is not in this column", { what: "the warning", timeout: 60000 });
  assert.equal(await tone(".splitpanel"), "notice warn");
  assert.equal(await app.execute(`return [...document.querySelectorAll(".splitpanel button")].find((b) => b.textContent === "Split column").disabled`), true);
  await choose(".splitpanel .split-card", " ", "Split on");
  await waitFor(async () => (await message(".splitpanel")) === "Splits into 2 columns", { what: "the preview", timeout: 60000 });
  // "NAME 1" is taken in another letter case, so the first new column is numbered on.
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll(".splitpanel .panel-preview-table th")].map((t) => t.textContent)`), [
    "name 1 (2)",
    "name 2",
  ]);
  await app.screenshot("reshape-split");
  await press(".splitpanel button", "Split column");
  await waitFor(async () => (await steps()).length === before.length + 1 && (await status()).view_state !== "building", { what: "the split step", timeout: 60000 });
  assert.equal((await steps()).at(-1), "split");
  const headers = (await status()).headers;
  assert.ok(headers.includes("name 1 (2)") && headers.includes("name 2"), headers.join(","));
  // The back end's status can show the change before the page has taken the reply that closes it.
  await waitFor(async () => (await shown(".splitpanel")) === false, { what: "the split panel closed" });
});

test("debit and credit previews eight rows, records add, drop, drop, refuses a taken name and makes one step with the switch off", async () => {
  const open = async () => {
    await menu("Clean", "Combine debit and credit into one amount…");
    await waitFor(() => shown(".money-dialog"), { what: "the debit-and-credit dialog" });
  };
  const combine = () => press(".money-dialog button", "Combine");
  await open();
  await choose(".money-dialog .money-field", "money_out", "Money out of the account");
  await choose(".money-dialog .money-field", "money_in", "Money into the account");
  assert.equal(await message(".money-dialog"), "amount will be money_in minus money_out, so money out reads as a negative number.");
  await typeInto(".money-dialog .money-field", "Call the new column", "signed");
  await waitFor(async () => (await app.execute(`return document.querySelectorAll(".money-dialog .panel-preview-table tbody tr").length`)) === 8, {
    what: "the eight preview rows",
    timeout: 60000,
  });
  await app.screenshot("reshape-money");
  const before = (await steps()).length;
  await combine();
  await waitFor(async () => !(await shown(".money-dialog")) && (await steps()).length === before + 3, { what: "three steps", timeout: 60000 });
  assert.deepEqual((await steps()).slice(-3), ["add", "drop", "drop"]);
  const headers = (await status()).headers;
  assert.ok(headers.includes("signed") && !headers.includes("money_out") && !headers.includes("money_in"), headers.join(","));

  // The file's own amount column makes the name taken: refused, and neither column is dropped.
  await open();
  await choose(".money-dialog .money-field", "Jan", "Money out of the account");
  await choose(".money-dialog .money-field", "Feb", "Money into the account");
  await combine();
  await waitFor(async () => (await tone(".money-dialog")) === "notice bad", { what: "the refusal", timeout: 60000 });
  assert.match(await message(".money-dialog"), /already a column called 'amount'/);
  assert.equal((await steps()).length, before + 3);
  assert.ok((await status()).headers.includes("Jan") && (await status()).headers.includes("Feb"));

  await typeInto(".money-dialog .money-field", "Call the new column", "net");
  await app.execute(`document.querySelector(".money-dialog .check input").click()`);
  await app.execute(`document.querySelector(".money-dialog .notice [title='Dismiss']")?.click()`);
  await combine();
  await waitFor(async () => !(await shown(".money-dialog")) && (await steps()).length === before + 4, { what: "one step", timeout: 60000 });
  assert.equal((await steps()).at(-1), "add");
  const after = (await status()).headers;
  assert.ok(after.includes("net") && after.includes("Jan") && after.includes("Feb"), after.join(","));
});
