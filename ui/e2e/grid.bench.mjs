// Scrolling and first-paint figures of the grid in the real window, on a generated file of 10,000,000 rows
// and 8 columns, loaded and then sorted by a text column. Run on request (not part of the test suite):
//   cd ui && node e2e/grid.bench.mjs [rows] [--open]
// ZARNU_BINARY names the window to measure (a Release build: ../build-release/app/zarnu).
// The file is generated once under ../build/bench-data (ZARNU_BENCH_DATA) and kept for later runs.
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchCsv } from "./benchdata.mjs";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROWS = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 10_000_000);
// With --open only the first paint after the open is measured; ZARNU_BENCH_TRACE=1 also lists the layout reads that
// took over a millisecond (layouts of the window forced by a script).
const OPEN_ONLY = process.argv.includes("--open");

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
const f1 = (x) => Math.round(x * 10) / 10;

const csv = await benchCsv(ROWS);
console.log(`file: ${csv}`);
const root = await mkdtemp(join(tmpdir(), "zarnu-grid-bench-"));
await grantRead(root, csv);
const app = await startZarnu({ home: root });
try {
  await app.ready();
  // Logs fetch_rows starts and the arrival of the first status reply that lists the headers.
  await app.execute(`
    const channel = window.webkit.messageHandlers.zarnu;
    const send = channel.postMessage.bind(channel);
    window.__fetches = [];
    window.__firstHeaders = null;
    window.__firstRow = null;
    channel.postMessage = (m) => {
      if (m.name === "fetch_rows") window.__fetches.push(JSON.parse(m.payload).start);
      const reply = send(m);
      if (window.__firstRow === null) {
        const t = performance.now();
        reply.then((text) => (window.__early ??= []).push([m.name, Math.round(t), Math.round(performance.now() - t),
          m.name === "fetch_rows" ? JSON.parse(text).rows.length : JSON.parse(text).view_rows]));
      }
      if (m.name === "status" && window.__firstHeaders === null)
        reply.then((t) => { if (window.__firstHeaders === null && JSON.parse(t).headers?.length) window.__firstHeaders = performance.now(); });
      return reply;
    };
    // With ZARNU_BENCH_TRACE, layout reads over a millisecond (a layout of the window forced by a script).
    window.__reads = [];
    if (${JSON.stringify(!!process.env.ZARNU_BENCH_TRACE)}) {
      const names = [[Element.prototype, ["clientHeight", "clientWidth", "scrollHeight", "scrollWidth"]],
        [HTMLElement.prototype, ["offsetWidth", "offsetHeight", "offsetTop", "offsetLeft"]]];
      for (const [proto, keys] of names) for (const key of keys) {
        const own = Object.getOwnPropertyDescriptor(proto, key);
        if (!own?.get) continue;
        Object.defineProperty(proto, key, { configurable: true, get() {
          const t = performance.now();
          const v = own.get.call(this);
          if (performance.now() - t > 1) window.__reads.push([key, String(this.className), Math.round(t), Math.round(performance.now() - t)]);
          return v;
        } });
      }
      const rect = Element.prototype.getBoundingClientRect;
      Element.prototype.getBoundingClientRect = function () {
        const t = performance.now();
        const v = rect.call(this);
        if (performance.now() - t > 1) window.__reads.push(["getBoundingClientRect", String(this.className), Math.round(t), Math.round(performance.now() - t)]);
        return v;
      };
    }
    // When the first row's text is in the page, before the frame that paints it.
    window.__rowsInPage = null;
    new MutationObserver((_, o) => {
      if (window.__firstHeaders === null) return;
      if (document.querySelector('.grid .body .row .cell')?.textContent) { window.__rowsInPage = performance.now(); o.disconnect(); }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    const watch = () => {
      const c = document.querySelector('.grid .body .row .cell');
      if (c && c.textContent) { window.__firstRow = performance.now(); return; }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    return true;`);
  const t0 = Date.now();
  const opened = await app.invoke("open_file", { path: csv });
  if (opened.error) throw new Error(opened.error);
  await waitFor(() => app.execute("return window.__firstRow !== null"), { timeout: 600000, what: "first rows" });
  const firstPaint = await app.execute("return window.__firstRow - window.__firstHeaders");
  // Each call until the first rows: [name, sent at, milliseconds to its reply, rows].
  console.log("open flow:", JSON.stringify(await app.execute("return window.__early")));
  const inPage = await app.execute("return window.__rowsInPage - window.__firstHeaders");
  if (process.env.ZARNU_BENCH_TRACE) {
    // [what, element, at (from the first status with headers), milliseconds]
    const reads = await app.execute("return window.__reads.map(([k, c, t, d]) => [k, c, Math.round(t - window.__firstHeaders), d])");
    console.log("layout reads:", JSON.stringify(reads.filter((r) => r[2] >= -50 && r[2] <= firstPaint + 50)));
  }
  const trips = await app.execute(`
    const time = async (n, a) => { const t = performance.now(); await window.__zarnu.invoke(n, a); return performance.now() - t; };
    const s = []; const f = [];
    for (let i = 0; i < 5; i++) { s.push(await time("status", {})); f.push(await time("fetch_rows", { start: 0, count: 256 })); }
    s.sort((a, b) => a - b); f.sort((a, b) => a - b);
    return { status: s[2], fetch: f[2] };`);
  if (OPEN_ONLY) {
    const budget = trips.status + trips.fetch + 50;
    console.log(JSON.stringify({ first_paint_ms: f1(firstPaint), rows_in_page_ms: f1(inPage),
      bare_status_ms: f1(trips.status), bare_fetch_ms: f1(trips.fetch), first_paint_budget_ms: f1(budget) }));
    await app.close();
    process.exit(0);
  }

  await waitFor(
    async () => {
      const s = (await app.invoke("status")).value;
      return s.ingest === "done" && s.view_rows === ROWS && s.view_state === "ready";
    },
    { timeout: 1800000, interval: 1000, what: "the load" },
  );
  const loaded = (Date.now() - t0) / 1000;
  const sortStart = Date.now();
  const sorted = await app.invoke("apply_op", { op: { type: "sort", col: "name", desc: false } });
  if (sorted.error) throw new Error(sorted.error);
  await waitFor(async () => (await app.invoke("status")).value.view_state === "ready", {
    timeout: 1800000,
    interval: 1000,
    what: "the sorted view",
  });
  await waitFor(() => app.execute("return !document.querySelector('.grid.readonly') && !!document.querySelector('.grid .body .row .cell')?.textContent"), {
    what: "sorted rows",
  });
  const sortSecs = (Date.now() - sortStart) / 1000;

  // Frame intervals of the idle window, then while scrolling: 300 wheel steps, one a frame, then a thumb drag
  // from top to bottom. Each wheel step's latency runs from the event to the end of the frame that draws its
  // first row with its cells: half the steps are sent at the start of a frame, as the window delivers input, half
  // at a random point between two frames (those wait for the next frame whatever the grid does).
  await app.execute(`
    window.__result = null;
    (async () => {
    const body = document.querySelector('.grid .body');
    const expected = Math.ceil(body.clientHeight / 28) + 1;
    const frames = (ms) => new Promise((done) => {
      const t = []; const end = performance.now() + ms;
      const tick = (now) => { t.push(now); if (now < end) requestAnimationFrame(tick); else done(t); };
      requestAnimationFrame(tick);
    });
    const gaps = (t) => t.slice(1).map((x, i) => x - t[i]);
    const idle = gaps(await frames(2000));
    // References from the same window with no grid work: a frame that changes nothing, and a frame that moves the
    // rows' layer by one row as a wheel step does: what the engine itself takes to end a frame, and to paint the
    // body again.
    const frameEnd = () => new Promise((done) => { const ch = new MessageChannel(); ch.port1.onmessage = () => done(performance.now()); ch.port2.postMessage(0); });
    const layerEl = body.querySelector('.rows');
    const reference = async (change) => {
      const t = [];
      for (let i = 0; i < 60; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const sent = performance.now();
        change(i);
        t.push((await frameEnd()) - sent);
      }
      return t;
    };
    const emptyFrames = await reference(() => {});
    const kept = layerEl?.style.transform ?? '';
    const repaintFrames = layerEl
      ? await reference((i) => (layerEl.style.transform = i % 2 ? kept : 'translateY(-28px) ' + kept))
      : [];
    if (layerEl) layerEl.style.transform = kept;
    await new Promise((r) => requestAnimationFrame(r));
    window.__fetches = [];
    const commits = []; const scrollFrames = [];
    let sentAt = 0; let committed = false;
    const mo = new MutationObserver(() => { if (!committed) { committed = true; commits.push(performance.now() - sentAt); } });
    mo.observe(body, { subtree: true, childList: true, characterData: true, attributes: true }); let rowCounts = new Set();
    const topRow = () => Number(body.querySelector('.row')?.getAttribute('aria-rowindex')) - 2;
    const drawnWithData = (want) => topRow() === want && !!body.querySelector('.row .cell')?.textContent;
    let top = topRow();
    // Every frame while the wheel steps run.
    let recording = true;
    const loop = (now) => { scrollFrames.push(now); if (recording) requestAnimationFrame(loop); };
    requestAnimationFrame(loop);
    // The frame that draws a step: the first whose rendering starts with the step's rows in the page. A task
    // posted from that frame's animation callbacks runs once its style, layout and paint are done.
    const afterFrame = () => new Promise((done) => { const ch = new MessageChannel(); ch.port1.onmessage = () => done(performance.now()); ch.port2.postMessage(0); });
    const drawnBy = (want, inFrame) => new Promise((done) => {
      const check = () => {
        rowCounts.add(body.querySelectorAll('.row').length);
        if (drawnWithData(want)) afterFrame().then(done);
        else if (performance.now() - sentAt > 2000) done(performance.now());
        else requestAnimationFrame(check);
      };
      if (inFrame) check(); else requestAnimationFrame(check);
    });
    // Steps sent as the window delivers input, at the start of a frame, then at a random point between frames.
    const aligned = []; const unaligned = []; const nextFrame = [];
    for (let i = 0; i < 300; i++) {
      const phased = i % 2 === 1;
      await new Promise((r) => requestAnimationFrame(r));
      if (phased) await new Promise((r) => setTimeout(r, Math.random() * 14));
      const sent = performance.now();
      sentAt = sent; committed = false;
      body.dispatchEvent(new WheelEvent('wheel', { deltaY: 3, deltaMode: 1, bubbles: true, cancelable: true }));
      top += 3;
      const want = top;
      const drawnNow = drawnWithData(want);
      // A step sent inside a frame's callbacks is drawn by that frame when it is drawn at once.
      const got = await drawnBy(want, !phased);
      (phased ? unaligned : aligned).push(got - sent);
      if (phased) nextFrame.push(drawnNow ? 1 : 0);
    }
    recording = false;
    mo.disconnect();
    const thumb = document.querySelector('.vscroll .scrollbar-thumb');
    const track = document.querySelector('.vscroll');
    const box = thumb.getBoundingClientRect();
    const span = track.clientHeight - box.height;
    thumb.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: box.left + 2, clientY: box.top + 2 }));
    const dragFrames = [];
    for (let y = 0; y <= span; y += span / 240) {
      await new Promise((r) => requestAnimationFrame((now) => { dragFrames.push(now); r(); }));
      window.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: box.left + 2, clientY: box.top + 2 + y }));
      rowCounts.add(body.querySelectorAll('.row').length);
    }
    window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: box.left + 2, clientY: box.top + 2 + span }));
    const fetched = window.__fetches;
    // A jump to row 5,000,000.
    await new Promise((r) => setTimeout(r, 500));
    window.__fetches = [];
    body.dispatchEvent(new WheelEvent('wheel', { deltaY: 5000000 - topRow(), deltaMode: 1, bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 1500));
    const jump = window.__fetches;
    // A status poll with nothing new changes no element.
    const mutations = await new Promise((done) => {
      let n = 0;
      const o = new MutationObserver((m) => (n += m.length));
      o.observe(document.querySelector('.grid'), { subtree: true, childList: true, attributes: true, characterData: true });
      setTimeout(() => { o.disconnect(); done(n); }, 2100);
    });
    window.__result = { idle, emptyFrames, repaintFrames, aligned, unaligned, nextFrame, commits, scroll: gaps(scrollFrames), drag: gaps(dragFrames), fetched, jump, mutations,
             expected, rowCounts: [...rowCounts] };
    })().catch((e) => (window.__result = { error: String(e) }));
    return true;`);
  await waitFor(() => app.execute("return window.__result !== null"), { timeout: 600000, interval: 500, what: "the figures" });
  const figures = await app.execute("return window.__result");
  if (figures.error) throw new Error(figures.error);

  // The floor of a wheel step in this window: the same window with the page replaced by plain rows and no script
  // of ours, a step moving the rows' layer by three rows and writing the three that come in, then the same step made
  // by scrolling the page itself (which the engine could copy instead of painting again). Measured last, as it
  // takes the page.
  const floor = await app.execute(`
    const frameEnd = () => new Promise((d) => { const ch = new MessageChannel(); ch.port1.onmessage = () => d(performance.now()); ch.port2.postMessage(0); });
    const raf = () => new Promise((r) => requestAnimationFrame(r));
    const row = (i) => '<div style="position:absolute;left:0;right:0;height:28px;top:' + i * 28 + 'px;display:flex">' +
      Array.from({ length: 9 }, (_, c) => '<div style="width:130px;flex:none;padding:0 6px;line-height:28px;border-right:1px solid #ddd;' +
        'border-bottom:1px solid #ddd;white-space:nowrap;overflow:hidden">' + (c ? 'word-' + ((i * 7 + c) % 99991) : i + 1) + '</div>').join('') + '</div>';
    const steps = async (step) => {
      const t = [];
      for (let i = 0; i < 120; i++) { await raf(); const sent = performance.now(); step(i); t.push((await frameEnd()) - sent); }
      return t;
    };
    const turn = (layer, first) => { for (let k = 0; k < 3; k++) { layer.firstChild.remove(); layer.insertAdjacentHTML('beforeend', row(first + k)); } };
    document.body.innerHTML = '';
    document.documentElement.style.cssText = 'margin:0;overflow:hidden';
    document.body.style.cssText = 'margin:0;overflow:hidden;height:100%;background:#fff;font:13px sans-serif';
    const frame = document.createElement('div');
    frame.style.cssText = 'position:fixed;inset:0;display:flex;flex-direction:column';
    frame.innerHTML = '<div style="height:180px;flex:none;background:#eef"></div><div style="flex:1;position:relative;overflow:hidden"><div style="position:absolute;left:0;right:0;top:0"></div></div><div style="height:30px;flex:none;background:#eef"></div>';
    document.body.append(frame);
    const layer = frame.children[1].firstChild;
    layer.innerHTML = Array.from({ length: 30 }, (_, i) => row(i)).join('');
    await raf(); await raf();
    let top = 0;
    const moved = await steps(() => { top += 3; layer.style.transform = 'translateY(' + -top * 28 + 'px)'; turn(layer, top + 27); });
    frame.remove();
    document.documentElement.style.cssText = 'margin:0;overflow:auto';
    document.body.style.cssText = 'margin:0;overflow:visible;height:auto;background:#fff;font:13px sans-serif';
    const page = document.createElement('div');
    page.style.cssText = 'position:relative;height:1000000px';
    page.innerHTML = '<div style="position:absolute;left:0;right:0;top:180px"></div>';
    const bars = '<div style="position:fixed;left:0;right:0;top:0;height:180px;background:#eef"></div><div style="position:fixed;left:0;right:0;bottom:0;height:30px;background:#eef"></div>';
    document.body.append(page);
    document.body.insertAdjacentHTML('beforeend', bars);
    const rows = page.firstChild;
    rows.innerHTML = Array.from({ length: 30 }, (_, i) => row(i)).join('');
    await raf(); await raf();
    let at = 0;
    const scrolled = await steps(() => { at += 3; window.scrollTo(0, at * 28); turn(rows, at + 27); });
    return { moved, scrolled, scrolledTo: window.scrollY };`);
  if (floor.scrolledTo <= 0) throw new Error("the page did not scroll");

  const idleMed = pct(figures.idle, 50);
  const scrollMed = pct(figures.scroll, 50);
  const dragMed = pct(figures.drag, 50);
  const aligned = figures.fetched.every((s) => s % 256 === 0);
  console.log(
    JSON.stringify(
      {
        rows: ROWS,
        load_seconds: f1(loaded),
        sort_seconds: f1(sortSecs),
        first_paint_ms: f1(firstPaint),
        rows_in_page_ms: f1(inPage),
        bare_status_ms: f1(trips.status),
        bare_fetch_ms: f1(trips.fetch),
        first_paint_budget_ms: f1(trips.status + trips.fetch + 50),
        empty_frame_p50_ms: f1(pct(figures.emptyFrames, 50)),
        empty_frame_p95_ms: f1(pct(figures.emptyFrames, 95)),
        body_repaint_frame_p50_ms: f1(pct(figures.repaintFrames, 50)),
        body_repaint_frame_p95_ms: f1(pct(figures.repaintFrames, 95)),
        bare_page_step_p50_ms: f1(pct(floor.moved, 50)),
        bare_page_step_p95_ms: f1(pct(floor.moved, 95)),
        bare_page_scroll_p50_ms: f1(pct(floor.scrolled, 50)),
        bare_page_scroll_p95_ms: f1(pct(floor.scrolled, 95)),
        wheel_latency_p50_ms: f1(pct(figures.aligned, 50)),
        wheel_latency_p95_ms: f1(pct(figures.aligned, 95)),
        wheel_between_frames_p50_ms: f1(pct(figures.unaligned, 50)),
        wheel_between_frames_p95_ms: f1(pct(figures.unaligned, 95)),
        wheel_drawn_before_next_frame: `${figures.nextFrame.filter((x) => x).length}/${figures.nextFrame.length}`,
        wheel_commit_p50_ms: f1(pct(figures.commits, 50)),
        wheel_commit_p95_ms: f1(pct(figures.commits, 95)),
        idle_frame_p50_ms: f1(idleMed),
        scroll_frame_p50_ms: f1(scrollMed),
        drag_frame_p50_ms: f1(dragMed),
        scroll_to_idle: f1(scrollMed / idleMed),
        drag_to_idle: f1(dragMed / idleMed),
        fetches_while_scrolling: figures.fetched.length,
        fetch_starts_on_block_edges: aligned,
        jump_fetches: figures.jump,
        row_elements: figures.rowCounts,
        expected_row_elements: figures.expected,
        mutations_on_idle_poll: figures.mutations,
      },
      null,
      2,
    ),
  );
} finally {
  await app.close();
}
