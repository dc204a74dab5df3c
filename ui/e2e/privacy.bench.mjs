// The masking and compliance dialogs' speed in the real window, on a generated file of ROWS rows and 20 columns,
// five of them personal:
// - the mask list painted, from the click on Redact, against `scan_pii` through zarnu-cli on the same file in the
//   same run (the bound: that plus 100 ms);
// - masking the five columns, from the click on "Mask 5 columns" to masked values in the grid, against the five
//   `apply_op` round trips and the refresh after them, read from the page's own call log;
// - the certificate tab's wait, from the click on the tab to the fingerprint painted, against sha256sum of the file.
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/privacy.bench.mjs [rows]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { execFileSync, spawn } from "node:child_process";
import { createWriteStream, existsSync, statSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { CLI, environment, grantRead, startZarnu, waitFor } from "./harness.mjs";
import { firstAfter, traceStart, traceTake } from "./bench-runner.mjs";

const [rowsArg] = process.argv.slice(2).filter((a) => /^\d+$/.test(a));
const ROWS = Number(rowsArg ?? 10_000_000);
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const PERSONAL = ["patient_name", "email", "phone", "dob", "zip"];
const FIRST = ["Ann", "Bob", "Cara", "Dev", "Eli", "Fay", "Gus", "Hana"];
const LAST = ["Lee", "Moss", "Nash", "Ortiz", "Park", "Quinn", "Reyes", "Stone"];
const WORDS = ["amber", "birch", "cedar", "delta", "ember", "fjord", "grove", "heath", "inlet", "juniper"];

async function privacyCsv(rows) {
  const file = join(DATA, `privacy-${rows}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  const others = Array.from({ length: 15 }, (_, k) => ["id", "amount", "qty", "code", "word"][k % 5] + (k >= 5 ? k : ""));
  out.write([...PERSONAL, ...others].join(",") + "\n");
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) {
      const h = (i * 2654435761) >>> 0;
      const cells = [
        `${FIRST[h % 8]} ${LAST[(h >>> 4) % 8]}`,
        `user${h % 1000003}@example.org`,
        `555-${String(h % 1000).padStart(3, "0")}-${String((h >>> 10) % 10000).padStart(4, "0")}`,
        `19${50 + (h % 50)}-${String((h % 12) + 1).padStart(2, "0")}-${String((h % 28) + 1).padStart(2, "0")}`,
        String(10000 + (h % 89999)),
      ];
      for (let k = 0; k < 15; k++) {
        const v = (h >>> k) ^ (i * (k + 1));
        cells.push([i + 1, ((v >>> 0) % 100000) / 100, (v >>> 0) % 97, `K${(v >>> 0) % 100000}`, WORDS[(v >>> 0) % 10]][k % 5]);
      }
      lines.push(cells.join(","));
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

// `scan_pii` through the runner on the loaded file: ms from the request to its reply.
async function runnerScan(csv, home) {
  await grantRead(home, csv);
  const child = spawn(CLI, ["--data", join(home, "data", "app.zarnu.desktop")], {
    env: environment(home, ""),
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  const arrived = [];
  let buffered = "";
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
  const answered = (n) => waitFor(() => lines.length >= n, { timeout: 1800000, interval: 50, what: `runner line ${n}` });
  send({ cmd: "open_file", args: { path: csv } });
  send({ wait: 1800 });
  await answered(2);
  const start = performance.now();
  send({ cmd: "scan_pii" });
  await answered(3);
  child.stdin.end();
  await once(child, "exit");
  return { ms: arrived[2] - start, columns: JSON.parse(lines[2]).ok?.columns?.length };
}

function sha256sumMs(file) {
  const t0 = performance.now();
  execFileSync("sha256sum", [file]);
  return performance.now() - t0;
}

// Runs a timed script in the page that ends by calling done(ms), and waits for it from here: a long wait would
// outlast the driver's script time-out.
async function timed(app, body, what) {
  await app.execute(`window.__benchMs = null; const done = (ms) => { window.__benchMs = ms; }; ${body} return true;`);
  let ms = null;
  await waitFor(async () => (ms = await app.execute(`return window.__benchMs`)) !== null, { timeout: 1800000, interval: 50, what });
  return ms;
}

const csv = await privacyCsv(ROWS);
const bytes = statSync(csv).size;
console.log(`file: ${csv} (${ROWS} rows, ${(bytes / 1e9).toFixed(2)} GB)`);
const home = await mkdtemp(join(tmpdir(), "zarnu-privacy-bench-"));
try {
  const runner = await runnerScan(csv, home);
  console.log(`runner scan_pii: ${runner.ms.toFixed(0)} ms (${runner.columns} columns)`);
  const shaMs = sha256sumMs(csv);
  console.log(`sha256sum: ${shaMs.toFixed(0)} ms`);
  const app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
  try {
    await app.ready();
    await app.invoke("open_file", { path: csv });
    await waitFor(
      async () => {
        const s = (await app.invoke("status")).value;
        return s?.ingest === "done" && s.view_state !== "building" && (s.cancellable ?? []).length === 0 && (s.scan_pct ?? 100) >= 100;
      },
      { timeout: 1800000, interval: 250, what: "the load and its scans" },
    );
    // The program's own work after a load (column scans, the row copy) shows in no status, and the runner waits for it
    // before its next line: so does this, unless ZARNU_BENCH_BUSY=1 asks to start at once, as a user might.
    if (!process.env.ZARNU_BENCH_BUSY) await app.backendQuiet();
    await waitFor(() => app.execute(`const b = document.querySelector('[data-tb="redact"]'); return !!b && !b.disabled;`), {
      timeout: 60000,
      what: "Redact",
    });
    // The click to the list painted, timed in the page.
    await app.logCalls();
    const listMs = await timed(app, `
      const t0 = performance.now();
      document.querySelector('[data-tb="redact"]').click();
      const look = () => document.querySelector(".mask-dialog .pii-row")
        ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(look);
      look();`, "the list");
    const scan = (await app.calls()).find((c) => c.name === "scan_pii");
    console.log(`the window's scan_pii round trip: ${(scan.end - scan.start).toFixed(0)} ms`);
    console.log(`list painted: ${listMs.toFixed(0)} ms against ${runner.ms.toFixed(0)} + 100 = ${(runner.ms + 100).toFixed(0)} ms: ${listMs <= runner.ms + 100 ? "met" : "not met"}`);

    // Only the five personal columns stay ticked.
    const ticked = await app.execute(`
      for (const r of document.querySelectorAll(".mask-dialog .pii-row")) {
        const keep = ${JSON.stringify(PERSONAL)}.includes(r.dataset.col);
        const box = r.querySelector("input[type=checkbox]");
        if (box.checked !== keep && !box.disabled) box.click();
      }
      return new Promise((r) => requestAnimationFrame(() => r([...document.querySelectorAll(".mask-dialog .pii-row.on")].map((x) => x.dataset.col))));`);
    console.log(`masking: ${ticked.join(", ")}`);
    await app.logCalls();
    await traceStart(app);
    const maskMs = await timed(app, `
      const emailAt = [...document.querySelectorAll(".grid .th:not(.corner) .th-name")].findIndex((h) => h.textContent === "email");
      const t0 = performance.now();
      window.__benchT0 = t0;
      [...document.querySelectorAll(".mask-dialog .dlg-foot button")].find((b) => b.textContent.startsWith("Mask ")).click();
      const look = () => {
        const cell = document.querySelector(".grid .body .row:not(.stale)")?.querySelectorAll(".cell")[emailAt];
        if (!document.querySelector(".mask-dialog") && cell && /\\*/.test(cell.textContent)) requestAnimationFrame(() => done(performance.now() - t0));
        else requestAnimationFrame(look);
      };
      look();`, "the masked values");
    const log = await app.calls();
    const trace = await traceTake(app);
    const ops = log.filter((c) => c.name === "apply_op");
    const opsMs = ops.reduce((a, c) => a + (c.end - c.start), 0);
    const lastOp = ops.at(-1)?.end ?? 0;
    const t0 = await app.execute("return window.__benchT0");
    // The refresh is the first status and rows asked after the last mask, before the masked values showed; a poll
    // that starts later is not part of it, and where the last mask's reply brought them there is none.
    const after = ["status", "fetch_rows"]
      .map((n) => log.find((c) => c.start >= lastOp && c.start <= t0 + maskMs && c.name === n))
      .filter(Boolean);
    const refreshMs = after.length ? Math.max(...after.map((c) => c.end ?? c.start)) - lastOp : 0;
    // Where the span went: each call from the click, sent+answered, and the page's own time between them.
    const spans = log.filter((c) => c.start >= t0).map((c) => `${c.name} ${(c.start - t0).toFixed(0)}+${((c.end ?? c.start) - c.start).toFixed(0)}`);
    console.log(`  from the click: ${spans.join(", ")}; figure at ${maskMs.toFixed(0)}`);
    // The same span in the page, its times from the trace's start just before the click.
    console.log(`  the page (the click ${(t0 - trace.t0).toFixed(0)} ms into its trace):\n    ${trace.lines.join("\n    ")}`);
    console.log(
      `masked values shown: ${maskMs.toFixed(0)} ms; ${ops.length} apply_op round trips ${opsMs.toFixed(0)} ms, then the refresh to the rows ${refreshMs.toFixed(0)} ms (sum ${(opsMs + refreshMs).toFixed(0)} ms)`,
    );
    console.log(`  after the last apply_op: ${firstAfter("fetch_rows", "apply_op")}`);

    // The certificate tab's wait on the whole source.
    await waitFor(() => app.execute(`const b = document.querySelector('[data-tb="compliance"]'); if (!b || b.disabled) return false; b.click(); return true;`), {
      what: "Compliance",
    });
    await waitFor(() => app.execute(`return !!document.querySelector(".compliance-dialog")`), { what: "the dialog" });
    const certMs = await timed(app, `
      const t0 = performance.now();
      [...document.querySelectorAll(".compliance-dialog [role=tab]")].find((b) => b.textContent === "Certificate").click();
      const look = () => document.querySelector(".compliance-dialog .cp-fp-value")
        ? requestAnimationFrame(() => done(performance.now() - t0)) : setTimeout(look, 20);
      look();`, "the certificate");
    console.log(`certificate shown: ${certMs.toFixed(0)} ms against sha256sum ${shaMs.toFixed(0)} ms: ${(certMs / shaMs).toFixed(2)}×`);
  } finally {
    await app.close({ keep: true });
  }
} finally {
  await rm(home, { recursive: true, force: true });
}
