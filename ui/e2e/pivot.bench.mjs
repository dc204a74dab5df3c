// The pivot panel's speed in the real window, on a generated file of ROWS rows: a row column of 200 values, a
// column column of 40 and a numeric measure. From the last choice to the table painted, against `pivot` through
// zarnu-cli on the same file in the same run (the bound: that plus 100 ms); and reopening the panel on the same
// view must paint the stored table in its first frame. For reference, the same table by the engine alone (the
// DuckDB reader: GROUP BY of the two columns over the loaded rows) and by Miller on the CSV.
// Each round also gives the window's own `pivot` and its reply to the paint, the panel's part; ZARNU_BENCH_TRACE=1
// shows each round's calls, changes to the page, frames and long stretches of work.
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/pivot.bench.mjs [rows] [rounds]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { execFileSync, spawn } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { CLI, environment, grantRead, startZarnu, waitFor } from "./harness.mjs";

const [rowsArg, roundsArg] = process.argv.slice(2).filter((a) => /^\d+$/.test(a));
const ROWS = Number(rowsArg ?? 10_000_000);
const ROUNDS = Number(roundsArg ?? 3);
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");

async function pivotCsv(rows) {
  const file = join(DATA, `pivot-${rows}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write("id,store,month,amount\n");
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) {
      const h = (i * 2654435761) >>> 0;
      lines.push(`${i + 1},store ${h % 200},m${(h >>> 8) % 40},${(h % 100000) / 100}`);
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

const PIVOT = { rowCol: "store", colCol: "month", measure: "amount", agg: "avg", unpick: [] };

// `pivot` through the runner on the loaded file: ms from the request to its reply.
async function runnerPivot(csv, home) {
  await grantRead(home, csv);
  const child = spawn(CLI, ["--data", join(home, "data", "app.zarnu.desktop")], {
    env: environment(home, ""),
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  let buffered = "";
  const arrived = [];
  child.stdout.on("data", (d) => {
    buffered += d;
    let at;
    while ((at = buffered.indexOf("\n")) >= 0) {
      lines.push(buffered.slice(0, at));
      arrived.push(performance.now());
      buffered = buffered.slice(at + 1);
    }
  });
  const send = (line) => child.stdin.write(`${JSON.stringify(line)}\n`);
  const answered = (n) => waitFor(() => lines.length >= n, { timeout: 600000, what: `runner line ${n}` });
  send({ cmd: "open_file", args: { path: csv } });
  send({ wait: 600 });
  await answered(2);
  const start = performance.now();
  send({ cmd: "pivot", args: PIVOT });
  await answered(3);
  child.stdin.end();
  await once(child, "exit");
  const reply = JSON.parse(lines[2]).ok;
  return { ms: arrived[2] - start, rows: reply?.rows?.length, cols: reply?.cols?.length };
}

// The engine alone: the load, then the load and the grouping; the difference is the grouping.
function readerPivot(csv) {
  const load = `CREATE TABLE t AS SELECT * FROM read_csv('${csv}', header = true)`;
  const time = (sql) => {
    const t0 = performance.now();
    execFileSync(READER, [sql], { maxBuffer: 1 << 26 });
    return performance.now() - t0;
  };
  const loadMs = time(`${load}; SELECT count(*) FROM t`);
  const bothMs = time(`${load}; SELECT store, month, avg(amount) FROM t GROUP BY store, month`);
  return { loadMs, groupMs: Math.max(0, bothMs - loadMs) };
}

function millerPivot(csv) {
  const t0 = performance.now();
  execFileSync("mlr", ["--icsv", "--ocsv", "stats1", "-a", "mean", "-f", "amount", "-g", "store,month", "then", "reshape", "-s", "month,amount_mean", csv], {
    maxBuffer: 1 << 26,
  });
  return performance.now() - t0;
}

const choose = (label, value) => `
  const f = [...document.querySelectorAll(".pivot .pv-field, .pivot select[aria-label]")].find((e) =>
    (e.tagName === "SELECT" ? e.getAttribute("aria-label") : e.firstElementChild.textContent).startsWith(${JSON.stringify(label)}));
  const s = f.tagName === "SELECT" ? f : f.querySelector("select");
  s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event("change", { bubbles: true }));`;
const settled = `const p = document.querySelector(".pivot");
  return !!p && !!p.querySelector(".pv-table") && !p.querySelector(".working-line");`;

// The last choice (the measure) to the table painted, timed in the page, with each frame's start and each batch
// of changes to the page after it, for ZARNU_BENCH_TRACE to show where the time goes.
const LAST_CHOICE_TO_TABLE = `
  const frames = [];
  const changes = [];
  // Which parts of the page a batch changed: the first class name above each change.
  const part = (r) => ((r.target.nodeType === 1 ? r.target : r.target.parentElement)?.closest("[class]")?.className ?? "").split(" ")[0];
  const watch = new MutationObserver((list) => changes.push([performance.now(), list.length, [...new Set(list.map(part))].slice(0, 5).join("/")]));
  if (${!!process.env.ZARNU_BENCH_TRACE}) watch.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  // The page's long stretches of work: gaps over 4 ms in a loop of messages to itself.
  const busy = [];
  const ping = new MessageChannel();
  let last = performance.now();
  let pinging = ${!!process.env.ZARNU_BENCH_TRACE};
  ping.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 4) busy.push([last, now - last]);
    last = now;
    if (pinging) ping.port2.postMessage(0);
  };
  if (pinging) ping.port2.postMessage(0);
  const t0 = performance.now();
  ${choose("Show", PIVOT.agg)}
  return new Promise((done) => {
    let seenBusy = false;
    const look = (t) => {
      if (t !== undefined) frames.push(t);
      const p = document.querySelector(".pivot");
      if (p.querySelector(".working-line")) seenBusy = true;
      if (seenBusy && !p.querySelector(".working-line") && p.querySelector(".pv-table"))
        requestAnimationFrame((t) => {
          frames.push(t);
          watch.disconnect();
          pinging = false;
          done({ t0, ms: performance.now() - t0, frames, changes, busy });
        });
      else requestAnimationFrame(look);
    };
    look();
  });`;

// Reopening: whether the first frame after the click holds the table, with no working line.
const REOPEN_FIRST_FRAME = `
  document.querySelector('[data-tb="pivot"]').click();
  await new Promise((r) => requestAnimationFrame(() => r()));
  const p = document.querySelector(".pivot");
  return !!p && !!p.querySelector(".pv-table") && !p.querySelector(".working-line");`;

const csv = await pivotCsv(ROWS);
console.log(`file: ${csv} (${ROWS} rows)`);
const reader = readerPivot(csv);
const millerMs = millerPivot(csv);
console.log(`DuckDB reader: load ${reader.loadMs.toFixed(0)} ms, GROUP BY ${reader.groupMs.toFixed(0)} ms; Miller stats1 + reshape ${millerMs.toFixed(0)} ms`);
const results = [];
for (let round = 0; round < ROUNDS; round++) {
  const home = await mkdtemp(join(tmpdir(), "zarnu-pivot-bench-"));
  try {
    const runner = await runnerPivot(csv, home);
    await grantRead(home, csv);
    const app = await startZarnu({ home });
    try {
      await app.ready();
      await app.invoke("open_file", { path: csv });
      await waitFor(
        async () => {
          const s = (await app.invoke("status")).value;
          return s?.ingest === "done" && s.view_state === "ready" && (s.cancellable ?? []).length === 0;
        },
        { timeout: 900000, interval: 250, what: "the load" },
      );
      // The program's own work after a load (column scans, the row copy) shows in no status, and the runner waits for it
      // before its next line: so does this, unless ZARNU_BENCH_BUSY=1 asks to start at once, as a user might.
      if (!process.env.ZARNU_BENCH_BUSY) await app.backendQuiet();
      await waitFor(() => app.execute(`const b = document.querySelector('[data-tb="pivot"]'); if (!b || b.disabled) return false; b.click(); return true;`), {
        timeout: 60000,
        what: "the toolbar's Pivot",
      });
      await waitFor(() => app.execute(settled), { timeout: 600000, what: "the first table" });
      await app.logCalls();
      for (const [label, value] of [["Rows", PIVOT.rowCol], ["Columns", PIVOT.colCol], ["Show", "sum"], ["Column to take", PIVOT.measure]]) {
        // Two frames on, the working line of the new choice shows if it asks anything.
        await app.execute(`${choose(label, value)} await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`).catch(async (e) => {
          throw new Error(`${label}: ${e.message}\n${await app.execute(`return document.querySelector(".pivot")?.outerHTML.slice(0, 3000)`)}`);
        });
        await waitFor(() => app.execute(settled), { timeout: 600000, what: `the table after ${label}` });
      }
      const { t0, ms: windowMs, frames, changes, busy } = await app.execute(LAST_CHOICE_TO_TABLE);
      // The window's own `pivot` and the panel's part: from its reply to the paint. On a loaded machine the back
      // end's time varies from run to run by more than the bound's margin, the panel's part much less.
      const calls = (await app.calls()).filter((c) => c.end === null || c.end >= t0);
      const asked = calls.find((c) => c.name === "pivot" && c.end !== null);
      const callMs = asked ? asked.end - asked.start : NaN;
      const paintMs = asked ? t0 + windowMs - asked.end : NaN;
      if (process.env.ZARNU_BENCH_TRACE) {
        const at = (t) => Math.round(t - t0);
        console.log(calls.map((c) => `  ${c.name} ${JSON.stringify(c.args).slice(0, 80)} ${at(c.start)}-${c.end === null ? "…" : at(c.end)}`).join("\n"));
        console.log(`  changes (ms after the choice, count): ${changes.map(([t, n, parts]) => `${at(t)}:${n}(${parts})`).join(" ")}`);
        console.log(`  frames: ${frames.map(at).join(" ")}`);
        console.log(`  busy (from, ms): ${busy.map(([t, d]) => `${at(t)}+${Math.round(d)}`).join(" ")}`);
      }
      await app.execute(`document.querySelector(".pivot .panel-head .close-x").click(); return true;`);
      await waitFor(() => app.execute(`return !document.querySelector(".pivot")`), { what: "the panel closed" });
      const firstFrame = await app.execute(REOPEN_FIRST_FRAME);
      results.push({ runner, windowMs, callMs, paintMs, firstFrame });
      console.log(
        `round ${round + 1}: window ${windowMs.toFixed(0)} ms (its pivot ${callMs.toFixed(0)} ms, reply to paint ${paintMs.toFixed(0)} ms); runner ${runner.ms.toFixed(0)} ms (${runner.rows} × ${runner.cols}); reopened in its first frame: ${firstFrame}`,
      );
    } finally {
      await app.close({ keep: true });
    }
  } finally {
    await rm(home, { recursive: true, force: true });
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const w = median(results.map((r) => r.windowMs));
const r = median(results.map((r) => r.runner.ms));
console.log(`median: window ${w.toFixed(0)} ms against runner ${r.toFixed(0)} ms + 100 = ${(r + 100).toFixed(0)} ms: ${w <= r + 100 ? "met" : "not met"}`);
console.log(`median of the window's own pivot ${median(results.map((x) => x.callMs)).toFixed(0)} ms, and of its reply to the paint ${median(results.map((x) => x.paintMs)).toFixed(0)} ms`);
console.log(`runner against the engine's GROUP BY: ${(r / Math.max(1, reader.groupMs)).toFixed(2)}×; against Miller: ${(r / millerMs).toFixed(3)}×`);
console.log(`reopened in the first frame every round: ${results.every((x) => x.firstFrame)}`);
