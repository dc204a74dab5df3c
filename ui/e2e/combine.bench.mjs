// The join panel's and the folder commands' speed in the real window, on generated files, against the same
// commands through zarnu-cli and, for reference, the engine alone (the DuckDB reader) and Miller.
//   Join: a file of ROWS rows with one of ROWS/10 on a key with 1% of the big file's keys unmatched and ten keys
//   repeated on the small side. From the kind chosen to the four stat cards filled (the bound: `join_check`
//   through the runner plus the 150 ms pause plus 100 ms), and from "Join" to the joined tab's first rows (the
//   bound: `join_apply`'s own time plus one status round trip). The join against the engine's CREATE TABLE … AS
//   SELECT … LEFT JOIN … USING and Miller's join keeping the big file's unpaired rows; the compare against EXCEPT both ways.
//   Folder: FILES CSVs of FOLDER_ROWS rows and a recipe of five steps: `batch_run` against the engine running the
//   recipe's SQL over each file with COPY … TO; `batch_stack` against the engine's read_csv of the list with
//   union_by_name and filename copied to one CSV, and Miller's unsparsify.
//   The status round trip in the joined tab's bound is the runner's, and beside it the window's own (the page
//   calling status through its bridge, the median of ten on the quiet window just before the span).
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/combine.bench.mjs [rows] [files] [folderRows]
// The files are made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";
import { firstAfter, inBackend, quoted, timed, runner, windowStatusRound } from "./bench-runner.mjs";

const [rowsArg, filesArg, folderRowsArg] = process.argv.slice(2).filter((a) => /^\d+$/.test(a));
const ROWS = Number(rowsArg ?? 10_000_000);
const SMALL = Math.max(10, Math.floor(ROWS / 10));
const FILES = Number(filesArg ?? 20);
const FOLDER_ROWS = Number(folderRowsArg ?? 500_000);
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const PAUSE_MS = 150;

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

// The big file's keys run over SMALL * 1.01 values, so 1% of them find nothing; the small file holds each key
// once but the first ten twice.
const bigCsv = () =>
  writeCsv(join(DATA, `join-big-${ROWS}.csv`), "id,key,amount", ROWS, (i) => {
    const h = (i * 2654435761) >>> 0;
    return `${i + 1},${h % Math.floor(SMALL * 1.01)},${(h % 100000) / 100}`;
  });
const smallCsv = () =>
  writeCsv(join(DATA, `join-small-${SMALL}.csv`), "key,region,score", SMALL + 10, (i) => {
    const k = i < SMALL ? i : i - SMALL;
    return `${k},r${k % 50},${k % 997}`;
  });
async function folder() {
  const dir = join(DATA, `folder-items-${FILES}x${FOLDER_ROWS}`);
  for (let f = 0; f < FILES; f++)
    await writeCsv(join(dir, `part-${String(f).padStart(2, "0")}.csv`), "id,item,amount,region,note", FOLDER_ROWS, (i) => {
      const h = ((i + f * 7919) * 2654435761) >>> 0;
      return `${f * FOLDER_ROWS + i},item ${h % 5000},${(h % 100000) / 100},${["North", "South", "East", "West"][h % 4]},n${h % 9}`;
    });
  return dir;
}

// The recipe's five steps, and the engine's statement for the same.
const STEPS = [
  { type: "rename_column", col: "amount", to: "total" },
  { type: "filter", col: "region", kind: "not_equals", value: "West" },
  { type: "sort", col: "total", desc: true },
  { type: "drop_column", col: "note" },
  { type: "filter", col: "item", kind: "contains", value: "1" },
];
const stepsSql = (src) =>
  `SELECT id, item, amount AS total, region FROM read_csv(${quoted(src)}) WHERE region <> 'West' AND contains(item, '1') ORDER BY total DESC`;

const readerMs = (sql) => timed(() => execFileSync(READER, [sql], { maxBuffer: 1 << 26 }));
const shell = (cmd) => timed(() => execFileSync("bash", ["-c", cmd], { maxBuffer: 1 << 26 }));


const big = await bigCsv();
const small = await smallCsv();
const dir = await folder();
console.log(`join: ${big} (${ROWS} rows) with ${small} (${SMALL + 10} rows); folder: ${dir} (${FILES} × ${FOLDER_ROWS})`);

// Through the runner: the check, the apply and the compare's check, and the folder commands.
const home = await mkdtemp(join(tmpdir(), "zarnu-combine-bench-"));
const out = await mkdtemp(join(tmpdir(), "zarnu-combine-out-"));
await grantRead(home, [big, small]);
const cli = runner(home);
await cli.ask({ cmd: "open_file", args: { path: small } });
await cli.ask({ wait: 1800 });
await cli.ask({ cmd: "open_file", args: { path: big } });
await cli.ask({ wait: 1800 });
const args = { other: 0, leftKey: "key", rightKey: "key", kind: "left", left: 1 };
await cli.ask({ cmd: "join_check", args }); // makes the snapshots, which the window's own first check makes too
const check = await cli.ask({ cmd: "join_check", args });
const compare = await cli.ask({ cmd: "join_check", args: { ...args, kind: "compare" } });
const apply = await cli.ask({ cmd: "join_apply", args });
const statusRound = await cli.ask({ cmd: "status", args: {} });
await cli.end();
console.log(`runner: join_check ${check.ms.toFixed(0)} ms (${check.reply.result_rows} rows), compare check ${compare.ms.toFixed(0)} ms, ` +
  `join_apply ${apply.ms.toFixed(0)} ms, status ${statusRound.ms.toFixed(0)} ms`);

const leftJoin = readerMs(
  `CREATE TABLE t AS SELECT * FROM read_csv(${quoted(big)}) AS b LEFT JOIN read_csv(${quoted(small)}) AS s USING (key); SELECT count(*) FROM t`,
);
// The small file held in memory, the big one streamed with its unpaired rows kept: the left join of the big file.
const millerJoin = shell(`mlr --icsv --ocsv join --ur -j key -f ${quoted(small)} ${quoted(big)} > ${quoted(join(out, "mlr-join.csv"))}`);
const except = readerMs(
  `SELECT (SELECT count(*) FROM (SELECT key, amount FROM read_csv(${quoted(big)}) EXCEPT SELECT key, score FROM read_csv(${quoted(small)}))),
          (SELECT count(*) FROM (SELECT key, score FROM read_csv(${quoted(small)}) EXCEPT SELECT key, amount FROM read_csv(${quoted(big)})))`,
);
console.log(`engine LEFT JOIN into a table ${leftJoin.toFixed(0)} ms; Miller join --ur ${millerJoin.toFixed(0)} ms; EXCEPT both ways ${except.toFixed(0)} ms`);
console.log(`join_apply against the engine: ${(apply.ms / leftJoin).toFixed(2)}×; against Miller: ${(apply.ms / millerJoin).toFixed(3)}×; ` +
  `compare check against EXCEPT: ${(compare.ms / except).toFixed(2)}×`);

// Runs a page script that hands its figure to `done`, and waits for it there (a script call itself gives up
// after 20 s).
async function inPage(script) {
  await app.execute(`window.__figure = null; (${script})((v) => (window.__figure = v)); return true;`);
  let v = null;
  await waitFor(async () => (v = await app.execute("return window.__figure")) !== null, { timeout: 1_800_000, interval: 20, what: "the figure" });
  return v;
}

// A command through the page's bridge that may outlast a script call, timed in the page.
async function invokeLong(name, args) {
  const r = await inPage(
    `((done) => { const t = performance.now(); window.__zarnu.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}).then(
       (value) => done({ ms: performance.now() - t, value }), (e) => done({ error: String(e) })); })`,
  );
  if (r.error) throw new Error(`${name}: ${r.error}`);
  return r;
}

// In the window: the panel on the same two files.
const winHome = await mkdtemp(join(tmpdir(), "zarnu-combine-win-"));
await grantRead(winHome, [big, small, dir]);
const app = await startZarnu({ home: winHome, env: { LANG: "en_US.UTF-8" } });
try {
  await app.ready();
  for (const p of [small, big]) {
    await app.invoke("open_file", { path: p });
    await waitFor(async () => (await app.invoke("status")).value.ingest === "done", { timeout: 1_800_000, what: "the load" });
  }
  // The program's own work after a load (column scans, the row copy) shows in no status, and the runner waits for it
  // before its next line: so does this, unless ZARNU_BENCH_BUSY=1 asks to start at once, as a user might.
  if (!process.env.ZARNU_BENCH_BUSY) await app.backendQuiet();
  await waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="join"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { timeout: 60000, what: "the toolbar's Join" },
  );
  await waitFor(() => app.execute(`return !!document.querySelector(".joinpanel .join-kind select")`), { what: "the panel" });
  // The first check makes the snapshots; the one timed is the next.
  const filled = () =>
    app.execute(`return [...document.querySelectorAll(".joinpanel .join-stat-value")].every((v) => v.textContent !== "…")`);
  await waitFor(filled, { timeout: 1_800_000, what: "the first check" });
  await app.logCalls();
  // Timed in the page: from the kind's change, through the cards clearing, to all four filled.
  const cards = await inPage(
    `((done) => {
       const values = () => [...document.querySelectorAll(".joinpanel .join-stat-value")].map((v) => v.textContent);
       const s = document.querySelector(".joinpanel .join-kind select");
       const t0 = performance.now();
       s.value = "left"; s.dispatchEvent(new Event("change", { bubbles: true }));
       let cleared = false;
       const look = () => {
         const v = values();
         if (v.some((x) => x === "…")) cleared = true;
         else if (cleared) return done(performance.now() - t0);
         requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     })`,
  );
  const bound = check.ms + PAUSE_MS + 100;
  console.log(`cards filled ${cards.toFixed(0)} ms against ${bound.toFixed(0)} ms: ${cards <= bound ? "met" : "not met"}`);
  // Where the span went: the window's own join_check round trip, and the page's other calls meanwhile.
  const checks = (await app.calls()).filter((c) => c.name !== "status");
  console.log(`  the window's calls in the span: ${checks.map((c) => `${c.name} ${c.end === null ? "?" : (c.end - c.start).toFixed(0)} ms`).join(", ")}`);

  const winRound = await windowStatusRound(app);
  const winStatus = winRound.median;
  await app.logCalls();
  // From the press to the joined tab's first cell in the page, its header naming the small file's column.
  const firstRows = await inPage(
    `((done) => {
       const t1 = performance.now();
       document.querySelector(".joinpanel .join-foot button").click();
       const look = () => {
         const named = [...document.querySelectorAll(".grid .th-name")].some((h) => h.textContent === "score");
         if (named && document.querySelector(".grid .body .row .cell")?.textContent) return done(performance.now() - t1);
         requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     })`,
  );
  const applyCall = (await app.calls()).find((c) => c.name === "join_apply");
  const applyMs = applyCall?.end ? applyCall.end - applyCall.start : apply.ms;
  const rowsBound = applyMs + statusRound.ms;
  console.log(`joined tab's first rows ${firstRows.toFixed(0)} ms against join_apply ${applyMs.toFixed(0)} ms + status ` +
    `${statusRound.ms.toFixed(0)} ms = ${rowsBound.toFixed(0)} ms: ${firstRows <= rowsBound ? "met" : "not met"}`);
  const winBound = applyMs + winStatus;
  console.log(`joined tab's first rows ${firstRows.toFixed(0)} ms against join_apply ${applyMs.toFixed(0)} ms + the window's status (median; mean ${winRound.mean.toFixed(2)} ms) ` +
    `${winStatus.toFixed(1)} ms = ${winBound.toFixed(0)} ms: ${firstRows <= winBound ? "met" : "not met"}`);
  console.log(`  join_apply: ${inBackend("join_apply")}; ${firstAfter("fetch_rows", "join_apply")}`);

  // The folder commands, through the window's bridge, with the recipe recorded on a tab of the first file.
  const first = join(dir, "part-00.csv");
  await app.invoke("open_file", { path: first });
  await waitFor(async () => (await app.invoke("status")).value.ingest === "done", { timeout: 600000, what: "the folder's first file" });
  for (const op of STEPS) await app.invoke("apply_op", { op });
  const recipe = (await app.invoke("get_recipe", {})).value;
  // The folders and the combined file are granted as the pickers grant them, answered in the native dialogs.
  const results = join(out, "cleaned");
  await mkdir(results, { recursive: true });
  const pickFolder = (folder, access) =>
    app.answerDialog(
      () => app.invoke("pick_open", { options: { directory: true, defaultPath: `${dirname(folder)}/`, ...(access ? { access } : {}) } }),
      [{ key: "ctrl+l" }, { type: folder }, { key: "Return" }],
    );
  await pickFolder(dir);
  await pickFolder(results, "write");
  const combined = join(out, "combined.csv");
  await app.answerDialog(
    () => app.invoke("pick_save", { options: { defaultPath: combined } }),
    [{ key: "ctrl+a" }, { type: combined }, { key: "Return" }],
  );
  const run = await invokeLong("batch_run", { folder: dir, outFolder: results, recipe, rules: [], ext: "csv", skipFlagged: false, includePersonal: false });
  const stack = await invokeLong("batch_stack", { folder: dir, dest: combined, withSource: true, includePersonal: false });
  const runMs = run.ms;
  const stackMs = stack.ms;
  const parts = Array.from({ length: FILES }, (_, f) => join(dir, `part-${String(f).padStart(2, "0")}.csv`));
  await mkdir(join(out, "engine"), { recursive: true });
  const engineRun = readerMs(parts.map((p, f) => `COPY (${stepsSql(p)}) TO ${quoted(join(out, "engine", `${f}.csv`))} (HEADER)`).join("; "));
  const engineStack = readerMs(
    `COPY (SELECT * FROM read_csv([${parts.map(quoted).join(", ")}], union_by_name = true, filename = true)) TO ${quoted(join(out, "engine-stack.csv"))} (HEADER)`,
  );
  const millerStack = shell(`mlr --icsv --ocsv unsparsify ${parts.map(quoted).join(" ")} > ${quoted(join(out, "mlr-stack.csv"))}`);
  console.log(`batch_run ${runMs.toFixed(0)} ms (${run.value.done} of ${run.value.files.length} clean) against the engine's COPY per file ` +
    `${engineRun.toFixed(0)} ms: ${(runMs / engineRun).toFixed(2)}×`);
  console.log(`batch_stack ${stackMs.toFixed(0)} ms (${stack.value.rows} rows) against the engine's union_by_name ${engineStack.toFixed(0)} ms: ` +
    `${(stackMs / engineStack).toFixed(2)}×; against Miller's unsparsify ${millerStack.toFixed(0)} ms: ${(stackMs / millerStack).toFixed(3)}×`);
} finally {
  await app.close();
  await rm(out, { recursive: true, force: true });
  await rm(home, { recursive: true, force: true });
}
