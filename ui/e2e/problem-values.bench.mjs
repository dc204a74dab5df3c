// The values panel's speed in the real window, on a generated file of ROWS rows and 8 columns whose price column
// holds 2% problem values: from the click that opens the panel to its rows painted, against number_plan and
// bad_values run back to back through zarnu-cli on the same file in the same run (the bound: that plus 100 ms).
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/problem-values.bench.mjs [rows] [rounds]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { spawn } from "node:child_process";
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
const PROBLEMS = ["N/A", "TBD", "unknown", "n/a", "-", "twelve"];

async function valuesCsv(rows) {
  const file = join(DATA, `values-${rows}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write("id,name,city,price,qty,code,day,note\n");
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) {
      const h = (i * 2654435761) >>> 0;
      const price = h % 50 === 0 ? PROBLEMS[(h >>> 6) % PROBLEMS.length] : `${(h % 100000) / 100}`;
      lines.push(
        `${i + 1},name ${h % 99991},city ${(h >>> 8) % 40},${price},${h % 97},K${String(h % 100000).padStart(5, "0")},` +
          `2024-${String((h % 12) + 1).padStart(2, "0")}-${String((h % 28) + 1).padStart(2, "0")},n${h % 7}`,
      );
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

// number_plan then bad_values through the runner, each reply's arrival timed: ms for the two together.
async function runnerPair(csv, home) {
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
  send({ cmd: "number_plan", args: { col: "price" } });
  send({ cmd: "bad_values", args: { col: "price" } });
  await answered(4);
  child.stdin.end();
  await once(child, "exit");
  const plan = JSON.parse(lines[2]).ok;
  return { ms: arrived[3] - start, planMs: arrived[2] - start, bad: plan?.bad };
}

// From the notice's "See them and fix" to the panel's first rows painted, timed in the page.
const OPEN_TO_ROWS = `
  const b = [...document.querySelectorAll(".notice button")].find((e) => e.textContent === "See them and fix");
  if (!b) return null;
  const t0 = performance.now();
  b.click();
  return new Promise((done) => {
    const look = () => {
      if (document.querySelector(".numberpanel .nv-table tbody tr")) requestAnimationFrame(() => done(performance.now() - t0));
      else requestAnimationFrame(look);
    };
    look();
  });`;

const csv = await valuesCsv(ROWS);
console.log(`file: ${csv} (${ROWS} rows)`);
const results = [];
for (let round = 0; round < ROUNDS; round++) {
  const home = await mkdtemp(join(tmpdir(), "zarnu-values-bench-"));
  try {
    const runner = await runnerPair(csv, home);
    await grantRead(home, csv);
    const app = await startZarnu({ home });
    try {
      await app.ready();
      await app.invoke("open_file", { path: csv });
      await waitFor(
        async () => {
          const s = (await app.invoke("status")).value;
          return s?.ingest === "done" && s.view_state === "ready" && (s.rogue ?? []).length > 0 && (s.cancellable ?? []).length === 0;
        },
        { timeout: 900000, interval: 250, what: "the load and its checks" },
      );
      if (process.env.ZARNU_BENCH_TRACE)
        console.log("hidden, focused:", await app.execute("return [document.hidden, document.hasFocus()]"));
      await app.logCalls();
      const windowMs = await waitFor(() => app.execute(OPEN_TO_ROWS), { timeout: 600000, what: "the panel's rows" });
      if (process.env.ZARNU_BENCH_TRACE)
        console.log((await app.calls()).map((c) => `${c.name} ${Math.round(c.start)}-${Math.round(c.end ?? -1)}`).join("\n"));
      results.push({ runner, windowMs });
      console.log(
        `round ${round + 1}: window ${windowMs.toFixed(0)} ms; runner plan ${runner.planMs.toFixed(0)} ms + rows = ${runner.ms.toFixed(0)} ms (bad ${runner.bad})`,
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
