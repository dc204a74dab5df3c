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

// The window's own status round trip: the page calling status through its bridge, one call after another on the
// quiet window, the median of `n` (ms). The page's clock may be coarse (whole milliseconds): `mean` is the
// figure between the first call sent and the last answered, over n.
export async function windowStatusRound(app, n = 10) {
  const times = await app.execute(`return (async () => {
    const out = [];
    const t0 = performance.now();
    for (let i = 0; i < ${n}; i++) {
      const t = performance.now();
      await window.__zarnu.invoke("status", {});
      out.push(performance.now() - t);
    }
    return { out, all: performance.now() - t0 };
  })()`);
  const sorted = [...times.out].sort((a, b) => a - b);
  const median = (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  return { median, mean: times.all / n };
}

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

// Where the page's time goes in a span, for a bench's breakdown: every frame (its start, the gap since the one
// before, and how long the page took to draw it: from the frame's callbacks to the first task after them, which
// runs once style, layout and paint are done), the gaps of a task ping over 50 ms (the page busy with one long
// task), and the changes to the page's regions (each batch of DOM changes, by the region they fell in, else by the
// first class of the element changed: a React render that wrote to it). `traceStart` installs it in the page;
// `traceTake` stops it and returns it as lines.
const REGIONS = [".modal", ".grid .body", ".grid", ".timeline", ".ask-box"];
export async function traceStart(app) {
  await app.execute(`
    const t0 = performance.now();
    const tr = (window.__trace = { t0, frames: [], long: [], dom: [], on: true });
    window.__rl = [];
    const channel = new MessageChannel();
    let askedAt = 0;
    channel.port1.onmessage = () => { const f = tr.frames.at(-1); if (f && askedAt) f.draw = performance.now() - askedAt; askedAt = 0; };
    let last = t0;
    const frame = (now) => {
      if (!tr.on) return;
      tr.frames.push({ at: now - t0, gap: now - last, draw: null });
      last = now;
      askedAt = performance.now();
      channel.port2.postMessage(0);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    let pinged = performance.now();
    const ping = () => {
      if (!tr.on) return;
      const now = performance.now();
      if (now - pinged > 50) tr.long.push({ at: pinged - t0, ms: now - pinged });
      pinged = now;
      setTimeout(ping, 10);
    };
    setTimeout(ping, 10);
    const regions = ${JSON.stringify(REGIONS)};
    const mo = new MutationObserver((records) => {
      const at = performance.now() - t0;
      const hit = {};
      for (const r of records) {
        const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        const name = regions.find((s) => el?.closest(s)) ?? (el?.className && String(el.className).split(" ")[0]) ?? "?";
        hit[name] = (hit[name] ?? 0) + 1;
      }
      tr.dom.push({ at, hit });
    });
    mo.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    tr.stop = () => { tr.on = false; mo.disconnect(); };
    return true;`);
}
export async function traceTake(app, from = 0) {
  const tr = await app.execute(`const tr = window.__trace; tr.stop(); return { t0: tr.t0, frames: tr.frames, long: tr.long, dom: tr.dom, marks: window.__rl ?? [] };`);
  const f0 = (x) => Math.round(x);
  const frames = tr.frames.filter((f) => f.at >= from);
  const slow = frames.filter((f) => f.gap > 20 || (f.draw ?? 0) > 8);
  return {
    t0: tr.t0,
    lines: [
      `frames: ${frames.length}; slow (gap > 20 ms or drawing > 8 ms): ${slow.map((f) => `${f0(f.at)}(gap ${f0(f.gap)}, draw ${f.draw === null ? "?" : f0(f.draw)})`).join(" ") || "none"}`,
      `long tasks (a 10 ms ping late by over 50 ms): ${tr.long.filter((l) => l.at >= from).map((l) => `${f0(l.at)}+${f0(l.ms)}`).join(" ") || "none"}`,
      ...(tr.marks.length ? [`marks: ${tr.marks.map(([w, t]) => `${w}@${f0(t - tr.t0)}`).join(" ")}`] : []),
      `page changes: ${tr.dom.filter((d) => d.at >= from).map((d) => `${f0(d.at)} ${Object.entries(d.hit).map(([k, n]) => `${k}×${n}`).join(",")}`).join("; ")}`,
    ],
  };
}
