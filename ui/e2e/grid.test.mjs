// The grid in the real window, on a generated file of 2,000,000 rows.
import assert from "node:assert/strict";
import { createWriteStream } from "node:fs";
import { mkdir, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { after, before, test } from "node:test";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROWS = 2_000_000;
const CITIES = ["Oslo", "Lima", "Pune", "Kyiv", "Quito", "Hanoi"];
const COLUMNS = ["id", "name", "city", "amount", "code", "c5", "c6", "c7", "c8", "c9"];

async function writeCsv(file, rows) {
  const out = createWriteStream(file);
  out.write(COLUMNS.join(",") + "\n");
  const chunk = 20_000;
  for (let start = 0; start < rows; start += chunk) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + chunk); i++) {
      const name = `n${String((i * 7919) % rows).padStart(7, "0")}`;
      lines.push(`${i + 1},${name},${CITIES[i % 6]},${(i % 1000) + 0.5},A${String(i % 1000).padStart(3, "0")},x,y,z,w,v`);
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
}

let app;
let csv;
before(async () => {
  const root = await mkdtemp(join(tmpdir(), "zarnu-grid-"));
  await mkdir(join(root, "files"), { recursive: true });
  csv = join(root, "files", "big.csv");
  await writeCsv(csv, ROWS);
  await grantRead(root, csv);
  app = await startZarnu({ home: root });
  await app.ready();
  // Frozen columns come from the file's layout preferences, which the window reads when it starts.
  await app.execute(
    "localStorage.setItem('zarnu.layout', JSON.stringify({ [arguments[0]]: { frozen: 2, widths: { id: 90 } } }));",
    csv,
  );
  await app.execute("window.__before = true; location.reload(); return true;");
  const reloaded = "return !window.__before && document.readyState === 'complete' && !!window.__zarnu";
  await waitFor(() => app.execute(reloaded), { what: "the page again" });
  // Every fetch_rows the page sends is logged, and its replies can be held back.
  await app.execute(`
    const channel = window.webkit.messageHandlers.zarnu;
    const send = channel.postMessage.bind(channel);
    window.__fetches = [];
    window.__hold = 0;
    window.__holdNext = false;
    window.__gates = [];
    window.__release = () => window.__gates.splice(0).forEach((open) => open());
    channel.postMessage = (m) => {
      if (m.name !== "fetch_rows") return send(m);
      const args = JSON.parse(m.payload);
      window.__fetches.push(args.start);
      const reply = send(m);
      reply.catch((e) => (window.__fetchErrors ??= []).push(args.start + ": " + String(e)));
      if (window.__holdNext) {
        window.__holdNext = false;
        return new Promise((ok) => window.__gates.push(() => ok(reply)));
      }
      const hold = window.__hold;
      return hold ? reply.then((v) => new Promise((ok) => setTimeout(() => ok(v), hold))) : reply;
    };
    return true;`);
  const opened = await app.invoke("open_file", { path: csv });
  assert.deepEqual(opened, { value: null });
  await waitFor(() => app.execute("return document.querySelectorAll('.grid .row .cell').length > 0 && !!document.querySelector('.grid .row .cell')?.textContent"), {
    timeout: 120000,
    what: "the first rows",
  });
  // The load ends before the tests start, so that row counts and views stay put.
  await waitFor(
    async () => {
      const s = (await app.invoke("status")).value;
      return s.ingest === "done" && s.view_rows === ROWS && s.view_state === "ready";
    },
    { timeout: 180000, interval: 500, what: "the loaded file" },
  );
});
after(() => app?.close());

const fetches = () => app.execute("const f = window.__fetches; window.__fetches = []; return f;");
const firstCells = () =>
  app.execute("return [...document.querySelectorAll('.grid .body .row')].map((r) => r.querySelector('.cell')?.textContent ?? '')");
const wheel = (lines, shift = false) =>
  app.execute(
    `document.querySelector('.grid .body').dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], deltaMode: 1, shiftKey: arguments[1], bubbles: true, cancelable: true }));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
    lines,
    shift,
  );
const key = (k, opts = {}) =>
  app.execute(
    `const body = document.querySelector('.grid .body'); body.focus();
     body.dispatchEvent(new KeyboardEvent('keydown', Object.assign({ key: arguments[0], bubbles: true, cancelable: true }, arguments[1])));
     return new Promise((r) => requestAnimationFrame(() => r(true)));`,
    k,
    opts,
  );
const cursor = () =>
  app.execute(`const c = document.getElementById('qv-cur'); if (!c) return null;
    return { row: Number(c.parentElement.getAttribute('aria-rowindex')) - 2, col: Number(c.getAttribute('aria-colindex')) - 2 };`);
const settle = () => app.execute("return new Promise((r) => setTimeout(() => requestAnimationFrame(() => r(true)), 400));");
const top = () => app.execute("return Number(document.querySelector('.grid .body .row')?.getAttribute('aria-rowindex')) - 2");

test("draws a screenful of rows, fetching only the blocks drawn", async () => {
  const a11y = await app.execute(`const b = document.querySelector('.grid .body');
    return { role: b.getAttribute('role'), label: b.getAttribute('aria-label'), rows: b.getAttribute('aria-rowcount'),
             cols: b.getAttribute('aria-colcount'), owns: b.getAttribute('aria-owns'),
             drawn: b.querySelectorAll('.row').length, height: b.clientHeight };`);
  assert.deepEqual(
    { role: a11y.role, label: a11y.label, rows: a11y.rows, cols: a11y.cols, owns: a11y.owns },
    { role: "grid", label: "Data", rows: String(ROWS + 1), cols: String(COLUMNS.length + 1), owns: "qv-head" },
  );
  // Strips above the grid may still come or go after its first drawing: the rows follow the height it settles at.
  await waitFor(
    () =>
      app.execute(`const b = document.querySelector('.grid .body');
        return b.querySelectorAll('.row').length === Math.ceil(b.clientHeight / 28) + 1;`),
    { what: "a screenful of rows" },
  );
  await fetches();
  await wheel(1_000_000);
  await waitFor(async () => (await firstCells())[0] === "1000001", { what: "row 1,000,000" });
  assert.equal(await top(), 1_000_000);
  assert.deepEqual(await fetches(), [3906 * 256]);
  // Ninety-seven other blocks push block 0 out of the cache; coming back fetches it again.
  for (let b = 1; b <= 97; b++) {
    await wheel(b * 256 * 10 - (await top()));
    await waitFor(async () => (await firstCells())[0] === String(b * 2560 + 1), { what: `block ${b * 10}` }).catch(
      async (e) => {
        const seen = await app.execute("return { errors: window.__fetchErrors ?? [], asked: window.__fetches }");
        throw new Error(`${e.message} (failed fetches: ${JSON.stringify(seen)})`);
      },
    );
  }
  await fetches();
  await wheel(-ROWS);
  await waitFor(async () => (await firstCells())[0] === "1", { what: "the top" });
  assert.deepEqual(await fetches(), [0]);
  // A poll with nothing new changes nothing in the grid.
  const changed = await app.execute(`return new Promise((done) => {
      let n = 0;
      const o = new MutationObserver((m) => (n += m.length));
      o.observe(document.querySelector('.grid'), { subtree: true, childList: true, attributes: true, characterData: true });
      setTimeout(() => { o.disconnect(); done(n); }, 1600);
    });`);
  assert.equal(changed, 0);
});

test("keys move, wrap and extend the selection; copying 12,000 rows copies 5,000", async () => {
  await key("Home", { ctrlKey: true });
  assert.deepEqual(await cursor(), { row: 0, col: 0 });
  await key("End");
  assert.deepEqual(await cursor(), { row: 0, col: COLUMNS.length - 1 });
  await key("Tab");
  assert.deepEqual(await cursor(), { row: 1, col: 0 });
  await key("Tab", { shiftKey: true });
  assert.deepEqual(await cursor(), { row: 0, col: COLUMNS.length - 1 });
  await key("End", { ctrlKey: true });
  assert.deepEqual(await cursor(), { row: ROWS - 1, col: COLUMNS.length - 1 });
  await waitFor(async () => (await firstCells()).includes(String(ROWS)), { what: "the last row" });
  const active = await app.execute("return document.querySelector('.grid .body').getAttribute('aria-activedescendant')");
  assert.equal(active, "qv-cur");
  await key("Home", { ctrlKey: true });
  await key("ArrowDown", { shiftKey: true });
  await key("ArrowRight", { shiftKey: true });
  const selected = await app.execute("return document.querySelectorAll('.grid .cell.sel').length");
  assert.equal(selected, 4);
  const letters = await app.execute("return [...document.querySelectorAll('.letters .sel')].map((e) => e.textContent)");
  assert.deepEqual(letters, ["A", "B"]);

  // 12,000 rows of the first column: anchor at the top, cursor 11,999 rows down.
  await key("Home", { ctrlKey: true });
  for (let i = 0; i < 12_000 / 20; i++) {
    await app.execute(
      `const body = document.querySelector('.grid .body');
       for (let k = 0; k < 20; k++) body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', shiftKey: true, bubbles: true }));
       return true;`,
    );
  }
  await key("ArrowUp", { shiftKey: true });
  assert.deepEqual(await cursor(), { row: 11_999, col: 0 });
  const copied = await app.execute(`
    const written = [];
    const clip = navigator.clipboard;
    const real = clip && clip.writeText.bind(clip);
    if (clip) clip.writeText = (t) => { written.push(t); return real(t).catch(() => {}); };
    document.querySelector('.grid .body').dispatchEvent(new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true }));
    return new Promise((r) => setTimeout(() => r({ lines: written[0]?.split('\\n').length, first: written[0]?.split('\\n')[0] }), 300));`);
  assert.deepEqual(copied, { lines: 5000, first: "1" });
  const n = await app.execute("return new Intl.NumberFormat().format(5000)");
  await app.waitForText(".sb-flash", `Copied ${n} cells, the first ${n} rows`);
});

test("colour rules and paints draw in their tones; frozen columns stay while scrolling right", async () => {
  await key("Home", { ctrlKey: true });
  // Beside the timeline the columns do not all fit: the painted column must be in sight.
  await wheel(-3000, true);
  const marked = await app.invoke("apply_op", {
    op: { type: "highlight", col: "city", kind: "eq", value: "lima", tone: "green", row: true },
  });
  assert.equal(marked.error, undefined, marked.error);
  await app.invoke("apply_op", { op: { type: "paint", rids: [3], cols: ["amount"], tone: "purple" } });
  await app.invoke("apply_op", { op: { type: "highlight", col: "amount", kind: "gt", value: "800", tone: "orange", row: false } });
  await waitFor(() => app.execute("return !!document.querySelector('.grid .row.hl-green') && !!document.querySelector('.grid .cell.hl-purple')"), {
    what: "the tones",
  });
  const tones = await app.execute(`
    const lima = document.querySelector('.grid .row.hl-green .cell');
    const painted = document.querySelector('.grid .cell.hl-purple');
    return { row: getComputedStyle(lima).backgroundColor, cell: getComputedStyle(painted).backgroundColor,
             said: painted.getAttribute('aria-description') };`);
  assert.deepEqual(tones, { row: "rgb(187, 247, 208)", cell: "rgb(221, 214, 254)", said: "Highlighted purple" });

  const lefts = () =>
    app.execute(`const r = document.querySelector('.grid .body .row');
      return [...r.querySelectorAll('.cell')].slice(0, 3).map((c) => Math.round(c.getBoundingClientRect().left));`);
  await wheel(-3000, true);
  await waitFor(async () => (await lefts())[2] === 76 + 90 + 148, { what: "the columns at the left" });
  const before = await lefts();
  const edge = await app.execute("return document.querySelector('.grid .body .row .cell.pin-edge')?.getAttribute('aria-colindex')");
  assert.equal(edge, "3");
  await wheel(300, true);
  let afterScroll;
  await waitFor(async () => (afterScroll = await lefts()).join() !== before.join(), { what: "the columns to scroll" });
  assert.deepEqual(afterScroll.slice(0, 2), before.slice(0, 2));
  assert.ok(afterScroll[2] < before[2] || afterScroll.length < 3, `${before} then ${afterScroll}`);
  await wheel(-3000, true);
});

test("a sort drops replies of the old view, shows the old rows faded, then the sorted rows", async () => {
  await wheel(-ROWS);
  await settle();
  // The reply for row 600,000 is held back until the sorted view is on screen.
  await app.execute("window.__holdNext = true; return true;");
  await wheel(600_000);
  await waitFor(async () => (await top()) === 600_000, { what: "row 600,000" });
  await app.execute("window.__hold = 2000; return true;");
  const sorted = await app.invoke("apply_op", { op: { type: "sort", col: "name", desc: false } });
  assert.equal(sorted.error, undefined, sorted.error);
  await waitFor(() => app.execute("return !!document.querySelector('.grid .th.sorted')"), { what: "the sort arrow" });
  const head = await app.execute(`const h = document.querySelector('.grid .th.sorted');
    return { sort: h.getAttribute('aria-sort'), title: h.getAttribute('title'), arrow: h.querySelector('.th-arrow')?.textContent };`);
  assert.deepEqual(head, { sort: "ascending", title: "Sorted low to high. Click to reverse.", arrow: "↑" });
  // Back at the top at once: the unsorted rows, faded, while the sorted ones are on their way.
  await wheel(-ROWS);
  await waitFor(async () => (await top()) === 0, { what: "the top" });
  const early = await app.execute(
    "return [...document.querySelectorAll('.grid .body .row')].slice(0, 2).map((r) => ({ stale: r.classList.contains('stale'), id: r.querySelector('.cell')?.textContent }))",
  );
  assert.deepEqual(early, [
    { stale: true, id: "1" },
    { stale: true, id: "2" },
  ]);
  await app.execute("window.__hold = 0; return true;");
  const matches = async (start) => {
    const want = (await app.invoke("fetch_rows", { start, count: 3 })).value;
    if (!want || want.rows.length === 0) return false;
    const shown = await app.execute(
      "return [...document.querySelectorAll('.grid .body .row')].slice(0, 3).map((r) => ({ stale: r.classList.contains('stale'), name: r.querySelectorAll('.cell')[1]?.textContent }))",
    );
    return shown.every((r, i) => !r.stale && r.name === want.rows[i].cells[1]);
  };
  await waitFor(() => matches(0), { timeout: 120000, interval: 300, what: "the sorted top rows" });
  // The held reply for row 600,000 came after the sort and was dropped: the sorted rows fill in there.
  await wheel(600_000);
  await waitFor(
    async () => (await app.invoke("status")).value.view_state === "ready" && (await matches(600_000)),
    { timeout: 180000, interval: 500, what: "sorted rows past the first blocks" },
  );
  // The old view's reply comes last and changes nothing.
  await app.execute("window.__release(); return true;");
  await settle();
  assert.ok(await matches(600_000), "the unsorted reply was drawn");
  await app.screenshot("grid-sorted-coloured-frozen");
});

test("leaving for another tab and coming back shows the earlier rows at once", async () => {
  const tabs = (await app.invoke("status")).value.tabs;
  const mine = tabs.find((t) => t.active).id;
  await app.invoke("open_sample");
  await waitFor(async () => (await app.invoke("status")).value.tabs.length === 2, { what: "the second tab" });
  await waitFor(
    async () => (await app.execute("return document.querySelector('.grid .th.corner + .th')?.textContent")) === "employee_id",
    { what: "the sample's grid" },
  );
  await settle();
  await app.execute("window.__hold = 3000; return true;");
  const index = (await app.invoke("status")).value.tabs.findIndex((t) => t.id === mine);
  await app.invoke("switch_tab", { index });
  await waitFor(async () => (await firstCells())[0] !== "" && (await app.execute("return document.querySelector('.grid .th.corner + .th')?.textContent")) === "id", {
    what: "the first tab again",
  });
  // Held back: what shows now came from the stale blocks, not from a fetch.
  const want = (await app.invoke("fetch_rows", { start: 0, count: 2 })).value.rows.map((r) => r.cells[0]);
  assert.deepEqual((await firstCells()).slice(0, 2), want);
  assert.equal(await app.execute("return document.querySelectorAll('.grid .row.stale').length"), 0);
  await app.execute("window.__hold = 0; return true;");
});

test("editing, clearing, filling and the header record steps on the sample", async () => {
  const tabs = (await app.invoke("status")).value.tabs;
  await app.invoke("switch_tab", { index: tabs.findIndex((t) => t.name.startsWith("sample")) });
  await waitFor(async () => (await app.execute("return document.querySelector('.grid .th.corner + .th')?.textContent")) === "employee_id", {
    what: "the sample",
  });
  await waitFor(async () => (await firstCells())[0] === "10000", { what: "the sample's rows" });
  const steps = async () => (await app.invoke("status")).value.nodes.map((n) => n.kind);
  const press = (selector, index, opts = {}) =>
    app.execute(
      `const el = document.querySelectorAll(arguments[0])[arguments[1]];
       const box = el.getBoundingClientRect();
       const at = Object.assign({ bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 10 }, arguments[2]);
       el.dispatchEvent(new PointerEvent('pointerdown', at));
       el.dispatchEvent(new PointerEvent('pointerup', at));
       return new Promise((r) => requestAnimationFrame(() => r(true)));`,
      selector,
      index,
      opts,
    );
  // Typing opens the editor with that character; Enter commits and moves down. The grid takes no typing while
  // the root still shows a view being built after the switch, so the keys are tried until the editor opens.
  await waitFor(async () => (await app.invoke("status")).value.view_state !== "building", { what: "the sample's view" });
  await waitFor(() => app.execute("return !document.querySelector('.grid.readonly')"), { what: "the sample's grid, writable" });
  const editorLabel = () => app.execute("return document.querySelector('.cell-editor')?.getAttribute('aria-label') ?? null");
  await waitFor(
    async () => {
      if (await editorLabel()) return true;
      await press(".grid .body .row:nth-child(1) .cell", 1);
      await key("Z");
      return (await editorLabel()) !== null;
    },
    { what: "the cell editor" },
  );
  assert.equal(await editorLabel(), "Edit full_name, row 1");
  await app.execute(`const input = document.querySelector('.cell-editor');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Zed Ito');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    return true;`);
  assert.deepEqual(await cursor(), { row: 1, col: 1 });
  await waitFor(async () => (await steps()).includes("edit"), { what: "the edit step" });
  await waitFor(async () => (await app.invoke("fetch_rows", { start: 0, count: 1 })).value.rows[0].cells[1] === "Zed Ito", {
    what: "the edit",
  });

  // Clearing two cells says so. Only rows drawn fresh are cleared, so the rows redrawn after the edit come first.
  await waitFor(async () => (await app.execute("return document.querySelectorAll('.grid .row.stale').length")) === 0, { what: "fresh rows" });
  await key("ArrowDown", { shiftKey: true });
  const n = (await steps()).length;
  await key("Delete");
  await app.waitForText(".sb-flash", "Cleared 2 cells");
  await waitFor(async () => (await steps()).length > n, { what: "the clear" });

  // Dragging the fill handle of a salary three rows down counts up.
  await waitFor(async () => (await app.execute("return document.querySelectorAll('.grid .row.stale').length")) === 0 && (await firstCells())[0] === "10000", { what: "fresh rows" });
  await press(".grid .body .row:nth-child(1) .cell", 6);
  const salary = (await app.invoke("fetch_rows", { start: 0, count: 1 })).value.rows[0].cells[6];
  await app.execute(`const h = document.querySelector('.fill-handle');
    const box = h.getBoundingClientRect();
    h.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: box.left, clientY: box.top }));
    window.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: box.left, clientY: box.top + 3 * 28 }));
    window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: box.left, clientY: box.top + 3 * 28 }));
    return true;`);
  await waitFor(
    async () => {
      const rows = (await app.invoke("fetch_rows", { start: 0, count: 4 })).value.rows.map((r) => r.cells[6]);
      return rows.join() === [0, 1, 2, 3].map((i) => String(Number(salary) + i)).join();
    },
    { what: "the filled salaries" },
  );

  // A click on a header sorts; a drag moves the column, with its note on the way.
  await press(".grid .th:not(.corner)", 5);
  await waitFor(async () => (await app.execute("return document.querySelector('.grid .th.sorted .th-name')?.textContent")) === "department", {
    what: "the sort",
  });
  const gutter = await app.execute("return document.querySelector('.grid .gutter').getAttribute('title')");
  assert.equal(gutter, "Rows keep the sorted order. Clear the sort to arrange them by hand.");
  // The sorted header can show before the build begins: wait for the back end to finish it, then for the grid.
  await waitFor(async () => (await app.invoke("status")).value.view_state !== "building", { what: "the sorted build" });
  await waitFor(() => app.execute("return !document.querySelector('.grid.readonly')"), { what: "the sorted view" });
  // The drag is held while the window shows its note, then let go; a press the grid took before it caught up
  // with the finished build is pressed again.
  const startDrag = () =>
    app.execute(`const th = document.querySelectorAll('.grid .th:not(.corner)')[0];
    const box = th.getBoundingClientRect();
    th.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 5 }));
    const at = { bubbles: true, clientX: box.left + 2 * 148 + 10, clientY: box.top + 5 };
    window.dispatchEvent(new PointerEvent('pointermove', at));
    return at;`);
  const shownNote = () =>
    app.execute("return { text: document.querySelector('.drop-note')?.textContent ?? null, dragging: document.querySelector('.grid').classList.contains('dragging') }");
  let dragAt = await startDrag();
  await waitFor(
    async () => {
      if ((await shownNote()).dragging) return true;
      dragAt = await startDrag();
      return (await shownNote()).dragging;
    },
    { what: "the column drag" },
  );
  const note = await shownNote();
  await app.execute("window.dispatchEvent(new PointerEvent('pointerup', arguments[0])); return true;", dragAt);
  assert.deepEqual(note, { text: "Move column to position 2", dragging: true });
  await waitFor(async () => (await app.invoke("status")).value.headers[1] === "employee_id", { what: "the moved column" });
});
