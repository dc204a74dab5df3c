// The pivot panel in the real window, over a file made here: region and quarter with blanks among them, a numeric
// amount, a text note, and an email column of more values than the panel shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROWS = 40000;
const EMAILS = 300;
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");

const REGIONS = ["North", "South", "East", "West", ""];
const QUARTERS = ["Q1", "Q2", "Q3", "Q4", ""];

let app;
let dir;
let csv;

const panel = (script, ...args) =>
  app.execute(`const panel = document.querySelector(".pivot"); if (!panel) return null; ${script}`, ...args);
const panelMessage = () => panel(`return panel.querySelector(".notice-headline")?.textContent ?? ""`);
// The table as the panel shows it: one list of cell texts per row, headings included.
const shownTable = () =>
  panel(`const t = panel.querySelector(".pv-table"); if (!t || panel.querySelector(".working-line")) return null;
         return [...t.querySelectorAll("tr")].map((r) => [...r.children].map((c) => c.textContent));`);
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);

async function choose(label, value) {
  const done = await panel(
    `const f = [...panel.querySelectorAll(".pv-field, select[aria-label]")].find((e) =>
       (e.tagName === "SELECT" ? e.getAttribute("aria-label") : e.firstElementChild.textContent).startsWith(arguments[0]));
     const s = f.tagName === "SELECT" ? f : f.querySelector("select");
     s.value = arguments[1]; s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
    label,
    value,
  );
  assert.equal(done, value);
}
async function tableOf(rowCol, colCol) {
  let t = null;
  await waitFor(async () => (t = await shownTable()) !== null && t[0][0] === `${rowCol} by ${colCol}`, {
    what: `the table of ${rowCol} by ${colCol}`,
    timeout: 60000,
  });
  return t;
}
// The button is enabled once the file can be queried.
const toolbarPivot = () =>
  waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="pivot"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { what: "the toolbar's Pivot", timeout: 60000 },
  );
const reader = (sql) => JSON.parse(execFileSync(READER, [sql], { encoding: "utf8" }));
const quoted = (path) => `'${path.replaceAll("'", "''")}'`;
// The panel's cell texts as numbers ("1,234" is 1234; empty is null), and "(blank)" headings as empty labels.
const SCALE = { "": 1, k: 1e3, M: 1e6, B: 1e9, T: 1e12 };
const chartValue = (text) => {
  const m = /^(-?[\d,.]+)([kMBT]?)$/.exec(text);
  return m ? Number(m[1].replaceAll(",", "")) * SCALE[m[2]] : NaN;
};
const asNumbers = (table) =>
  table.slice(1).map((r) => [r[0] === "(blank)" ? "" : r[0], ...r.slice(1).map((c) => (c === "" ? null : chartValue(c)))]);
const fromText = (rows) => rows.map((r) => [r[0] ?? "", ...r.slice(1).map((c) => (c === null || c === "" ? null : Number(c)))]);
// Settled and unfocused, so the title's tooltip does not cover the message line.
async function picture(name) {
  await waitFor(() => panel(`return !panel.querySelector(".working-line")`), { what: "the panel settled", timeout: 60000 });
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot(name);
}
const saveAs = (path) => [{ key: "ctrl+a" }, { type: path }, { key: "Return" }];

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-pivot-"));
  csv = join(dir, "sales.csv");
  let text = "region,quarter,amount,note,email\n";
  for (let i = 0; i < ROWS; i++)
    text += `${REGIONS[i % 5]},${QUARTERS[(i >> 3) % 5]},${(i % 97) + 0.5},note ${i % 11},user${i % EMAILS}@example.com\n`;
  await writeFile(csv, text);
  app = await startZarnu({ env: { LANG: "en_US.UTF-8" } });
  await app.ready();
  await grantRead(app.root, [csv]);
  const opened = await app.invoke("open_file", { path: csv });
  assert.equal(opened.error, undefined, opened.error);
  await app.waitForText(".sb-rows", "40,000 rows", { timeout: 60000 });
  // The checks after the load (kinds, strays, the row copy) show in no status: the cases start once they are over,
  // so that nothing they publish lands between a case's choices.
  await app.backendQuiet();
  await app.logCalls();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("the toolbar's Pivot opens the panel expanded on the suggested columns, then the table with totals and shading", async () => {
  await toolbarPivot();
  await waitFor(() => app.execute(`return !!document.querySelector(".rail-expanded .pivot.expanded")`), { what: "the panel" });
  const first = await tableOf(...(await waitFor(async () => {
    const c = (await calls("pivot"))[0];
    return c ? [c.args.rowCol, c.args.colCol] : null;
  }, { what: "the first pivot" })));
  const suggest = (await calls("pivot_suggest"))[0];
  assert.ok(suggest, "the suggestion was asked");
  assert.equal((await calls("pivot"))[0].args.colCol, suggest.value.col_col);
  assert.ok(first.length > 1);

  await choose("Rows", "region");
  await choose("Columns", "quarter");
  const t = await tableOf("region", "quarter");
  assert.deepEqual(t[0].slice(1, -1).sort(), ["(blank)", "Q1", "Q2", "Q3", "Q4"]);
  assert.equal(t[0].at(-1), "Total");
  assert.deepEqual(t.slice(1, -1).map((r) => r[0]).sort(), ["(blank)", "East", "North", "South", "West"]);
  assert.deepEqual(t.at(-1), ["Total", "8,000", "8,000", "8,000", "8,000", "8,000", "40k"]);
  // The busiest cell is shaded fully, the quietest not at all.
  const shades = await panel(
    `return [...panel.querySelectorAll(".pv-table tbody tr:not(.pv-totals) td:not(.pv-total)")].map((c) => c.style.background);`,
  );
  assert.ok(shades.some((s) => /26(\.0)?%/.test(s)), shades.join(" | "));
  assert.ok(shades.some((s) => /\b0(\.0)?%/.test(s)), shades.join(" | "));
  assert.equal(await panel(`return panel.querySelector(".pv-caption").textContent`), "5 rows × 5 columns");
  await picture("pivot-shaded");
});

test("hints: a measure without its column, an average of text, and the busiest-rows note", async () => {
  await choose("Show", "sum");
  await choose("Column to take", "");
  await waitFor(async () => (await panelMessage()) === "Pick the column to take the total of.", { what: "the hint" });
  assert.equal(await panel(`return panel.querySelector(".tb-export-group .tb-action").disabled`), true);
  await picture("pivot-hint");

  await choose("Show", "avg");
  await choose("Column to take", "note");
  await waitFor(
    async () =>
      (await panelMessage()) ===
      'Every cell is empty because "note" holds no numbers to take the average of. Pick a numeric column, or switch to "Number of rows".',
    { what: "the text-column hint", timeout: 60000 },
  );

  await choose("Show", "count");
  await choose("Rows", "email");
  await tableOf("email", "quarter");
  await waitFor(
    async () => (await panelMessage()) === "Showing the busiest 200 rows. The totals still cover everything.",
    { what: "the limit note" },
  );
  await choose("Rows", "region");
  await tableOf("region", "quarter");
});

test("closing and reopening shows the stored table at once, with no pivot asked", async () => {
  await panel(`panel.querySelector(".panel-head .close-x").click(); return true;`);
  await waitFor(() => app.execute(`return !document.querySelector(".pivot")`), { what: "the panel closed" });
  await app.logCalls();
  // The first frame after the click already holds the table.
  await waitFor(() => app.execute(`return !document.querySelector('[data-tb="pivot"]').disabled`), { what: "the button" });
  const firstFrame = await app.execute(
    `document.querySelector('[data-tb="pivot"]').click();
     await new Promise((r) => requestAnimationFrame(() => r()));
     const p = document.querySelector(".pivot");
     return p ? { table: !!p.querySelector(".pv-table"), working: !!p.querySelector(".working-line") } : null;`,
  );
  assert.deepEqual(firstFrame, { table: true, working: false });
  await tableOf((await shownTable())[0][0].split(" by ")[0], (await shownTable())[0][0].split(" by ")[1]);
  assert.deepEqual(await calls("pivot"), []);
});

test("Stop during a pivot cancels the pivot only and closes the panel", async () => {
  await app.logCalls();
  // A choice not asked before, then Stop as soon as its working line is drawn, while the pivot is still out.
  const stopped = await panel(
    `return await new Promise((done) => {
       const watch = new MutationObserver(() => {
         const stop = [...panel.querySelectorAll(".working-line button")].find((b) => b.textContent === "Stop");
         if (!stop) return;
         watch.disconnect();
         stop.click();
         done(true);
       });
       watch.observe(panel, { childList: true, subtree: true });
       const s = [...panel.querySelectorAll(".pv-field")].find((f) => f.firstElementChild.textContent === "Columns").querySelector("select");
       s.value = "note"; s.dispatchEvent(new Event("change", { bubbles: true }));
       setTimeout(() => done(false), 20000);
     });`,
  );
  assert.equal(stopped, true);
  await waitFor(() => app.execute(`return !document.querySelector(".pivot")`), { what: "the panel closed" });
  assert.deepEqual((await calls("cancel")).map((c) => c.args), [{ what: "pivot" }]);
});

test("exports CSV, TSV, JSON and Excel holding what the panel shows; personal labels stop an export", async () => {
  await toolbarPivot();
  await waitFor(() => app.execute(`return !!document.querySelector(".pivot")`), { what: "the panel" });
  await waitFor(() => panel(`return !panel.querySelector(".working-line")`), { what: "the panel settled", timeout: 60000 });
  await choose("Rows", "region");
  await choose("Columns", "quarter");
  const shown = asNumbers(await tableOf("region", "quarter"));

  const exportAs = async (format, dest) => {
    await app.logCalls();
    const open =
      format === "csv"
        ? () => panel(`panel.querySelector(".tb-export-group .tb-action").click(); return true;`)
        : async () => {
            await panel(`panel.querySelector(".tb-export-arrow").click(); return true;`);
            await waitFor(() => app.execute(`return !!document.querySelector(".tb-export-menu")`), { what: "the format menu" });
            await app.execute(
              `[...document.querySelectorAll(".tb-export-opt")].find((o) => o.querySelector("b").textContent === arguments[0]).click(); return true;`,
              { xlsx: "Excel", tsv: "TSV", json: "JSON" }[format],
            );
          };
    await app.answerDialog(open, saveAs(dest));
    await waitFor(async () => (await calls("export_pivot")).some((c) => c.end !== null), { what: `the ${format} export`, timeout: 60000 });
    const done = (await calls("export_pivot")).at(-1);
    assert.ok(!done.error, done.error);
    assert.equal((await calls("pick_save")).at(-1).args.options.defaultPath, `region-by-quarter.${format}`);
  };

  const readText = (file, delim) =>
    fromText(reader(`SELECT * FROM read_csv(${quoted(file)}, header = true, all_varchar = true, delim = '${delim}')`).rows);
  await exportAs("csv", join(dir, "p.csv"));
  assert.deepEqual(readText(join(dir, "p.csv"), ","), shown);
  await exportAs("tsv", join(dir, "p.tsv"));
  assert.deepEqual(readText(join(dir, "p.tsv"), "\\t"), shown);

  await exportAs("json", join(dir, "p.json"));
  const objects = reader(`SELECT json::VARCHAR FROM read_json_objects(${quoted(join(dir, "p.json"))}, format = 'array')`).rows.map(
    (r) => JSON.parse(r[0]),
  );
  const heads = (await shownTable())[0].slice(1).map((h) => (h === "(blank)" ? "" : h));
  assert.deepEqual(
    objects.map((o) => [o.region ?? "", ...heads.map((h) => o[h] ?? null)]),
    shown,
  );

  await exportAs("xlsx", join(dir, "p.xlsx"));
  execFileSync("soffice", [
    `-env:UserInstallation=file://${join(dir, "profile")}`, "--headless", "--norestore", "--convert-to", "csv", "--outdir", join(dir, "lo"),
    join(dir, "p.xlsx"),
  ]);
  assert.deepEqual(readText(join(dir, "lo", "p.csv"), ","), shown);

  // Email addresses as row labels, with the switch off: refused with its sentence, nothing written.
  await choose("Rows", "email");
  await tableOf("email", "quarter");
  const dest = join(dir, "personal.csv");
  await app.answerDialog(() => panel(`panel.querySelector(".tb-export-group .tb-action").click(); return true;`), saveAs(dest));
  await waitFor(async () => (await panel(`return panel.querySelector(".notice.bad .notice-headline")?.textContent ?? ""`)).includes("personal data"), {
    what: "the refusal",
    timeout: 60000,
  });
  await assert.rejects(stat(dest));
  assert.ok(await readFile(join(dir, "p.csv"), "utf8"));
});
