// The reshape tools' speed in the real window on a generated file, against the same commands through zarnu-cli
// and, for reference, the engine alone (the DuckDB reader) and Miller.
//   A file of ROWS rows: two text columns making about 1,000 groups, a numeric amount, twelve month columns and a
//   "First Last" name. Grouping by both text columns with the sum and average of amount: from the last pick to the
//   preview's sentence (the bound: `reshape_preview` through the runner plus the 150 ms pause plus 100 ms), and from
//   "Make new tab" to the new tab's first rows (the bound: `reshape_apply`'s own time plus one status round trip);
//   against the engine's CREATE TABLE … AS SELECT … GROUP BY and Miller's stats1 count, sum and mean. The twelve
//   months turned into rows the same way against the engine's UNPIVOT, and the split preview of the name on a space
//   through the runner against the engine's string_split over the same rows, and in the window's split panel from the
//   pick of the space to its sentence (the bound: `preview_split` through the runner plus the pause plus 100 ms).
//   Each window span is also told apart: before the command was sent, the command, and after its answer.
//   The status round trip in a bound is the runner's, and beside it the window's own (the page calling status
//   through its bridge, the median of ten on the quiet window just before the span).
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/reshape.bench.mjs [rows]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";
import { firstAfter, inBackend, quoted, timed, runner, traceStart, traceTake, untilQuiet, windowStatusRound } from "./bench-runner.mjs";

const [rowsArg] = process.argv.slice(2).filter((a) => /^\d+$/.test(a));
const ROWS = Number(rowsArg ?? 10_000_000);
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const PAUSE_MS = 150;
const SPLIT_PAUSE_MS = 150;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const FIRST = ["Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal", "Ivy", "Jo"];
const LAST = ["Smith", "Lee", "Khan", "Ruiz", "Berg", "Ode", "Park", "Nagy"];

async function writeCsv(file, header, rows, line) {
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write(`${header}\n`);
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) lines.push(line(i));
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

// 40 regions by 25 products make 1,000 groups; one month cell in seven is empty.
const file = await writeCsv(
  join(DATA, `reshape-${ROWS}.csv`),
  `region,product,amount,${MONTHS.join(",")},name`,
  ROWS,
  (i) => {
    const h = (i * 2654435761) >>> 0;
    const months = MONTHS.map((_, m) => ((h >>> m) % 7 === 0 ? "" : String((h >>> (m + 3)) % 1000)));
    return `r${h % 40},p${(h >>> 6) % 25},${(h % 100000) / 100},${months.join(",")},${FIRST[h % 10]} ${LAST[(h >>> 4) % 8]}`;
  },
);
console.log(`${file} (${ROWS} rows)`);

const readerMs = (sql) => timed(() => execFileSync(READER, [sql], { maxBuffer: 1 << 26 }));
const shell = (cmd) => timed(() => execFileSync("bash", ["-c", cmd], { maxBuffer: 1 << 26 }));


const GROUP = { kind: "group", by: ["region", "product"], measures: [["amount", "sum"], ["amount", "avg"]] };
const UNPIVOT = { kind: "unpivot", ids: ["region", "product"], values: MONTHS, name: "attribute", value: "value", skip_blank: true };

const home = await mkdtemp(join(tmpdir(), "zarnu-reshape-bench-"));
const out = await mkdtemp(join(tmpdir(), "zarnu-reshape-out-"));
await grantRead(home, [file]);
const cli = runner(home);
await cli.ask({ cmd: "open_file", args: { path: file } });
await cli.ask({ wait: 1800 });
const cliFigures = {};
// ZARNU_BENCH_ONLY=group (or unpivot) times that one alone, for rounds of it in turn with another build.
const only = (name) => !process.env.ZARNU_BENCH_ONLY || process.env.ZARNU_BENCH_ONLY === name;
for (const [name, shape] of [["group", GROUP], ["unpivot", UNPIVOT]].filter(([n]) => only(n))) {
  await cli.ask({ cmd: "reshape_preview", args: { shape } }); // the first makes the snapshot, as the window's first does
  cliFigures[name] = { preview: await cli.ask({ cmd: "reshape_preview", args: { shape } }), apply: await cli.ask({ cmd: "reshape_apply", args: { shape } }) };
  await cli.ask({ cmd: "switch_tab", args: { index: 0 } });
  await cli.ask({ wait: 1800 });
}
const split = await cli.ask({ cmd: "preview_split", args: { col: "name", sep: " " } });
const statusRound = await cli.ask({ cmd: "status", args: {} });
await cli.end();
for (const [name, f] of Object.entries(cliFigures))
  console.log(`runner ${name}: reshape_preview ${f.preview.ms.toFixed(0)} ms (${f.preview.reply.total} rows), reshape_apply ${f.apply.ms.toFixed(0)} ms`);
console.log(`runner: preview_split ${split.ms.toFixed(0)} ms (${split.reply.parts} parts), status ${statusRound.ms.toFixed(0)} ms`);

const src = `read_csv(${quoted(file)})`;
const engineGroup = readerMs(`CREATE TABLE t AS SELECT region, product, count(*), sum(amount), avg(amount) FROM ${src} GROUP BY region, product; SELECT count(*) FROM t`);
const millerGroup = shell(`mlr --icsv --ocsv stats1 -a count,sum,mean -f amount -g region,product ${quoted(file)} > ${quoted(join(out, "mlr.csv"))}`);
const engineUnpivot = !only("unpivot") ? NaN : readerMs(
  `CREATE TABLE u AS UNPIVOT (SELECT region, product, ${MONTHS.map((m) => `CAST(${m} AS VARCHAR) AS ${m}`).join(", ")} FROM ${src})
   ON ${MONTHS.join(", ")} INTO NAME attribute VALUE value; SELECT count(*) FROM u`,
);
const engineSplit = readerMs(`SELECT max(len(string_split(name, ' '))) FROM ${src}`);
console.log(`engine GROUP BY into a table ${engineGroup.toFixed(0)} ms; Miller stats1 ${millerGroup.toFixed(0)} ms; ` +
  `engine UNPIVOT into a table ${engineUnpivot.toFixed(0)} ms; engine string_split ${engineSplit.toFixed(0)} ms`);
console.log(`reshape_apply group against the engine ${((cliFigures.group?.apply.ms ?? NaN) / engineGroup).toFixed(2)}×, against Miller ` +
  `${((cliFigures.group?.apply.ms ?? NaN) / millerGroup).toFixed(3)}×; unpivot against the engine ${((cliFigures.unpivot?.apply.ms ?? NaN) / engineUnpivot).toFixed(2)}×; ` +
  `preview_split against string_split ${(split.ms / engineSplit).toFixed(2)}×`);

// Runs a page script that hands its figure to `done`, and waits for it there (a script call itself gives up
// after 20 s).
async function inPage(app, script) {
  await app.execute(`window.__figure = null; (${script})((v) => (window.__figure = v)); return true;`);
  let v = null;
  await waitFor(async () => (v = await app.execute("return window.__figure")) !== null, { timeout: 1_800_000, interval: 20, what: "the figure" });
  return v;
}
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
async function clickMenu(app, title, item) {
  for (const [selector, text] of [[".mb-title", title], [".menu-item", item]]) {
    await waitFor(
      () =>
        app.execute(
          `document.querySelectorAll("[data-pick]").forEach((e) => e.removeAttribute("data-pick"));
           const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().startsWith(arguments[1]) && !x.disabled);
           if (!e) return false; e.setAttribute("data-pick", "1"); return true;`,
          selector,
          text,
        ),
      { what: text, timeout: 60000 },
    );
    const el = await app.find("[data-pick]");
    await app.session.call("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
        { type: "pointerMove", origin: { [ELEMENT]: el.id }, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ] }],
    });
    await app.session.call("DELETE", "/actions");
  }
}
// Timed in the page: `act` runs, then the message line must leave its waiting text and read `done`'s sentence.
const untilMessage = (scope, act, ready) => `((done) => {
  const t0 = performance.now();
  let cleared = false;
  (${act})();
  const look = () => {
    const m = document.querySelector(${JSON.stringify(scope)} + " .notice-headline")?.textContent ?? "";
    // The old sentence first gives way to the waiting one.
    if (!(${ready})(m)) cleared = true;
    else if (cleared) return done([performance.now() - t0, t0]);
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})`;
const chipScript = (group, col) =>
  `() => [...document.querySelectorAll('.reshape-dialog [aria-label="${group}"] button')].find((b) => b.textContent === ${JSON.stringify(col)}).click()`;
const firstRowsScript = (header) => `((done) => {
  const t1 = performance.now();
  [...document.querySelectorAll(".reshape-dialog button")].find((b) => b.textContent === "Make new tab").click();
  const look = () => {
    const named = [...document.querySelectorAll(".grid .th-name")].some((h) => h.textContent === ${JSON.stringify(header)});
    if (named && document.querySelector(".grid .body .row .cell")?.textContent) return done([performance.now() - t1, t1]);
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})`;
const report = (what, ms, bound) => console.log(`${what} ${ms.toFixed(0)} ms against ${bound.toFixed(0)} ms: ${ms <= bound ? "met" : "not met"}`);
// Where a timed span went: before the command was sent (the pause and the panel's own work), the command in the
// window (sent to answered) and after it until the figure's text or rows showed (the panel's drawing).
async function phases(what, command, t0, total) {
  const call = (await app.calls()).filter((c) => c.name === command && c.start >= t0).at(-1);
  if (!call?.end) return console.log(`  ${what}: no ${command} answered inside the span`);
  console.log(`  ${what}: ${(call.start - t0).toFixed(0)} ms before ${command} was sent, ${(call.end - call.start).toFixed(0)} ms ` +
    `in the command (${inBackend(command)}), ${(t0 + total - call.end).toFixed(0)} ms from its answer to the figure`);
  // The page's other calls in the span: what ran beside the command, and what the figure waited for after it.
  const others = (await app.calls()).filter((c) => c.start !== call.start && c.start < t0 + total && (c.end ?? Infinity) > t0);
  if (others.length > 0)
    console.log(`    beside it: ${others.map((c) => `${c.name} ${(c.start - t0).toFixed(0)}+${c.end === null ? "?" : (c.end - c.start).toFixed(0)}`).join(", ")}`);
}

const winHome = await mkdtemp(join(tmpdir(), "zarnu-reshape-win-"));
await grantRead(winHome, [file]);
const app = await startZarnu({ home: winHome, env: { LANG: "en_US.UTF-8" } });
try {
  await app.ready();
  await app.invoke("open_file", { path: file });
  await waitFor(async () => (await app.invoke("status")).value.ingest === "done", { timeout: 1_800_000, what: "the load" });
  await untilQuiet(app);
  const backToSource = async () => {
    await app.invoke("switch_tab", { index: 0 });
    await waitFor(async () => (await app.invoke("status")).value.tabs[0].active && (await app.invoke("status")).value.ingest === "done", { timeout: 600000, what: "the source tab" });
    await untilQuiet(app);
  };
  const sentence = `(m) => m.startsWith("The new tab will have")`;

  for (const [name, open, picks, last, header] of [
    ["group", "Group and total rows…", [chipScript("One row for each different", "region")], chipScript("One row for each different", "product"), "average of amount"],
    ["unpivot", "Turn columns into rows…", [chipScript("Keep as they are", "region"), chipScript("Keep as they are", "product"), ...MONTHS.slice(0, 11).map((m) => chipScript("Turn into rows", m))], chipScript("Turn into rows", "Dec"), "attribute"],
  ].filter(([n]) => only(n))) {
    await clickMenu(app, "Clean", open);
    // The chips are there once the window shows the source tab's columns again.
    await waitFor(() => app.execute(`return document.querySelectorAll(".reshape-dialog .reshape-chip").length >= ${MONTHS.length + 4}`), { what: "the dialog" });
    for (const p of picks) await app.execute(`(${p})()`);
    if (name === "group") {
      // Sum and average of amount, asked before the timed pick, so the timed preview is that request's.
      await app.execute(`const s = document.querySelector('[aria-label="Column for calculation 1"]'); s.value = "amount"; s.dispatchEvent(new Event("change", { bubbles: true }));`);
      await app.execute(`[...document.querySelectorAll(".reshape-dialog button")].find((b) => b.textContent === "Add another total").click()`);
      await waitFor(() => app.execute(`return !!document.querySelector('[aria-label="Calculation 2"]')`), { what: "the second total" });
      await app.execute(`for (const [l, v] of [["Calculation 2", "avg"], ["Column for calculation 2", "amount"]]) {
        const s = document.querySelector('[aria-label="' + l + '"]'); s.value = v; s.dispatchEvent(new Event("change", { bubbles: true })); }`);
    }
    // The first preview makes the snapshot; the timed one is the last pick's.
    await waitFor(() => app.execute(`return (document.querySelector(".reshape-dialog .notice-headline")?.textContent ?? "").startsWith("The new tab will have")`), { timeout: 1_800_000, what: "the first preview" });
    await app.logCalls();
    const [previewMs, previewAt] = await inPage(app, untilMessage(".reshape-dialog", last, sentence));
    report(`${name} preview's sentence`, previewMs, cliFigures[name].preview.ms + PAUSE_MS + 100);
    await phases(`${name} preview`, "reshape_preview", previewAt, previewMs);
    const winRound = await windowStatusRound(app);
    const winStatus = winRound.median;
    await app.logCalls();
    // ZARNU_BENCH_TRACE=1: the page's frames and changes in the span, to tell the drawings after the reply apart.
    if (process.env.ZARNU_BENCH_TRACE) await traceStart(app);
    const [rowsMs, rowsAt] = await inPage(app, firstRowsScript(header));
    if (process.env.ZARNU_BENCH_TRACE) {
      const trace = await traceTake(app);
      console.log(`  the page (the press ${(rowsAt - trace.t0).toFixed(0)} ms into its trace):\n    ${trace.lines.join("\n    ")}`);
    }
    const applyCall = (await app.calls()).find((c) => c.name === "reshape_apply");
    const applyMs = applyCall?.end ? applyCall.end - applyCall.start : cliFigures[name].apply.ms;
    report(`${name} tab's first rows`, rowsMs, applyMs + statusRound.ms);
    report(`${name} tab's first rows with the window's status round trip (median ${winStatus.toFixed(1)} ms, mean ${winRound.mean.toFixed(2)} ms)`, rowsMs, applyMs + winStatus);
    report(`${name} tab's first rows against the runner's reshape_apply`, rowsMs, cliFigures[name].apply.ms + statusRound.ms);
    await phases(`${name} new tab`, "reshape_apply", rowsAt, rowsMs);
    console.log(`    ${firstAfter("fetch_rows", "reshape_apply")}`);
    await backToSource();
  }

  // The split panel on the name column: first on a pipe, which it does not hold, then timed from the pick of a
  // space to the sentence naming the parts.
  // The window shows the source tab again (its status poll comes after the switch) before the panel opens.
  await waitFor(() => app.execute(`return [...document.querySelectorAll(".grid .th-name")].some((h) => h.textContent === "Jan")`), { timeout: 600000, what: "the source tab's columns" });
  await clickMenu(app, "Clean", "Split ");
  await waitFor(() => app.execute(`return !!document.querySelector(".modal-layer .splitpanel select")`), { what: "the split panel" });
  const pick = (label, value) => `() => {
    const card = [...document.querySelectorAll(".splitpanel .split-card")].find((e) => e.textContent.trim().startsWith(${JSON.stringify(label)}));
    const s = card.querySelector("select"); s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event("change", { bubbles: true })); }`;
  await app.execute(`(${pick("Split on", "|")})()`);
  await app.execute(`(${pick("Column to split", "name")})()`);
  if (!(await app.execute(`return document.querySelector(".splitpanel select").value === "name"`))) throw new Error("the split panel did not take the name column");
  await waitFor(() => app.execute(`return (document.querySelector(".splitpanel .notice-headline")?.textContent ?? "").startsWith("Nothing to split")`), { timeout: 1_800_000, what: "the split's first preview" });
  await app.logCalls();
  const [splitMs, splitAt] = await inPage(app, untilMessage(".splitpanel", pick("Split on", " "), `(m) => m.startsWith("Splits into")`));
  report("split preview's sentence", splitMs, split.ms + SPLIT_PAUSE_MS + 100);
  await phases("split preview", "preview_split", splitAt, splitMs);

} finally {
  await app.close();
  await rm(out, { recursive: true, force: true });
  await rm(home, { recursive: true, force: true });
}
