// What the window benchmarks share: the runner they time the window against, and small timing helpers.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CLI, environment, waitFor } from "./harness.mjs";

// The back end's log of the calls it ran, the window's and the runner's alike (both inherit it): one JSON line per
// call, { cmd, waited, ran, at } in ms. Set before either starts.
export const CALL_LOG = (process.env.ZARNU_CALL_LOG ||= join(tmpdir(), `zarnu-bench-calls-${process.pid}.jsonl`));
// The calls of that name logged so far, oldest first.
export function backendCalls(name) {
  let text = "";
  try {
    text = readFileSync(CALL_LOG, "utf8");
  } catch {
    return [];
  }
  const calls = [];
  for (const line of text.split("\n")) {
    try {
      const c = JSON.parse(line);
      if (c.cmd === name) calls.push(c);
    } catch {
      // a line another build wrote, or one being written
    }
  }
  return calls;
}
// "n ms in the back end" for the last call of that name, to set beside the page's figure for it.
export const inBackend = (name) => {
  const c = backendCalls(name).at(-1);
  return c ? `${c.ran.toFixed(1)} ms of it in the back end` : "not in the back end's log";
};

// The back end's time of the first `name` call that began after the last `command` call ended: the first page
// after a step, say.
export const firstAfter = (name, command) => {
  const last = backendCalls(command).at(-1);
  const next = last && backendCalls(name).find((c) => c.at >= last.at + last.ran);
  return next ? `the first ${name} after it ${next.ran.toFixed(1)} ms in the back end` : `no ${name} after it in the back end's log`;
};

// A path as an SQL string literal.
export const quoted = (p) => `'${p.replaceAll("'", "''")}'`;

export const timed = (run) => {
  const t = performance.now();
  run();
  return performance.now() - t;
};

// The runner, fed JSON lines; each reply's arrival time is kept. `args` are more of its options (--answers FILE).
export function runner(home, args = []) {
  const child = spawn(CLI, ["--data", join(home, "data", "app.zarnu.desktop"), ...args], {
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
  return {
    async ask(line) {
      const n = lines.length;
      const start = performance.now();
      child.stdin.write(`${JSON.stringify(line)}\n`);
      await waitFor(() => lines.length > n, { timeout: 1_800_000, what: JSON.stringify(line).slice(0, 60) });
      const reply = JSON.parse(lines[n]);
      if (reply.err) throw new Error(`${line.cmd}: ${reply.err}`);
      return { ms: arrived[n] - start, reply: reply.ok };
    },
    async end() {
      child.stdin.end();
      await once(child, "exit");
    },
  };
}

// As the runner's `wait` before its figures, so both time the same idle tab: nothing read or built and no
// cancellable work for a few polls in a row, then the program's own work after a load (column scans, the row copy
// into a table), which shows in no status, over too. Until that copy ends every read goes to the row store, and the
// scans take the cores back between commands. ZARNU_BENCH_BUSY=1 skips the second wait, as a user might.
export async function untilQuiet(app) {
  let calm = 0;
  await waitFor(
    async () => {
      const s = (await app.invoke("status")).value;
      const quiet = s.ingest !== "running" && s.view_state !== "building" && (s.cancellable ?? []).length === 0 && s.index_complete !== false;
      calm = quiet ? calm + 1 : 0;
      return calm >= 3;
    },
    { timeout: 1_800_000, interval: 100, what: "the window's background work" },
  );
  if (!process.env.ZARNU_BENCH_BUSY) await app.backendQuiet();
}
