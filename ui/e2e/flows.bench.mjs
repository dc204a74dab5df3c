// How soon File › Open paints the first rows of a generated file of 10,000,000 rows after open_file answers,
// against the bare status and fetch_rows(0, 256) round trips of the same run. Run on request (not part of the
// test suite):
//   cd ui && node e2e/flows.bench.mjs [rows] [runs]
// The file is generated once under ../build/bench-data and kept for later runs.
import { benchCsv } from "./benchdata.mjs";
import { startZarnu, waitFor } from "./harness.mjs";

const ROWS = Number(process.argv[2] ?? 10_000_000);
const RUNS = Number(process.argv[3] ?? 3);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const f1 = (x) => Math.round(x * 10) / 10;

const csv = await benchCsv(ROWS);
console.log(`file: ${csv}`);

const paints = [];
const trips = [];
for (let run = 0; run < RUNS; run++) {
  const app = await startZarnu();
  try {
    await app.ready();
    // The arrival of open_file's reply, and the first frame whose grid shows a cell with text.
    await app.execute(`
      const channel = window.webkit.messageHandlers.zarnu;
      const send = channel.postMessage.bind(channel);
      window.__opened = null;
      window.__firstRow = null;
      channel.postMessage = (m) => {
        const reply = send(m);
        if (m.name === "open_file") reply.then(() => (window.__opened = performance.now()));
        return reply;
      };
      const watch = () => {
        const c = document.querySelector('.grid .body .row .cell');
        if (window.__opened !== null && c && c.textContent) { window.__firstRow = performance.now(); return; }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      return true;`);
    await app.logCalls();
    // File › Open by its shortcut, answered in the real file chooser.
    const ctrlO = [
      { type: "keyDown", value: "\uE009" },
      { type: "keyDown", value: "o" },
      { type: "keyUp", value: "o" },
      { type: "keyUp", value: "\uE009" },
    ];
    await app.answerDialog(
      async () => {
        await app.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: ctrlO }] });
        await app.session.call("DELETE", "/actions");
      },
      [{ key: "ctrl+l" }, { type: csv }, { key: "Return" }],
    );
    await waitFor(() => app.execute("return window.__firstRow !== null"), { timeout: 600000, what: "first rows" });
    paints.push(await app.execute("return window.__firstRow - window.__opened"));
    if (process.env.ZARNU_BENCH_TRACE) {
      const [opened, first] = await app.execute("return [window.__opened, window.__firstRow]");
      const calls = (await app.calls()).filter((c) => c.end === null || c.end >= opened - 1000);
      for (const c of calls) console.log(`  ${c.name} ${Math.round(c.start - opened)}..${Math.round((c.end ?? NaN) - opened)} ms`);
      console.log(`  first row at ${Math.round(first - opened)} ms`);
    }
    trips.push(
      await app.execute(`
        const time = async (n, a) => { const t = performance.now(); await window.__zarnu.invoke(n, a); return performance.now() - t; };
        const s = []; const f = [];
        for (let i = 0; i < 5; i++) { s.push(await time("status", {})); f.push(await time("fetch_rows", { start: 0, count: 256 })); }
        s.sort((a, b) => a - b); f.sort((a, b) => a - b);
        return { status: s[2], fetch: f[2] };`),
    );
  } finally {
    await app.close();
  }
}

const status = median(trips.map((t) => t.status));
const fetch = median(trips.map((t) => t.fetch));
const paint = median(paints);
console.log(`runs: ${RUNS}, rows: ${ROWS.toLocaleString()}`);
console.log(`first rows painted after open_file's reply: median ${f1(paint)} ms (each: ${paints.map(f1).join(", ")} ms; goal 100 ms)`);
console.log(`bare round trips: status ${f1(status)} ms, fetch_rows(0, 256) ${f1(fetch)} ms, together ${f1(status + fetch)} ms`);
console.log(`paint over the bare round trips: ${f1(paint / (status + fetch))}x`);
