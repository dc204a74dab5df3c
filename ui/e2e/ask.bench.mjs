// The ask box's speed in the real window, on the shared generated file of ROWS rows, with a tiny generated model
// beside a copy of the window (the interpreter's rules settle the question, as in the window tests):
// - a percentage question from Enter to its answer on screen, against `ask` through zarnu-cli on the same file in
//   the same run (the bound: that plus 100 ms);
// - saving a result of 1,000,000 rows through `export_sql` in the window, against the runner's `export_sql` and the
//   engine alone (the DuckDB reader) copying the same SQL to CSV. The rules answer no question with a million rows,
//   so the SQL is the bench's own, sent by the same command the answer's Export sends;
// - frame intervals while the box is dragged and resized, against the idle window measured just before.
// Run on request (not part of the test suite; ZARNU_BENCH_TRACE=1 adds the page's frames during the drag and the
// resize):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu ZARNU_CLI=../build-release/app/zarnu-cli node e2e/ask.bench.mjs [rows]
// ZARNU_BENCH_FRAMES=1 times the frames alone (the answers are still asked, so the box holds the same tables), and
// ZARNU_BENCH_AGAINST=<another zarnu> with it runs ZARNU_BENCH_ROUNDS (3) rounds of that binary and ours in turn;
// ZARNU_BENCH_GRIP=nw (or any grip) resizes by that grip instead of the south-east one.
import { execFileSync } from "node:child_process";
import { copyFile, link, mkdir, mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { benchCsv } from "./benchdata.mjs";
import { quoted, runner, traceStart, traceTake } from "./bench-runner.mjs";
import { BINARY, CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROWS = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 10_000_000);
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const MAKE_TINY = process.env.ZARNU_MAKE_TINY ?? join(dirname(CLI), "..", "core", "tests", "make_tiny_qwen2");
const QUESTION = "what percentage of rows have city amber";
const SAVED_ROWS = 1_000_000;
// Columns the personal-data check lets through, as the box saves without them.
const SAVE_SQL = `SELECT id, amount, qty, day FROM view WHERE CAST(id AS BIGINT) <= ${SAVED_ROWS}`;
const FRAMES_ONLY = !!process.env.ZARNU_BENCH_FRAMES;
const AGAINST = FRAMES_ONLY ? process.env.ZARNU_BENCH_AGAINST : undefined;
const ROUNDS = AGAINST ? Number(process.env.ZARNU_BENCH_ROUNDS ?? 3) : 1;
// The grip the resize holds (se unless ZARNU_BENCH_GRIP names another).
const GRIP = process.env.ZARNU_BENCH_GRIP ?? "se";

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
const f1 = (x) => (Math.round(x * 10) / 10).toFixed(1);

const csv = await benchCsv(ROWS);
console.log(`file: ${csv} (${ROWS} rows)`);
const work = await mkdtemp(join(tmpdir(), "zarnu-ask-bench-"));
const models = join(work, "share", "zarnu", "models");
await mkdir(join(work, "bin"));
await mkdir(models, { recursive: true });
const binary = join(work, "bin", "zarnu");
await link(BINARY, binary).catch(() => copyFile(BINARY, binary));
execFileSync(MAKE_TINY, [models, "qwen2.5-0.5b-instruct-q4_k_m.gguf"], { stdio: "ignore" });
// The binary compared with, beside ours so that it finds the same model.
const reference = join(work, "bin", "zarnu-reference");
if (AGAINST) await link(AGAINST, reference).catch(() => copyFile(AGAINST, reference));

// The runner's and the engine's figures, which the window's are set against.
let cliAsk = 0;
let cliSave = { ms: 0 };
let copyMs = 0;
try {
  if (!FRAMES_ONLY) {
    // The engine alone, on the file's rows kept once as Parquet so that reading the CSV is not in the figure.
    const time = (sql) => {
      const t0 = performance.now();
      execFileSync(READER, [sql], { maxBuffer: 1 << 26 });
      return performance.now() - t0;
    };
    const rows = join(work, "rows.parquet");
    time(`COPY (SELECT * FROM read_csv(${quoted(csv)}, header = true)) TO ${quoted(rows)} (FORMAT PARQUET)`);
    const viewSql = (sql) => `WITH view AS (SELECT * FROM read_parquet(${quoted(rows)})) ${sql}`;
    const countMs = Math.min(time(viewSql(`SELECT count(*) FROM (${SAVE_SQL})`)), time(viewSql(`SELECT count(*) FROM (${SAVE_SQL})`)));
    copyMs = Math.min(
      ...[1, 2].map(() => time(`COPY (${viewSql(SAVE_SQL)}) TO ${quoted(join(work, "raw.csv"))} (HEADER)`)),
    );
    console.log(`DuckDB reader: COPY of ${SAVED_ROWS} rows to CSV ${copyMs.toFixed(0)} ms (counting them alone ${countMs.toFixed(0)} ms)`);

    // The runner on the same file: its warm-up, then the question and the save, each timed from request to reply.
    const home = await mkdtemp(join(tmpdir(), "zarnu-ask-bench-home-"));
    await grantRead(home, csv);
    process.env.ZARNU_MODEL_DIR = models;
    // The save dialog's answer, so that export_sql may write there.
    await writeFile(join(home, "answers.json"), JSON.stringify([join(work, "cli.csv")]));
    const cli = runner(home, ["--answers", join(home, "answers.json")]);
    await cli.ask({ cmd: "open_file", args: { path: csv } });
    await cli.ask({ wait: 1800 });
    await cli.ask({ cmd: "warm_assistant", args: {} });
    const asked = await cli.ask({ cmd: "ask", args: { question: QUESTION } });
    const askedAgain = await cli.ask({ cmd: "ask", args: { question: QUESTION } });
    cliAsk = Math.min(asked.ms, askedAgain.ms);
    await cli.ask({ cmd: "pick_save", args: { options: { defaultPath: "cli.csv" } } });
    cliSave = await cli.ask({ cmd: "export_sql", args: { sql: SAVE_SQL, dest: join(work, "cli.csv"), includePersonal: false } });
    await cli.end();
    delete process.env.ZARNU_MODEL_DIR;
    await rm(home, { recursive: true, force: true });
    console.log(`runner: ask ${cliAsk.toFixed(0)} ms (${asked.reply.say}); export_sql ${cliSave.ms.toFixed(0)} ms`);
  }

  for (let round = 0; round < ROUNDS; round++)
    for (const [label, bin] of AGAINST ? [["reference", reference], ["ours", binary]] : [["window", binary]]) {
      if (AGAINST) console.log(`round ${round + 1}, ${label} (${execFileSync("uptime").toString().trim()}):`);
      await windowRound(bin);
    }
} finally {
  await rm(work, { recursive: true, force: true });
}

async function windowRound(bin) {
  const winHome = await mkdtemp(join(tmpdir(), "zarnu-ask-bench-window-"));
  await grantRead(winHome, csv);
  const app = await startZarnu({ home: winHome, binary: bin });
  try {
    await app.ready();
    await app.invoke("open_file", { path: csv });
    await waitFor(
      async () => {
        const s = (await app.invoke("status")).value;
        return s?.ingest === "done" && s.view_state === "ready" && s.query_mode && (s.cancellable ?? []).length === 0;
      },
      { timeout: 1_800_000, interval: 250, what: "the load" },
    );
    await app.backendQuiet();
    await waitFor(() => app.execute(`const b = document.querySelector('[data-tb="ask"]'); if (!b || b.disabled) return false; b.click(); return true;`), {
      timeout: 60000,
      what: "the toolbar's Tumo",
    });
    await waitFor(() => app.execute(`const i = document.querySelector(".ask-input"); return !!i && !i.disabled;`), { timeout: 120000, what: "the warmed box" });

    // Enter to the answer's text in the page, then the frame that paints it.
    const onScreen = async (question) =>
      app.execute(
        `const el = document.querySelector(".ask-input");
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[0]);
         el.dispatchEvent(new Event("input", { bubbles: true }));
         const before = document.querySelectorAll(".ask-turn .ask-a").length;
         const t0 = performance.now();
         document.querySelector(".ask-form").requestSubmit();
         return new Promise((done) => {
           const look = () => {
             if (document.querySelectorAll(".ask-turn .ask-a").length > before && [...document.querySelectorAll(".ask-turn")].at(-1).querySelector(".ask-table"))
               requestAnimationFrame(() => done(performance.now() - t0));
             else requestAnimationFrame(look);
           };
           look();
         });`,
        question,
      );
    const shown = Math.min(await onScreen(QUESTION), await onScreen(QUESTION));
    if (!FRAMES_ONLY) {
      await app.answerDialog(() => app.invoke("pick_save", { options: { defaultPath: "window.csv" } }), [
        { key: "ctrl+a" }, { type: join(work, "window.csv") }, { key: "Return" },
      ]);
      const t0 = performance.now();
      const saved = await app.invoke("export_sql", { sql: SAVE_SQL, dest: join(work, "window.csv"), includePersonal: false });
      const windowSave = performance.now() - t0;
      if (saved.error) throw new Error(saved.error);
      const sizes = await Promise.all(["raw.csv", "cli.csv", "window.csv"].map(async (n) => (await stat(join(work, n))).size));
      console.log(`window: answer on screen ${shown.toFixed(0)} ms against ${cliAsk.toFixed(0)} + 100 = ${(cliAsk + 100).toFixed(0)} ms: ${shown <= cliAsk + 100 ? "met" : "not met"}`);
      console.log(
        `window: export_sql of ${SAVED_ROWS} rows ${windowSave.toFixed(0)} ms; runner ${cliSave.ms.toFixed(0)} ms (${(windowSave / cliSave.ms).toFixed(2)}×); ` +
          `raw DuckDB COPY ${copyMs.toFixed(0)} ms (${(windowSave / Math.max(1, copyMs)).toFixed(2)}×); file sizes ${sizes.join(", ")} bytes`,
      );
    }

    // Frame intervals: the idle window, then the same span while a drag and a resize run; beside each interval, the
    // page's drawing of the frame (from its callbacks to the first task after them, once style, layout and paint are
    // done), which varies less with the machine's load than the intervals do.
    const frames = async (ms) => {
      const { gaps, draws } = await app.execute(
        `return new Promise((done) => { const gaps = []; const draws = []; let last = performance.now(); const end = last + arguments[0];
           const after = new MessageChannel(); let drawn = 0;
           after.port1.onmessage = () => { if (drawn) draws.push(performance.now() - drawn); drawn = 0; };
           const tick = (t) => { gaps.push(t - last); last = t; drawn = performance.now(); after.port2.postMessage(0);
             if (t < end) requestAnimationFrame(tick); else { after.port1.close(); done({ gaps: gaps.slice(1), draws }); } };
           requestAnimationFrame(tick); });`,
        ms,
      );
      return Object.assign(gaps, { draws });
    };
    const pointer = async (from, to, steps = 120) => {
      const moves = Array.from({ length: steps }, (_, i) => ({
        type: "pointerMove",
        duration: 16,
        x: Math.round(from.x + ((to.x - from.x) * (i + 1)) / steps),
        y: Math.round(from.y + ((to.y - from.y) * (i + 1)) / steps),
      }));
      await app.session.call("POST", "/actions", {
        actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
          { type: "pointerMove", x: Math.round(from.x), y: Math.round(from.y) }, { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 },
        ] }],
      });
      await app.session.call("DELETE", "/actions");
    };
    const centre = (sel) =>
      app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, sel);
    const during = async (move) => {
      const pending = frames(2000);
      await move();
      return pending;
    };
    const idle = await frames(2000);
    const head = await centre(".ask-name");
    if (process.env.ZARNU_BENCH_TRACE) await traceStart(app);
    // Up and to the left, or away from the edges the grip held next moves outwards, so that it has room.
    const away = { x: GRIP.includes("w") ? 300 : -300, y: GRIP.includes("n") ? 250 : -250 };
    const dragged = await during(() => pointer(head, { x: head.x + away.x, y: head.y + away.y }));
    if (process.env.ZARNU_BENCH_TRACE) console.log(`drag, in the page:\n  ${(await traceTake(app)).lines.join("\n  ")}`);
    const grip = await centre(`.ask-grip-${GRIP}`);
    // ZARNU_BENCH_TRACE=1 also shows where the drag's and the resize's frames went (the trace's own work is in the figures then).
    if (process.env.ZARNU_BENCH_TRACE) await traceStart(app);
    // Outwards from the grip's edges: 200 px across, 150 px up or down.
    const outwards = { x: GRIP.includes("e") ? 200 : GRIP.includes("w") ? -200 : 0, y: GRIP.includes("s") ? 150 : GRIP.includes("n") ? -150 : 0 };
    const resized = await during(() => pointer(grip, { x: grip.x + outwards.x, y: grip.y + outwards.y }));
    if (process.env.ZARNU_BENCH_TRACE) console.log(`resize, in the page:\n  ${(await traceTake(app)).lines.join("\n  ")}`);
    const line = (name, xs) =>
      `${name}: p50 ${f1(pct(xs, 50))} ms, p95 ${f1(pct(xs, 95))} ms, max ${f1(Math.max(...xs))} ms over ${xs.length} frames ` +
      `(drawing p50 ${f1(pct(xs.draws, 50))} ms, p95 ${f1(pct(xs.draws, 95))} ms)`;
    console.log(line("idle", idle));
    console.log(`${line("drag", dragged)}; p95 ${(pct(dragged, 95) / pct(idle, 95)).toFixed(2)}× idle`);
    console.log(`${line("resize", resized)}; p95 ${(pct(resized, 95) / pct(idle, 95)).toFixed(2)}× idle`);
  } finally {
    await app.close();
    await rm(winHome, { recursive: true, force: true });
  }
}
