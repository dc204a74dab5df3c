// What the window benchmarks share: the runner they time the window against, and small timing helpers.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { CLI, environment, waitFor } from "./harness.mjs";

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
