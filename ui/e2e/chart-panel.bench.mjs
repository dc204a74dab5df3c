// The chart panel's speed in the real window (1280 × 800), on a generated file of ROWS rows: a key of 10,000
// values (the back end sends its 200 busiest groups), a store of 200, a month of 40 and an amount. Measured
// against the frame interval of the same window idle, just before, in the same run:
// - the suggested board from the toolbar's Chart to its last card, against the board's distinct requests run
//   one after another through zarnu-cli (the bound: 1.15 times their sum), and its longest task (at most 50 ms);
//   the runner has its own copy of the file, loaded beside the window's, and times each request just after the
//   window's own;
// - the gallery's 21 thumbnails as its tab opens, and the longest task meanwhile (at most 50 ms);
// - a column's chart from the choice to the paint, against the same `summarize` through zarnu-cli (+ 100 ms), in
//   rounds of a request asked for the first time (three unless ZARNU_BENCH_COLUMN_ROUNDS says up to six);
// - every kind of the gallery over the key column and over the 200 × 40 split, from the click to the paint, and
//   from the data's arrival to the paint, in frame intervals (the bound: three);
// - hovering parts of the 200 × 40 split's heatmap, from the pointer to the pill painted, in frame intervals
//   (the bound: one);
// - reopening on the same view: whether the first frame that shows the panel holds its chart, and the calls it made (none);
// - Save image at 1920 × 1080: from the chosen path to the written file.
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/chart-panel.bench.mjs [rows]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";
import { backendCalls, runner } from "./bench-runner.mjs";

const [rowsArg] = process.argv.slice(2).filter((a) => /^\d+$/.test(a));
const ROWS = Number(rowsArg ?? 10_000_000);
const OPENING_ONLY = !!process.env.ZARNU_BENCH_OPENING;
// Rounds of a column's chart, from 1 to 6 (ZARNU_BENCH_COLUMN_ROUNDS), 3 unless told.
const COLUMN_ROUNDS = Math.min(6, Math.max(1, Number(process.env.ZARNU_BENCH_COLUMN_ROUNDS ?? 3)));
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");

async function chartCsv(rows) {
  const file = join(DATA, `chart-${rows}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write("key,store,month,amount\n");
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) {
      const h = (i * 2654435761) >>> 0;
      lines.push(`k${h % 10000},store ${(h >>> 4) % 200},m${(h >>> 12) % 40},${(h % 100000) / 100}`);
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

// The runner on the loaded file, open for the whole run: each request is timed just after the window's own, so
// both meet the machine as it is then (the same request's time drifts by more than 100 ms over a run).
async function openRunner(csv, home) {
  await grantRead(home, csv);
  const cli = runner(home);
  await cli.ask({ cmd: "open_file", args: { path: csv } });
  await cli.ask({ wait: 900 });
  return {
    // ms of one request.
    time: async ({ name, args }) => (await cli.ask({ cmd: name, args })).ms,
    close: () => cli.end(),
  };
}

const IDLE_FRAME = `return new Promise((done) => { const ts = []; const f = (t) => { ts.push(t); if (ts.length < 61) requestAnimationFrame(f);
  else { const d = ts.slice(1).map((t, i) => t - ts[i]).sort((a, b) => a - b); done(d[Math.floor(d.length / 2)]); } }; requestAnimationFrame(f); });`;
const panelSel = `const panel = document.querySelector(".chart-panel");`;
const selectIn = (label, value) => `${panelSel}
  const f = [...panel.querySelectorAll(".cp-field")].find((e) => e.firstElementChild.textContent === ${JSON.stringify(label)});
  const s = f.querySelector("select"); s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event("change", { bubbles: true }));`;
// From an action to the frame after `ready` holds, watched in the page and polled from here, as a board or a large
// chart may take longer than one script may run.
// With `tasks`, the longest stretch the page gave no turn to a loop of messages to itself is kept in
// window.__benchLongest: the longest task, rendering included (this WebKit has no long-task entries).
async function timed(app, action, ready, what, { tasks = false } = {}) {
  if (process.env.ZARNU_BENCH_TRACE) console.log(`… ${what}`);
  await app.execute(`window.__benchDone = null; ${panelSel}
    window.__benchLongest = 0;
    // Each frame's start, each batch of changes and each long stretch, for ZARNU_BENCH_TRACE to show where the time goes.
    const trace = (window.__benchTrace = { frames: [], changes: [], gaps: [] });
    let pinging = ${tasks};
    const ping = new MessageChannel();
    let last = performance.now();
    ping.port1.onmessage = () => {
      const now = performance.now();
      window.__benchLongest = Math.max(window.__benchLongest, now - last);
      if (now - last > 8) trace.gaps.push([last, now - last]);
      last = now;
      if (pinging) ping.port2.postMessage(0);
    };
    if (pinging) ping.port2.postMessage(0);
    // React keeps the same svg element for a new scene: a change under the panel tells the scenes apart.
    let changed = false;
    const where = (r) => { const t = r.target; const c = typeof t.className === "string" ? t.className : t.className?.baseVal ?? ""; return r.type[0] + ":" + t.nodeName.toLowerCase() + (c ? "." + c.split(" ")[0] : ""); };
    // The assistant's face in the toolbar blinks by itself: no part of the panel.
    const own = (r) => !(r.target.nodeType === 1 ? r.target : r.target.parentElement)?.closest(".tumo");
    const watch = new MutationObserver((all) => {
      const list = all.filter(own);
      if (list.length) (changed = true), trace.changes.push([performance.now(), list.length, [...new Set(list.map(where))].slice(0, 3).join("|")]);
    });
    watch.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
    performance.clearMarks();
    const t0 = performance.now();
    window.__benchT0 = t0;
    ${action}
    const look = (t) => { if (t !== undefined) trace.frames.push([t, performance.now()]); const panel = document.querySelector(".chart-panel");
      if (panel && (${ready})) { watch.disconnect(); requestAnimationFrame((t) => (trace.frames.push([t, performance.now()]), (pinging = false), (window.__benchDone = performance.now() - t0))); } else requestAnimationFrame(look); };
    queueMicrotask(() => (trace.script = performance.now()));
    requestAnimationFrame(look); return true;`);
  const ms = await waitFor(() => app.execute(`return window.__benchDone`), { timeout: 900000, interval: 50, what });
  if (process.env.ZARNU_BENCH_TRACE) {
    const { t0, frames, changes, gaps, calls, polls, script, marks } = await app.execute(`const t0 = window.__benchT0; const log = window.__zarnuCalls || [];
      return { t0, ...window.__benchTrace, marks: performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]),
      calls: log.filter((c) => c.name !== "status" && (c.end ?? Infinity) >= t0).map((c) => [c.name, c.start, c.end ?? null]),
      polls: log.filter((c) => c.name === "status" && (c.end ?? Infinity) >= t0).map((c) => (c.end ?? performance.now()) - c.start) };`);
    const at = (t) => Math.round(t - t0);
    console.log(`  calls: ${calls.map(([n, a, b]) => `${n} ${at(a)}-${b === null ? "…" : at(b)}`).join(", ")}`);
    // The window's status polls share the back end with the calls above.
    if (polls.length) console.log(`  status polls: ${polls.length}, ${Math.round(polls.reduce((a, b) => a + b, 0))} ms in all, the longest ${Math.round(Math.max(...polls))} ms`);
    console.log(`  the action's script to ${at(script)} ms`);
    if (marks.length) console.log(`  marks: ${marks.map(([n, t]) => `${n}@${at(t)}`).join(" ")}`);
    console.log(`  changes (ms, count, where): ${changes.map(([t, n, w]) => `${at(t)}:${n}(${w})`).join(" ")}`);
    console.log(`  frames (start~callback): ${frames.map(([t, now]) => (now - t > 2 ? `${at(t)}~${at(now)}` : `${at(t)}`)).join(" ")}`);
    if (gaps.length) console.log(`  long stretches (from, ms): ${gaps.map(([t, d]) => `${at(t)}+${Math.round(d)}`).join(" ")}`);
  }
  return ms;
}
// The paint after the last call of `name` answered: ms from its answer to the frame.
const afterArrival = async (app, name, ms) => {
  const t0 = await app.execute(`return window.__benchT0`);
  const call = (await app.calls()).filter((c) => c.name === name && c.end !== null).at(-1);
  return call ? t0 + ms - call.end : NaN;
};
const CHART_DRAWN = `changed && !!panel.querySelector(".cp-area svg") && !panel.querySelector(".working-line")`;
const untilPainted = (app, action, what = "the chart") => timed(app, action, CHART_DRAWN, what);
const kinds = (two) => `${panelSel} return [...panel.querySelectorAll(".cp-kinds")[${two ? 1 : 0}].querySelectorAll(".cp-kind:not(.off):not(.on)")].map((k) => k.dataset.kind);`;

const csv = await chartCsv(ROWS);
console.log(`file: ${csv} (${ROWS} rows)`);
const home = await mkdtemp(join(tmpdir(), "zarnu-chart-bench-"));
let cli = null;
let runnerHome = null;
try {
  await grantRead(home, csv);
  const app = await startZarnu({ home });
  try {
    await app.ready();
    await app.logCalls();
    await app.invoke("open_file", { path: csv });
    await waitFor(
      async () => {
        const s = (await app.invoke("status")).value;
        return s?.ingest === "done" && s.view_state === "ready" && (s.cancellable ?? []).length === 0;
      },
      { timeout: 900000, interval: 250, what: "the load" },
    );
    // The window's own work after a load (quality bars, totals) is over before anything is timed.
    await waitFor(
      async () => {
        const busy = (await app.calls()).filter((c) => c.name !== "status");
        const now = await app.execute("return performance.now()");
        return busy.every((c) => c.end !== null && now - c.end > 1500);
      },
      { timeout: 900000, interval: 250, what: "the window idle" },
    );
    // The program's own work after a load (column scans, the row copy) shows in no status, and the runner waits for it
    // before its next line: so does this, unless ZARNU_BENCH_BUSY=1 asks to start at once, as a user might.
    if (!process.env.ZARNU_BENCH_BUSY) await app.backendQuiet();
    // The runner's own copy of the file, loaded while nothing is timed, and its home removed at the end.
    runnerHome = OPENING_ONLY ? null : await mkdtemp(join(tmpdir(), "zarnu-chart-runner-"));
    cli = runnerHome && (await openRunner(csv, runnerHome));
    // ZARNU_BENCH_CSS: a style sheet laid over the page's own before anything is timed (a shadow turned off, say), to
    // tell one rule's share of a figure.
    if (process.env.ZARNU_BENCH_CSS) await app.execute(`const s = document.createElement("style"); s.textContent = arguments[0]; document.head.append(s); return true;`, process.env.ZARNU_BENCH_CSS);
    const frame = await app.execute(IDLE_FRAME);
    console.log(`idle frame interval: ${frame.toFixed(1)} ms`);

    // The board: from the toolbar's Chart to the finished board.
    await app.logCalls();
    const boardMs = await timed(
      app,
      `document.querySelector('[data-tb="summarize"]').click();`,
      // Every card with its chart drawn, as a card may go on the page a task before its chart.
      `!!panel.querySelector(".cp-board-card[data-card]") && !panel.querySelector(".working-line")
        && [...panel.querySelectorAll(".cp-board-card[data-card]")].every((c) => c.querySelector(".chart-svg, .chart-empty"))`,
      "the finished board",
      { tasks: true },
    );
    const boardTask = await app.execute(`return window.__benchLongest`);
    const boardCalls = (await app.calls()).filter((c) => ["summarize", "pivot", "pivot_suggest"].includes(c.name));
    const distinct = [...new Map(boardCalls.map((c) => [JSON.stringify([c.name, c.args]), { name: c.name, args: c.args }])).values()];
    const cards = await app.execute(`return document.querySelectorAll(".chart-panel .cp-board-card[data-card]").length`);
    if (process.env.ZARNU_BENCH_TRACE) for (const c of boardCalls) console.log(`  ${c.name} ${JSON.stringify(c.args)} ${Math.round(c.end - c.start)} ms`);
    // The board's distinct requests one after another through the runner, just after the window's board.
    const boardRunner = [];
    if (cli) for (const r of distinct) boardRunner.push(await cli.time(r));
    if (process.env.ZARNU_BENCH_TRACE) boardRunner.forEach((ms, i) => console.log(`  runner ${distinct[i].name} ${JSON.stringify(distinct[i].args)} ${Math.round(ms)} ms`));

    // The gallery's thumbnails, drawn as the tab opens.
    const galleryMs = await timed(
      app,
      `[...panel.querySelectorAll(".cp-switch button")].find((b) => b.textContent === "Make your own").click();`,
      `panel.querySelectorAll(".cp-kind svg").length === 21`,
      "the gallery",
      { tasks: true },
    );
    const galleryTask = await app.execute(`return window.__benchLongest`);
    // With ZARNU_BENCH_OPENING=1 only the board and the gallery are timed.
    if (OPENING_ONLY) console.log(`gallery: 21 thumbnails in ${(galleryMs / frame).toFixed(1)} frames, longest task ${galleryTask.toFixed(0)} ms; board: ${cards} cards in ${boardMs.toFixed(0)} ms, longest task ${boardTask.toFixed(0)} ms (bound 50 ms)`);
    else {
      // A column's chart: the key column by its largest amount, asked for the first time.
      await waitFor(() => app.execute(`${panelSel} return !!panel.querySelector(".cp-area svg") || !!panel.querySelector(".cp-nothing")`), { timeout: 600000, what: "the first chart" });
      await app.execute(`${selectIn("Group by", "key")} return true;`);
      // The column's own chart, not the one before it: a setting changed before the new column reaches the panel is
      // reset by its arrival.
      const chartOf = (name) => `${panelSel} return panel.querySelector(".cp-card-name")?.textContent === ${JSON.stringify(name)}
        && !!panel.querySelector(".cp-area svg") && !panel.querySelector(".working-line")`;
      await waitFor(() => app.execute(chartOf("Rows by key")), { timeout: 600000, what: "the key chart" });
      await app.execute(`${selectIn("Show", "max")} return true;`);
      await app.logCalls();
      await waitFor(() => app.execute(`${panelSel} return !!panel.querySelector(".cp-area svg") && !panel.querySelector(".working-line")`), { timeout: 600000, what: "the count chart" });
      await app.logCalls();
      const columnMs = await untilPainted(
        app,
        `const m = panel.querySelector('select[aria-label="Measure column"]'); m.value = "amount"; m.dispatchEvent(new Event("change", { bubbles: true }));`,
      );
      const columnCall = (await app.calls()).find((c) => c.name === "summarize");
      const arrivalToPaint = await afterArrival(app, "summarize", columnMs);
      if (process.env.ZARNU_BENCH_TRACE) {
        // Where the window's summarize went: the back end's wait for a worker and its run, then the way back to the page.
        const b = backendCalls("summarize").at(-1);
        const origin = await app.execute("return performance.timeOrigin");
        const monoToWall = Date.now() - Number(process.hrtime.bigint()) / 1e6;
        if (b && columnCall) console.log(`  summarize: page ${Math.round(columnCall.end - columnCall.start)} ms; back end waited ${b.waited.toFixed(0)}, ran ${b.ran.toFixed(0)}; queued ${(b.at - b.waited + monoToWall - origin - columnCall.start).toFixed(0)} ms after the page sent it; the page had it ${(origin + columnCall.end - (b.at + b.ran + monoToWall)).toFixed(0)} ms after the back end's end`);
      }
      // More rounds of a column's chart, each asked for the first time (another aggregate of the same measure), as
      // the back end's own time for one request differs between two processes by more than the bound's 100 ms.
      // Each round's request through the runner just after the window's.
      const round = async (ms, arrival, args) => ({ ms, arrival, args, runner: await cli.time({ name: "summarize", args }) });
      const columnRounds = [await round(columnMs, arrivalToPaint, columnCall?.args ?? { col: "key", measure: "amount", agg: "max" })];
      for (const agg of ["min", "sum", "avg", "median", "stddev"].slice(0, COLUMN_ROUNDS - 1)) {
        await app.logCalls();
        const ms = await untilPainted(app, selectIn("Show", agg).replace(panelSel, ""), `the ${agg} chart`);
        const call = (await app.calls()).find((c) => c.name === "summarize");
        columnRounds.push(await round(ms, await afterArrival(app, "summarize", ms), call?.args ?? { col: "key", measure: "amount", agg }));
      }
      // Back to the first round's chart (read from the memo) for the rest.
      if (columnRounds.length > 1) await untilPainted(app, selectIn("Show", "max").replace(panelSel, ""), "the max chart again");

      // Every one-column kind over the key column, then every two-column kind over the 200 × 40 split.
      const clicks = [];
      for (const id of await app.execute(kinds(false))) {
        clicks.push([id, await untilPainted(app, `panel.querySelector('[data-kind="${id}"]').click();`, id)]);
      }
      await app.execute(`${selectIn("Show", "count")} return true;`);
      await app.execute(`${selectIn("Group by", "store")} return true;`);
      await waitFor(() => app.execute(chartOf("Rows by store")), { timeout: 600000, what: "the store chart" });
      await app.logCalls();
      const splitMs = await untilPainted(app, selectIn("Compare by", "month").replace(panelSel, ""), "the split");
      const splitArrival = await afterArrival(app, "pivot", splitMs);
      for (const id of await app.execute(kinds(true))) {
        clicks.push([id, await untilPainted(app, `panel.querySelector('[data-kind="${id}"]').click();`, id)]);
      }

      // Hovering parts of the heatmap's 960 cells: from the pointer's arrival to the pill painted. The pointer goes to a
      // place in the plot and the part there is the one the web view finds, as a cell may share its element.
      await untilPainted(app, `panel.querySelector('[data-kind="heatmap"]').click();`, "the heatmap");
      // The chart is scrolled into view, and that scroll painted, before the first hover is timed: a user's pointer
      // reaches a part in view, and the scroll's repaint is no part of the hover.
      await app.execute(`${panelSel} panel.querySelector(".cp-area svg").scrollIntoView({ block: "nearest" });
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));`);
      const hovers = [];
      for (const at of [0.1, 0.3, 0.5, 0.7, 0.9]) {
        hovers.push(await timed(
          app,
          `const chart = panel.querySelector(".cp-area svg");
           const box = chart.getBoundingClientRect();
           let x = box.left + box.width * (0.4 + 0.55 * ${at}), y = box.top + box.height * (0.2 + 0.75 * ${at}), part = null;
           for (let step = 0; step < 40 && !part; step++) {
             if (step) (x += 1), (y += 1);
             part = document.elementFromPoint(x, y)?.closest(".cp-area .cpick") ?? null;
           }
           if (!part) throw new Error("no part of the heatmap under the pointer");
           window.__benchPart = part;
           for (const type of ["mouseover", "mousemove"]) part.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));`,
          `panel.querySelector(".chart-pill b")?.textContent === window.__benchPart.querySelector("title").textContent.split(" · ").at(-1)`,
          "a hover",
        ));
      }

      // Save image: from the chosen path (the picker's answer) to the written file.
      const dest = join(home, "bench.png");
      await app.logCalls();
      await app.answerDialog(() => app.execute(`${panelSel} panel.querySelector('[aria-label="Save image"]').click(); return true;`), [
        { key: "ctrl+a" }, { type: dest }, { key: "Return" },
      ]);
      await waitFor(async () => (await app.calls()).some((c) => c.name === "save_chart" && c.end !== null), { timeout: 120000, what: "the image saved" });
      const log = await app.calls();
      const picked = log.find((c) => c.name === "pick_save");
      const wrote = log.find((c) => c.name === "save_chart");
      const saveMs = wrote.end - picked.end;
      const writeMs = wrote.end - wrote.start;
      const saved = await stat(dest).then((s) => s.size, () => 0);

      // Reopening on the same view.
      await app.execute(`${panelSel} panel.querySelector(".panel-head .close-x").click(); return true;`);
      await waitFor(() => app.execute(`return !document.querySelector(".chart-panel")`), { what: "the panel closed" });
      await app.logCalls();
      // The expanded panel goes on the page a frame after the click: in the frame it first shows, its board is drawn.
      const reopened = await app.execute(`document.querySelector('[data-tb="summarize"]').click();
        for (let i = 0; i < 10 && !document.querySelector(".chart-panel"); i++) await new Promise((r) => requestAnimationFrame(() => r()));
        const p = document.querySelector(".chart-panel"); return !!p && !!p.querySelector(".cp-board-card[data-card] .chart-svg") && !p.querySelector(".working-line");`);
      const reopenCalls = (await app.calls()).filter((c) => c.name !== "status").length;

      const boardSum = boardRunner.reduce((a, b) => a + b, 0);
      const frames = (ms) => (ms / frame).toFixed(1);
      console.log(`board: ${cards} cards in ${boardMs.toFixed(0)} ms; its ${distinct.length} distinct requests one after another through the runner ${boardSum.toFixed(0)} ms; bound 1.15× = ${(boardSum * 1.15).toFixed(0)} ms: ${boardMs <= boardSum * 1.15 ? "met" : "not met"}`);
      const columnMet = columnRounds.filter((r) => r.ms <= r.runner + 100).length;
      console.log(`column chart (window / runner's summarize + 100 ms, each round): ${columnRounds.map((r) => `${r.args.agg} ${r.ms.toFixed(0)}/${r.runner.toFixed(0)}+100 ${r.ms <= r.runner + 100 ? "met" : "not met"}`).join(", ")}; met in ${columnMet} of ${columnRounds.length}; arrival to paint ${columnRounds.map((r) => frames(r.arrival)).join(", ")} frames`);
      console.log(`split 200 × 40: ${splitMs.toFixed(0)} ms; arrival to paint ${frames(splitArrival)} frames`);
      console.log(`gallery clicks (frames): ${clicks.map(([id, ms]) => `${id} ${frames(ms)}`).join(", ")}; slowest ${frames(Math.max(...clicks.map((c) => c[1])))}`);
      console.log(`gallery: 21 thumbnails in ${frames(galleryMs)} frames, longest task ${galleryTask.toFixed(0)} ms; board: longest task ${boardTask.toFixed(0)} ms (bound 50 ms)`);
      console.log(`hovering heatmap parts (frames): ${hovers.map(frames).join(", ")}`);
      console.log(`save image 1920 × 1080 (PNG 3840 × 2160): ${saveMs.toFixed(0)} ms from the chosen path, of which the back end's write ${writeMs.toFixed(0)} ms; ${saved} bytes`);
      console.log(`reopened: chart in the first frame ${reopened}, calls ${reopenCalls}`);
    }
  } finally {
    await cli?.close();
    await app.close({ keep: true });
  }
} finally {
  await rm(home, { recursive: true, force: true });
  if (runnerHome) await rm(runnerHome, { recursive: true, force: true });
}
