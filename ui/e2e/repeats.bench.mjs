// The duplicate-rows and similar-spellings dialogs' speed in the real window on a generated file of ROWS rows and
// 8 columns, with 5% exact repeats and planted near repeats (names differing in case, spacing, punctuation, word
// order and now and then one letter), against the same commands through zarnu-cli and, for reference, the engine
// alone (the DuckDB reader):
//   exact: from a click on the menu item, once it is enabled, to the count shown (the bound: `preview_dedupe` through the runner plus the
//   120 ms pause plus 100 ms), against the engine counting all rows minus the distinct rows;
//   near and similar: from the search asked to its groups painted, the first ones and all of them (the bound: the
//   command through the runner plus 200 ms), and the longest gap between two frames while up to 500 groups draw
//   (at most 100 ms); near repeats on the first 500,000 rows, as many as the command compares at once. The runner's
//   command and the window's search take turns, ROUNDS times each (ZARNU_BENCH_ROUNDS, 3), as either varies from
//   one run to the next as much as the bound allows: each round is shown, and the medians are held to the bound;
//   clusters: key collision by fingerprint and by 2-gram fingerprint as engine queries over the same column
//   (for near rows, over the name with the birth date): every key-collision cluster must lie within one of the
//   dialog's groups; reported are the 2-gram clusters it also groups, its groups neither method finds, and the
//   three times.
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/repeats.bench.mjs [rows]
// The file is made once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs. ZARNU_BENCH_ONLY=near
// times the near groups alone (on the near file, without the large one); ZARNU_BENCH_SHADOW=none draws the dialogs
// without their large shadow, to tell its paint from the rest; ZARNU_BENCH_TRACE=1 prints where each near round's
// page time went.
import { execFileSync } from "node:child_process";
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, mkdtemp, rename, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { CLI, grantRead, startZarnu, waitFor } from "./harness.mjs";
import { CALL_LOG, inBackend, quoted, runner, traceStart, traceTake, untilQuiet } from "./bench-runner.mjs";

const ROWS = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 10_000_000);
const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const PAUSE_MS = 120;
const GROUP_LIMIT = 500;
const ROUNDS = Math.max(1, Number(process.env.ZARNU_BENCH_ROUNDS ?? 3));
const NEAR_ONLY = process.env.ZARNU_BENCH_ONLY === "near";
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const FIRST = ["Anna", "Bernard", "Clara", "Dmitri", "Elena", "Farid", "Greta", "Hiroshi", "Ingrid", "Jonathan", "Katarina", "Lorenzo"];
const LAST = ["Andersson", "Berglund", "Castellano", "Dubois", "Eriksen", "Fontaine", "Gallagher", "Hoffmann", "Iversen", "Jankowski"];
const FIRMS = ["Northwind", "Bluebird", "Silverline", "Redwood", "Ironclad", "Goldfield", "Brightstone", "Clearwater"];
const SUFFIX = ["Inc", "LLC", "Group", "Holdings", "Partners"];
const CITIES = ["Oslo", "Rome", "Lima", "Kyiv", "Pune", "Accra", "Quito", "Hanoi"];

// One letter changed in the middle of the longest word: a close spelling, not an equal tidied form.
const oneLetter = (s) =>
  s.replace(/[A-Za-z]{6,}/, (w) => w.slice(0, 3) + (w[3] === "e" ? "a" : "e") + w.slice(4));
// The ways a name is typed again: case, spacing, punctuation, word order, one letter.
const retyped = (name, k) => {
  const [a, b] = name.split(" ");
  return [name.toUpperCase(), `${a}  ${b}`, `${b}, ${a}`, `${a}. ${b}`, oneLetter(name)][k % 5];
};

async function benchFile(ROWS) {
  const file = join(DATA, `repeats-${ROWS}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write("id,name,company,city,born,amount,code,note\n");
  let last = "";
  for (let start = 0; start < ROWS; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(ROWS, start + 50_000); i++) {
      // Every 20th row repeats the one before it exactly: 5% exact repeats.
      if (i % 20 === 19) {
        lines.push(last);
        continue;
      }
      const h = (i * 2654435761) >>> 0;
      // Every 97th row is a person of the row before it, typed again.
      const p = i % 97 === 96 ? i - 1 : i;
      const hp = (p * 2654435761) >>> 0;
      const base = `${FIRST[hp % FIRST.length]} ${LAST[(hp >>> 4) % LAST.length]}${hp % 4000}`;
      const name = p === i ? base : retyped(base, h);
      const born = `19${50 + (hp % 50)}-${String((hp % 12) + 1).padStart(2, "0")}-${String((hp % 28) + 1).padStart(2, "0")}`;
      const firm = `${FIRMS[h % FIRMS.length]} ${["Trading", "Foods", "Logistics", "Energy"][(h >>> 3) % 4]} ${SUFFIX[(h >>> 5) % SUFFIX.length]}`;
      const company = [firm, firm.toUpperCase(), firm.replace(/ (\w+)$/, ", $1."), firm, oneLetter(firm)][(h >>> 9) % 40] ?? firm;
      last = `${i + 1},"${name}","${company}",${CITIES[h % 8]},${born},${(h % 100000) / 100},K${h % 9973},n${h % 7}`;
      lines.push(last);
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

const reader = (sql) => {
  const t = performance.now();
  const out = JSON.parse(execFileSync(READER, [sql], { encoding: "utf8", maxBuffer: 1 << 28 }));
  const rows = out.rows.map((r) => Object.fromEntries(out.columns.map((c, i) => [c, r[i]])));
  return { ms: performance.now() - t, rows };
};


// Near repeats are compared on at most NEAR_ROWS rows at once (the command refuses more): they are timed on the
// first rows of the same file, written alone.
const NEAR_ROWS = Math.min(ROWS, 500_000);
const nearFile = await benchFile(NEAR_ROWS);
const file = NEAR_ONLY ? nearFile : await benchFile(ROWS);
console.log(`file: ${file} (${NEAR_ONLY ? NEAR_ROWS : ROWS} rows, 8 columns)`);
const COLS = ["id", "name", "company", "city", "born", "amount", "code", "note"];

const home = await mkdtemp(join(tmpdir(), "zarnu-repeats-bench-"));
await grantRead(home, [file, nearFile]);
const cli = runner(home);
await cli.ask({ cmd: "open_file", args: { path: file } });
await cli.ask({ wait: 1800 });
const exact = NEAR_ONLY ? null : await cli.ask({ cmd: "preview_dedupe", args: { cols: COLS } });
const similar = NEAR_ONLY ? null : await cli.ask({ cmd: "similar_values", args: { col: "company" } });
if (nearFile !== file) {
  await cli.ask({ cmd: "open_file", args: { path: nearFile } });
  await cli.ask({ wait: 1800 });
}
const NEAR_ARGS = { cols: ["name", "born"], closely: true };
const near = await cli.ask({ cmd: "near_duplicates", args: NEAR_ARGS });
// The runner stays open for the rounds below, its command taking turns with the window's search on the same tab.
const onTab = async (tab) => {
  if (nearFile !== file) await cli.ask({ cmd: "switch_tab", args: { index: tab } });
};
console.log(`runner: near_duplicates ${near.ms.toFixed(0)} ms (${near.reply.total_groups} groups in ${NEAR_ROWS} rows)`);
if (!NEAR_ONLY) {
  console.log(
    `runner: preview_dedupe ${exact.ms.toFixed(0)} ms (${exact.reply} rows), similar_values ${similar.ms.toFixed(0)} ms (${similar.reply.length} groups)`,
  );

  const src = `read_csv(${quoted(file)}, all_varchar = true)`;
  const raw = reader(`SELECT (SELECT count(*) FROM ${src}) - (SELECT count(*) FROM (SELECT DISTINCT * FROM ${src})) AS n`);
  console.log(`engine: all rows minus distinct rows ${raw.ms.toFixed(0)} ms (${raw.rows[0].n} rows); preview_dedupe against it ${(exact.ms / raw.ms).toFixed(2)}×`);

  // The two fingerprints of the open clustering method, as engine expressions over a text x.
  const keyPrint = (x) =>
    `array_to_string(list_sort(list_distinct(list_filter(regexp_split_to_array(regexp_replace(lower(trim(${x})), '[[:punct:][:cntrl:]]', '', 'g'), '\\s+'), (t) -> t <> ''))), ' ')`;
  const gramPrint = (x) =>
    `(WITH s AS (SELECT regexp_replace(lower(${x}), '[[:punct:][:cntrl:][:space:]]', '', 'g') AS s) SELECT array_to_string(list_sort(list_distinct(list_transform(range(1, greatest(length(s.s), 1)), (i) -> substr(s.s, i, 2)))), '') FROM s)`;
  // Clusters of the distinct values of the column that share a key: lists of values, two or more.
  const clusters = (print) =>
    reader(
      `WITH v AS (SELECT DISTINCT company AS v FROM ${src} WHERE company IS NOT NULL),
            k AS (SELECT v, ${print("v")} AS k FROM v)
       SELECT to_json(list(v))::VARCHAR AS vals FROM k WHERE k <> '' GROUP BY k HAVING count(*) > 1`,
    );
  const parsed = (r) => ({ ms: r.ms, rows: r.rows.map((c) => ({ vals: JSON.parse(c.vals) })) });
  const keyed = parsed(clusters(keyPrint));
  const grams = parsed(clusters(gramPrint));
  const groupOf = new Map();
  similar.reply.forEach((g, i) => g.values.forEach((v) => groupOf.set(v.value, i)));
  const within = (vals) => {
    const g = groupOf.get(vals[0]);
    return g !== undefined && vals.every((v) => groupOf.get(v) === g);
  };
  const keyedOutside = keyed.rows.filter((c) => !within(c.vals));
  const gramsGrouped = grams.rows.filter((c) => within(c.vals)).length;
  const found = new Set([...keyed.rows, ...grams.rows].flatMap((c) => c.vals.map((v) => groupOf.get(v))));
  const onlyDialog = similar.reply.filter((_, i) => !found.has(i));
  console.log(
    `clusters: key collision ${keyed.rows.length} in ${keyed.ms.toFixed(0)} ms (${keyedOutside.length} outside one group), ` +
      `2-gram ${grams.rows.length} in ${grams.ms.toFixed(0)} ms (${gramsGrouped} also grouped by the dialog), ` +
      `dialog ${similar.reply.length} groups in ${similar.ms.toFixed(0)} ms, ${onlyDialog.length} found by neither ` +
      `(${onlyDialog.filter((g) => g.close).length} of them close, starting unticked)`,
  );
  // Near rows: the key collision over the picked columns, each of whose clusters must lie in one group shown.
  const nearKeyed = reader(
    `SELECT count(*) AS n FROM (SELECT ${keyPrint("name")} || '|' || born AS k FROM read_csv(${quoted(nearFile)}, all_varchar = true) GROUP BY k HAVING count(DISTINCT name) > 1)`,
  );
  console.log(`near rows: key collision over name and born ${nearKeyed.rows[0].n} clusters in ${nearKeyed.ms.toFixed(0)} ms; dialog ${near.reply.total_groups} groups in ${near.ms.toFixed(0)} ms`);
}

// Runs a page script that hands its figure to `done`, and waits for it (a script call gives up after 20 s).
let app;
async function inPage(script) {
  await app.execute(`window.__figure = null; (${script})((v) => (window.__figure = v)); return true;`);
  let v = null;
  await waitFor(async () => (v = await app.execute("return window.__figure")) !== null, { timeout: Number(process.env.ZARNU_BENCH_WAIT ?? 1_800_000), interval: 20, what: "the figure" });
  return v;
}
// Starts `go` in the page and times it until `ready` holds in a frame and that frame is painted (the first task
// after its callbacks runs once its style, layout and paint are done), with the longest gap between frames meanwhile.
const timedInPage = (go, ready) =>
  inPage(`((done) => {
    const t = performance.now(); let last = t, gap = 0; const frames = [];
    const painted = new MessageChannel();
    painted.port1.onmessage = () => {
      const now = performance.now(); gap = Math.max(gap, now - last);
      done({ ms: now - t, gap, at: t, frames });
    };
    const frame = () => {
      const now = performance.now(); gap = Math.max(gap, now - last); last = now;
      frames.push([Math.round(now - t), document.querySelectorAll(".nd-group, .sim-group").length]);
      if ((${ready})()) painted.port2.postMessage(0); else requestAnimationFrame(frame);
    };
    (${go})(); requestAnimationFrame(frame);
  })`);
// The frame in which the first groups showed, in ms from the span's start.
const firstPainted = (span) => span.frames.find(([, n]) => n > 0)?.[0] ?? span.ms;
// Where a timed span went: before the command was sent (the pause and the dialog's own work), the command in the
// window (sent to answered) and after it until the groups or the count showed (the drawing), with the page's other
// calls in the span.
async function phases(what, command, span) {
  const calls = await app.calls();
  const call = calls.filter((c) => c.name === command && c.start >= span.at).at(-1);
  if (!call?.end) {
    console.log(`  ${what}: no ${command} answered inside the span`);
    return null;
  }
  console.log(`  ${what}: ${(call.start - span.at).toFixed(0)} ms before ${command} was sent, ${(call.end - call.start).toFixed(0)} ms ` +
    `in the command (${inBackend(command)}), ${(span.at + span.ms - call.end).toFixed(0)} ms from its answer to the figure`);
  const others = calls.filter((c) => c.start !== call.start && c.start < span.at + span.ms && (c.end ?? Infinity) > span.at);
  if (others.length > 0)
    console.log(`    beside it: ${others.map((c) => `${c.name} ${(c.start - span.at).toFixed(0)}+${c.end === null ? "?" : (c.end - c.start).toFixed(0)}`).join(", ")}`);
  return { sent: call.start - span.at, command: call.end - call.start, after: span.at + span.ms - call.end };
}
// Rounds of the runner's command (`viaRunner`) and the window's timed span (`inWindow`, with its breakdown) in turn;
// prints each round and the medians against the bound (the runner's median plus `slack`), and returns the rounds.
async function inTurns(what, command, slack, viaRunner, inWindow) {
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const cliMs = await viaRunner();
    const span = await inWindow(r);
    const part = await phases(`${what}, round ${r + 1}`, command, span);
    rounds.push({ cli: cliMs, win: span.ms, first: firstPainted(span), gap: span.gap, part });
    console.log(
      `  ${what}, round ${r + 1}: runner ${cliMs.toFixed(0)} ms, window ${span.ms.toFixed(0)} ms (first shown ${firstPainted(span).toFixed(0)} ms, ` +
        `longest frame gap ${span.gap.toFixed(0)} ms)`,
    );
    if (process.env.ZARNU_BENCH_FRAMES) console.log(JSON.stringify(span.frames));
  }
  const cli = median(rounds.map((x) => x.cli));
  const win = median(rounds.map((x) => x.win));
  const gap = Math.max(...rounds.map((x) => x.gap));
  const after = rounds.every((x) => x.part) ? median(rounds.map((x) => x.part.after)) : NaN;
  const inCommand = rounds.every((x) => x.part) ? median(rounds.map((x) => x.part.command)) : NaN;
  console.log(
    `window: ${what} in ${win.toFixed(0)} ms, median of ${ROUNDS} (bound: the runner's median ${cli.toFixed(0)} + ${slack} = ` +
      `${(cli + slack).toFixed(0)} ms) ${win <= cli + slack ? "ok" : "OVER"}; the command in the window ${inCommand.toFixed(0)} ms, ` +
      `from its answer to the figure ${after.toFixed(0)} ms (medians); longest frame gap ${gap.toFixed(0)} ms ${gap <= 100 ? "ok" : "OVER"}`,
  );
  return rounds;
}
const clickItem = (item) => `() => [...document.querySelectorAll(".menu-item")].find((x) => x.textContent.trim().startsWith(${JSON.stringify(item)})).click()`;
const openMenu = (title, item) => `() => {
  const t = [...document.querySelectorAll(".mb-title")].find((x) => x.textContent.trim() === ${JSON.stringify(title)});
  t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
  // The menu draws on the next render.
  const pick = () => {
    const e = [...document.querySelectorAll(".menu-item")].find((x) => x.textContent.trim().startsWith(${JSON.stringify(item)}));
    // An item stays disabled until the window's status shows the file.
    if (e && !e.disabled) e.click(); else setTimeout(pick, 10);
  };
  pick();
}`;
// Opens the menu and waits, untimed, until its item can be chosen (the window's status shows the file and its
// columns), leaving the menu open: a timed click on the item then counts the dialog's own work alone.
async function untilEnabled(title, item) {
  await waitFor(
    () =>
      app.execute(
        `const t = [...document.querySelectorAll(".mb-title")].find((x) => x.textContent.trim() === arguments[0]);
         if (!document.querySelector(".menu-item")) t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
         const e = [...document.querySelectorAll(".menu-item")].find((x) => x.textContent.trim().startsWith(arguments[1]));
         return !!e && !e.disabled;`,
        title,
        item,
      ),
    { timeout: 600000, what: `${item} enabled` },
  );
}

const winHome = await mkdtemp(join(tmpdir(), "zarnu-repeats-win-"));
await grantRead(winHome, [file, nearFile]);
app = await startZarnu({ home: winHome, env: { LANG: "en_US.UTF-8" } });
try {
  await app.ready();
  await app.invoke("open_file", { path: file });
  await waitFor(async () => (await app.invoke("status")).value.ingest === "done", { timeout: 1_800_000, what: "the load" });
  await waitFor(() => app.execute(`return !!document.querySelector(".mb-title")`), { what: "the menus" });
  console.log("window: file loaded");
  // The large shadow left out, to tell its paint from the rest of the page's.
  if (process.env.ZARNU_BENCH_SHADOW === "none")
    await app.execute(`const s = document.createElement("style"); s.textContent = ":root:root { --shadow-lg: none; }"; document.head.append(s); return true;`);
  await untilQuiet(app);

  if (!NEAR_ONLY) {
    await inTurns(
      "exact count shown",
      "preview_dedupe",
      PAUSE_MS + 100,
      async () => {
        await onTab(0);
        return (await cli.ask({ cmd: "preview_dedupe", args: { cols: COLS } })).ms;
      },
      async () => {
        await untilQuiet(app);
        await untilEnabled("Clean", "Remove duplicate rows…");
        await app.logCalls();
        const counted = await timedInPage(
          clickItem("Remove duplicate rows…"),
          `() => /^(Will remove|No repeats)/.test(document.querySelector(".modal .notice-headline")?.textContent ?? "")`,
        );
        await app.execute(`document.querySelector(".modal .modal-title-row .close-x").click()`);
        // The exact mode's sample query runs on after the dialog closes (its Stop would also stop the console's).
        await untilQuiet(app);
        return counted;
      },
    );

    await app.execute(`(${openMenu("Clean", "Merge similar spellings")})()`);
    await waitFor(() => app.execute(`return !!document.querySelector(".similar-dialog select")`), { what: "the dialog" });
    const searched = () =>
      waitFor(() => app.execute(`return !/^Looking/.test(document.querySelector(".similar-dialog .notice-headline")?.textContent ?? "Looking")`), {
        timeout: 1_800_000,
        what: "the search",
      });
    const pickColumn = (col) =>
      app.execute(`const s = document.querySelector(".similar-dialog select"); s.value = arguments[0]; s.dispatchEvent(new Event("change", { bubbles: true })); return true;`, col);
    const simShown = similar.reply.length;
    await inTurns(
      `${simShown} similar groups painted`,
      "similar_values",
      200,
      async () => {
        await onTab(0);
        const again = await cli.ask({ cmd: "similar_values", args: { col: "company" } });
        if (again.reply.length !== simShown) throw new Error(`the runner found ${again.reply.length} similar groups, not ${simShown}`);
        return again.ms;
      },
      async () => {
        // The dialog first searches the cursor's column, and each round starts from a column of no groups: the timed
        // change then asks for the company column afresh, with nothing of it drawn.
        await searched();
        await pickColumn("city");
        await searched();
        await untilQuiet(app);
        await app.logCalls();
        return timedInPage(
          `() => { const s = document.querySelector(".similar-dialog select"); s.value = "company"; s.dispatchEvent(new Event("change", { bubbles: true })); }`,
          `() => document.querySelectorAll(".sim-group").length >= ${simShown} && ${simShown} > 0`,
        );
      },
    );
    await app.execute(`document.querySelector(".modal .modal-title-row .close-x").click()`);
  }

  if (nearFile !== file) {
    await app.invoke("open_file", { path: nearFile });
    await waitFor(async () => { const st = (await app.invoke("status")).value; return st.tabs.some((t) => t.active && (t.path === nearFile || t.name === basename(nearFile))) && st.ingest === "done"; }, { timeout: 1_800_000, what: "the near file" });
  }
  await untilQuiet(app);
  await untilEnabled("Clean", "Remove duplicate rows…");
  await app.execute(`(${clickItem("Remove duplicate rows…")})()`);
  await waitFor(() => app.execute(`return !!document.querySelector(".dedupe-mode button:last-child")`), { what: "the dialog" });
  await app.execute(`document.querySelector(".dedupe-mode button:last-child").click();`);
  await app.execute(`const chips = [...document.querySelectorAll(".dedupe-dialog .chip-toggle")];
    for (const n of ["name", "born"]) chips.find((c) => c.textContent === n).click();
    document.querySelector(".dedupe-dialog .check input").click();`);
  const nearShown = Math.min(GROUP_LIMIT, near.reply.groups.length);
  // The groups painted: every one of them on the page, as a group or held by a space that stands for a run of groups
  // further down (its height theirs, drawn once scrolled near), and nothing in the dialog's view left to draw: each
  // group there has its rows, and no stand-in space shows.
  const nearPainted = `() => {
    const box = document.querySelector(".dedupe-dialog.near");
    const list = box?.querySelector(".nd-result");
    if (!list) return false;
    const drawn = list.querySelectorAll(".nd-group").length;
    const held = [...list.querySelectorAll(".nd-far")].reduce((n, e) => n + Number(e.dataset.groups), 0);
    if (drawn + held < ${nearShown}) return false;
    const view = box.getBoundingClientRect();
    for (const e of list.querySelectorAll(".nd-group, .nd-far")) {
      const r = e.getBoundingClientRect();
      if (r.bottom <= view.top || r.top >= view.bottom) continue;
      if (e.matches(".nd-far") || !e.querySelector(".nd-table")) return false;
    }
    return true;
  }`;
  const findButton = `[...document.querySelectorAll(".dedupe-dialog button")].find((b) => b.textContent === "Find near repeats")`;
  await inTurns(
    `${nearShown} near groups painted`,
    "near_duplicates",
    200,
    async () => {
      await onTab(1);
      const again = await cli.ask({ cmd: "near_duplicates", args: NEAR_ARGS });
      if (again.reply.total_groups !== near.reply.total_groups) throw new Error(`the runner found ${again.reply.total_groups} near groups, not ${near.reply.total_groups}`);
      return again.ms;
    },
    async () => {
      // The search before has ended and its groups are shown: the timed click asks again and clears them.
      await waitFor(() => app.execute(`const b = ${findButton}; return !!b && !b.disabled;`), { timeout: 1_800_000, what: "the search button" });
      await untilQuiet(app);
      await app.logCalls();
      // ZARNU_BENCH_TRACE=1: every frame, long task and page change of the span, to see where the page's share went.
      if (process.env.ZARNU_BENCH_TRACE) await traceStart(app);
      const span = await timedInPage(`() => ${findButton}.click()`, nearPainted);
      if (process.env.ZARNU_BENCH_TRACE) {
        const calls = await app.calls();
        const call = calls.filter((c) => c.name === "near_duplicates" && c.start >= span.at).at(-1);
        const { t0, lines } = await traceTake(app);
        console.log(`    trace (ms from its start; the answer at ${call?.end ? Math.round(call.end - t0) : "?"}, the figure at ${Math.round(span.at + span.ms - t0)}):`);
        for (const l of lines) console.log(`      ${l.slice(0, 4000)}`);
      }
      return span;
    },
  );
  await app.execute(`document.querySelector(".modal .modal-title-row .close-x").click()`);

} finally {
  await app.close();
  await cli.end();
  // Both homes hold a working copy of the whole file.
  await rm(home, { recursive: true, force: true });
  await rm(winHome, { recursive: true, force: true });
  // The calls' log this run made for itself (not one named by ZARNU_CALL_LOG).
  if (basename(CALL_LOG) === `zarnu-bench-calls-${process.pid}.jsonl`) await rm(CALL_LOG, { force: true });
}
