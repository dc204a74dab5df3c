// Joining, comparing and matching files, and a cleanup run over a folder, in the real window over files made here;
// what the program writes is read back with the DuckDB reader.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, beforeEach, test } from "node:test";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";

const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const BIG_ROWS = 1_500_000;
const FILES = ["orders.csv", "customers.csv", "orders-later.csv", "big.csv", "clients.csv", "registry.csv", "sample.csv"];

let app;
let dir;
const path = (name) => join(dir, name);

const reader = (sql) => JSON.parse(execFileSync(READER, [sql], { encoding: "utf8", maxBuffer: 1 << 28 }));
const quoted = (p) => `'${p.replaceAll("'", "''")}'`;
const status = async () => (await app.invoke("status")).value;
const shown = (selector) => app.execute(`return !!document.querySelector(arguments[0])`, selector);
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);

async function click(selector) {
  const el = await app.find(selector);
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
// Clicks the first enabled element under `selector` whose text starts with `text`, once there is one.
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
  await app.execute(`document.querySelector("[data-pick]").scrollIntoView({ block: "center" })`);
  await click("[data-pick]");
}
// The same, clicked from the page (a button inside a modal's scrolled body).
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
const menu = async (title, item) => {
  await clickText(".mb-title", title);
  await clickText(".menu-item", item);
};
// Sets the select inside the first element of `scope` whose text starts with `label` (or the select `label` names).
async function choose(scope, label, value) {
  await waitFor(
    () => app.execute(`return [...document.querySelectorAll(arguments[0])].some((e) => e.textContent.trim().startsWith(arguments[1]))`, scope, label),
    { what: `the field ${label}`, timeout: 30000 },
  );
  const done = await app.execute(
    `const f = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
     if (!f) return null; const s = f.tagName === "SELECT" ? f : f.querySelector("select");
     s.value = arguments[2]; s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
    scope,
    label,
    value,
  );
  const options = await app.execute(
    `const f = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
     const s = f?.tagName === "SELECT" ? f : f?.querySelector("select"); return s ? [...s.options].map((o) => o.value + "=" + o.textContent) : null;`,
    scope,
    label,
  );
  assert.equal(done, String(value), `${label} = ${value} among ${JSON.stringify(options)}`);
}
const panelMessage = () => app.execute(`return document.querySelector(".joinpanel .panel-head-wrap .notice-headline")?.textContent ?? null`);
const statValues = () => app.execute(`return [...document.querySelectorAll(".joinpanel .join-stat")].map((c) => c.textContent)`);
const joinButton = () =>
  app.execute(`const b = document.querySelector(".joinpanel .join-foot button"); return b ? { text: b.textContent, disabled: b.disabled } : null;`);

// Opens each file and waits for its load, so that every tab can be combined.
async function openFiles(...names) {
  for (const name of names) {
    const opened = await app.invoke("open_file", { path: path(name) });
    assert.equal(opened.error, undefined, opened.error);
    await waitFor(async () => (await status()).ingest === "done", { what: `${name} loaded`, timeout: 120000 });
  }
  await waitFor(async () => (await status()).tabs.filter((t) => t.path).length >= names.length && (await status()).ingest === "done", {
    what: "the files",
    timeout: 120000,
  });
}
async function activate(name) {
  const i = (await status()).tabs.findIndex((t) => t.name === name);
  assert.ok(i >= 0, name);
  await app.invoke("switch_tab", { index: i });
  await waitFor(async () => (await status()).tabs[i].active && (await status()).ingest === "done", { what: `tab ${name}`, timeout: 60000 });
  // The window's own status shows it too, so the panels open on it.
  await waitFor(() => app.execute(`return document.querySelector(".tabbar [aria-selected='true'] .tab-name")?.textContent === arguments[0]`, name), {
    what: `the window on ${name}`,
    timeout: 30000,
  });
}
const tabIndex = async (name) => (await status()).tabs.findIndex((t) => t.name === name);
async function openJoin() {
  await waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="join"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { what: "the toolbar's Join", timeout: 60000 },
  );
  await waitFor(() => shown(".rail-expanded .joinpanel.expanded"), { what: "the join panel" });
}
const closeJoin = async () => {
  await app.execute(`document.querySelector(".joinpanel .panel-head .close-x").click()`);
  await waitFor(async () => !(await shown(".joinpanel")), { what: "the panel to close" });
};
// The current tab's rows as texts by header, blanks as null.
async function tabRows() {
  const s = await status();
  const cols = s.headers.filter((h) => h !== "__rid");
  const rows = (await app.invoke("fetch_rows", { start: 0, count: 10000 })).value.rows;
  return { cols, rows: rows.map((r) => r.cells.map((c) => (c === "" || c === null || c === undefined ? null : String(c)))) };
}
const sorted = (rows) => rows.map((r) => JSON.stringify(r)).sort();

// What an earlier test left open goes, so one failure does not take the next test with it.
beforeEach(async () => {
  if (!app) return;
  await app.execute(`document.querySelectorAll(".joinpanel .panel-head .close-x, .modal .modal-title-row .close-x").forEach((b) => b.click())`);
  await waitFor(async () => !(await shown(".joinpanel, .modal")), { what: "the panels to close" });
});

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-combine-"));
  // Orders by customer; customer 3 is there twice, so a left join multiplies its orders, and customer 9 has none.
  let orders = "OrderID,CustomerID,amount\n";
  for (let i = 1; i <= 12; i++) orders += `${i},${i === 12 ? 9 : (i % 4) + 1},${i * 10}\n`;
  await writeFile(path("orders.csv"), orders);
  await writeFile(path("customers.csv"), "customer_id,name\n1,Ann\n2,Bo\n3,Cy\n3,Cy again\n4,Di\n");
  // Orders again: 2 and 5 changed, 12 gone, 13 new.
  let later = "OrderID,CustomerID,amount\n";
  for (let i = 1; i <= 13; i++) if (i !== 12) later += `${i},${i === 13 ? 1 : (i % 4) + 1},${i === 2 || i === 5 ? i * 10 + 1 : i * 10}\n`;
  await writeFile(path("orders-later.csv"), later);
  let big = "OrderID,CustomerID,amount\n";
  for (let i = 0; i < BIG_ROWS; i++) big += `${i},${i % 1000},${i % 97}\n`;
  await writeFile(path("big.csv"), big);
  await writeFile(path("clients.csv"), "company,city\nAcme Inc,Oslo\nGlobex,Rome\nInitech LLC,Lima\nUmbrella Corp,Kyiv\nHooli,Pune\n");
  await writeFile(path("registry.csv"), "firm,number\n\"ACME, Inc.\",100\nGlobex,200\nInitech,300\nUmbrela Corp,400\n");
  await mkdir(path("monthly"));
  await mkdir(path("cleaned"));
  await writeFile(path("monthly/jan.csv"), "id,amt,region\n1,10,North\n2,20,South\n3,30,North\n");
  await writeFile(path("monthly/feb.csv"), "id,amt,region\n4,40,North\n5,50,East\n");
  await writeFile(path("monthly/mar.csv"), "id,AMT,region\n6,60,South\n7,70,North\n8,80,North\n");
  await writeFile(path("sample.csv"), "id,amt,region\n1,10,North\n2,20,South\n");
  // Every file is granted before the window starts, as if each had been picked once before.
  const home = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  await grantRead(home, FILES.map(path));
  app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
  await app.ready();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("with one file open the join panel shows only its notice and a disabled button", async () => {
  await openFiles("orders.csv");
  await openJoin();
  assert.equal(
    await app.textOf(".joinpanel > .notice .notice-headline"),
    "Open a second file in another tab first to join or compare with this sheet.",
  );
  assert.equal(await shown(".joinpanel .join-card"), false);
  assert.deepEqual(await joinButton(), { text: "Join", disabled: true });
  await closeJoin();
});

test("the toolbar's Join pairs the keys, warns that rows multiply and opens the joined tab", async () => {
  await openFiles("customers.csv");
  await activate("orders.csv");
  await app.logCalls();
  await openJoin();
  const selects = () => app.execute(`return [...document.querySelectorAll(".joinpanel .join-card select")].map((s) => s.value)`);
  const [orders, customers] = [await tabIndex("orders.csv"), await tabIndex("customers.csv")];
  await waitFor(async () => JSON.stringify(await selects()) === JSON.stringify([String(orders), "CustomerID", String(customers), "customer_id"]), {
    what: "the paired keys",
  });
  await choose(".joinpanel .join-kind", "How to combine", "left");
  await waitFor(async () => (await panelMessage())?.startsWith("The key repeats on the other side, so rows multiply: 12 became 15"), {
    what: "the warning",
    timeout: 60000,
  });
  assert.deepEqual(await statValues(), ["11matching rows", "1only in orders.csv", "0only in customers.csv", "15rows in the result"]);
  const tabs = (await status()).tabs.length;
  await clickText(".joinpanel .join-foot button", "Join");
  await waitFor(async () => (await status()).tabs.length === tabs + 1 && (await status()).ingest === "done", {
    what: "the joined tab",
    timeout: 60000,
  });
  // The back end's status can show the new tab before the page has taken the reply that closes the panel.
  await waitFor(async () => (await shown(".joinpanel")) === false, { what: "the join panel closed" });
  const { cols, rows } = await tabRows();
  const expected = reader(
    `SELECT ${cols.map((c) => `CAST("${c}" AS VARCHAR)`).join(", ")} FROM read_csv(${quoted(path("orders.csv"))}) o
     LEFT JOIN read_csv(${quoted(path("customers.csv"))}) c ON o.CustomerID = c.customer_id`,
  );
  assert.equal(rows.length, 15);
  assert.deepEqual(sorted(rows), sorted(expected.rows));
});

test("append lines the columns up by name, and compare counts what changed", async () => {
  await openFiles("orders-later.csv");
  await activate("orders.csv");
  await openJoin();
  await choose(".joinpanel .join-card", "Second file", await tabIndex("orders-later.csv"));
  await choose(".joinpanel .join-kind", "How to combine", "append");
  const keys = await app.execute(
    `return [...document.querySelectorAll(".joinpanel .join-card .join-field:nth-of-type(2)")].map((f) => [f.firstElementChild.textContent, f.querySelector("select").disabled])`,
  );
  assert.deepEqual(keys, [
    ["Columns line up by name", true],
    ["Columns line up by name", true],
  ]);
  await waitFor(async () => (await statValues()).at(-1) === "24rows in the result", { what: "the append check", timeout: 60000 });

  await choose(".joinpanel .join-kind", "How to combine", "compare");
  await choose(".joinpanel .join-card", "First file", await tabIndex("orders.csv"));
  await app.execute(
    `for (const s of [...document.querySelectorAll(".joinpanel .join-card .join-field:nth-of-type(2) select")]) {
       s.value = "OrderID"; s.dispatchEvent(new Event("change", { bubbles: true })); }`,
  );
  await waitFor(async () => (await statValues()).join("|") === "2changed|1only in orders.csv|1only in orders-later.csv|9the same", {
    what: "the compare counts",
    timeout: 60000,
  });
  assert.match(await app.execute(`return document.querySelector(".joinpanel .dp-label").textContent`), /^What changedShowing (all|first)/);
  const changed = await app.execute(`return [...document.querySelectorAll(".joinpanel .panel-preview-table tbody tr")].length`);
  assert.ok(changed > 0);
  assert.deepEqual(await joinButton(), { text: "Compare", disabled: false });
  await app.screenshot("combine-join-compare");
  await closeJoin();
});

test("Stop on a large file's check cancels the join work", async () => {
  await openFiles("big.csv");
  await activate("big.csv");
  await app.logCalls();
  await openJoin();
  // Clicked from inside the page as soon as the check is asked, before a large check can answer.
  await app.execute(
    `return new Promise((done) => { const t = setInterval(() => {
       const asked = (window.__zarnuCalls || []).some((c) => c.name === "join_check");
       const stop = [...document.querySelectorAll(".joinpanel .join-placeholder button")].find((b) => b.textContent === "Stop");
       if (asked && stop) { clearInterval(t); stop.click(); done(true); } }, 5); setTimeout(() => done(false), 15000); });`,
  );
  await waitFor(async () => (await calls("cancel")).length > 0, { what: "the cancel" });
  assert.deepEqual((await calls("cancel")).map((c) => c.args), [{ what: "join" }]);
  await waitFor(async () => (await panelMessage()) === "Check cancelled", { what: "the cancelled check" });
  await closeJoin();
});

test("Match names reads how many rows match, lists the inexact ones and opens a tab with every row", async () => {
  await openFiles("clients.csv", "registry.csv");
  await activate("clients.csv");
  await app.logCalls();
  const before = (await status()).tabs.map((t) => [t.name, t.rows]);
  await menu("Data", "Match names against another file…");
  await waitFor(() => shown(".match-dialog"), { what: "the match dialog" });
  await choose(".match-dialog .match-field", "Match against", await tabIndex("registry.csv"));
  const message = () => app.execute(`return document.querySelector(".match-dialog .notice-headline")?.textContent ?? null`);
  let preview;
  await waitFor(
    async () => {
      preview = (await calls("match_preview")).filter((c) => c.end !== null && c.args.other === before.findIndex(([n]) => n === "registry.csv")).at(-1)?.value;
      return preview && (await message()) !== "Matching the names…";
    },
    { what: "the preview", timeout: 60000 },
  );
  assert.equal(preview.rows, 5);
  const parts = [`${preview.exact + preview.tidy} of 5 rows match`];
  if (preview.close > 0) parts.push(`${preview.close} are close spellings to check`);
  parts.push(`${preview.none} have no match`);
  assert.equal(await message(), `${parts.join(", ")}.`);
  assert.ok(preview.samples.length > 0 && preview.none > 0, JSON.stringify(preview));
  const samples = await app.execute(
    `return [...document.querySelectorAll(".match-dialog .panel-preview-table tbody tr")].map((r) => [...r.children].map((c) => c.textContent))`,
  );
  assert.deepEqual(samples, preview.samples);
  assert.ok(samples.every(([here, there]) => here !== there));
  await app.screenshot("combine-match");
  const tabs = (await status()).tabs.length;
  await clickText(".match-dialog button", "Make new tab");
  await waitFor(async () => (await status()).tabs.length === tabs + 1 && (await status()).ingest === "done", {
    what: "the matched tab",
    timeout: 60000,
  });
  const { cols, rows } = await tabRows();
  assert.equal(rows.length, 5);
  assert.ok(cols.includes("company") && cols.includes("match"), cols.join(","));
  const after = (await status()).tabs.map((t) => [t.name, t.rows]);
  for (const [name, n] of before) assert.deepEqual(after.find(([m]) => m === name), [name, n]);
});

test("a cleanup over a folder checks, maps, runs and stacks its files", async () => {
  const inDir = path("monthly");
  const outDir = path("cleaned");
  await openFiles("sample.csv");
  await activate("sample.csv");
  for (const op of [
    { type: "rename_column", col: "amt", to: "amount" },
    { type: "filter", col: "region", kind: "equals", value: "North" },
  ]) {
    const r = await app.invoke("apply_op", { op });
    assert.equal(r.error, undefined, r.error);
  }
  await waitFor(async () => (await status()).headers.includes("amount") && (await status()).view_state !== "building", {
    what: "the steps",
    timeout: 60000,
  });
  await menu("File", "Apply these steps to a folder…");
  await waitFor(() => shown(".batch-dialog"), { what: "the folder window" });
  const line = () => app.execute(`return document.querySelector(".batch-dialog .batch-check")?.textContent ?? null`);
  const folderPick = (p) => [{ key: "ctrl+l" }, { type: p }, { key: "Return" }];
  await app.logCalls();
  await app.answerDialog(() => press(".batch-dialog button", "Choose folder"), folderPick(inDir));
  await waitFor(async () => (await line()) !== null, { what: "the folder check", timeout: 60000 });
  assert.equal(await line(), "2 of 3 files match this cleanup. The rest are held back until you say which column to use.");
  const options = await app.execute(`return [...document.querySelectorAll(".batch-dialog .batch-map option")].map((o) => o.textContent)`);
  assert.ok(options.includes("AMT (looks right)"), options.join("|"));
  await choose(".batch-dialog .batch-map", "Use for amt", "AMT");
  await waitFor(async () => (await line()) === "All 3 files match this cleanup.", { what: "the mapped check", timeout: 60000 });

  await app.answerDialog(() => press(".batch-dialog button", "Save results in"), folderPick(outDir));
  await waitFor(async () => (await calls("batch_schema")).some((c) => c.args.outFolder === outDir && c.end !== null), {
    what: "the check with the results folder",
    timeout: 60000,
  });
  await press(".batch-dialog button", "Add a check");
  await choose(".batch-dialog .batch-rule select[aria-label='Column']", "", "amount");
  await choose(".batch-dialog .batch-rule select[aria-label='Check']", "", "number");
  await press(".batch-dialog .dlg-foot button", "Start");
  const result = () => app.execute(`return document.querySelector(".batch-dialog .batch-result-line")?.textContent ?? null`);
  await waitFor(async () => (await result()) !== null, { what: "the run", timeout: 120000 });
  assert.equal(await result(), "3 of 3 finished cleanly.", await app.textOf(".batch-dialog .batch-results"));
  await app.screenshot("combine-folder");
  const written = (await readdir(outDir)).sort();
  assert.equal(written.length, 3, written.join(","));
  for (const name of written) {
    const back = reader(`SELECT * FROM read_csv(${quoted(join(outDir, name))}, all_varchar = true)`);
    assert.deepEqual(back.columns.filter((c) => c !== "__rid"), ["id", "amount", "region"], name);
    assert.ok(back.rows.length > 0 && back.rows.every((r) => r[back.columns.indexOf("region")] === "North"), name);
  }

  // One combined file of every row, with the file each came from.
  await app.execute(`[...document.querySelectorAll(".batch-dialog .batch-mode input")][1].click()`);
  const combined = path("combined.csv");
  await app.answerDialog(() => press(".batch-dialog .dlg-foot button", "Run again"), [{ key: "ctrl+a" }, { type: combined }, { key: "Return" }]);
  await waitFor(async () => (await result())?.startsWith("8 rows from 3 files"), { what: "the stack", timeout: 120000 });
  assert.equal((await calls("pick_save")).at(-1).args.options.defaultPath, "combined.csv");
  const all = reader(`SELECT * FROM read_csv(${quoted(combined)}, all_varchar = true)`);
  assert.equal(all.rows.length, 8);
  assert.ok(all.columns.length >= 4, all.columns.join(","));

  // The source folder chosen for the results: the back end's own sentence.
  await app.execute(`[...document.querySelectorAll(".batch-dialog .batch-mode input")][0].click()`);
  await app.answerDialog(() => press(".batch-dialog button", "Save results in"), folderPick(inDir));
  await waitFor(async () => (await calls("batch_schema")).some((c) => c.args.outFolder === inDir && c.end !== null), {
    what: "the check with the source folder for the results",
    timeout: 60000,
  });
  await press(".batch-dialog .dlg-foot button", "Run again");
  await waitFor(async () => (await app.textOf(".batch-dialog .batch-error")) !== null, { what: "the refusal", timeout: 60000 });
  assert.equal(await app.textOf(".batch-dialog .batch-error"), "Choose a different folder for the results so the originals are left alone.");
  assert.deepEqual((await readdir(inDir)).sort(), ["feb.csv", "jan.csv", "mar.csv"]);
});
