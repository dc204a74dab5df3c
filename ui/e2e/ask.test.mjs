// The ask box in the real window, on a copy of the window with a tiny generated model beside it. That model cannot
// plan and never speaks, so every request here is worded for the interpreter's own rules to settle.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFile, link, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { BINARY, CLI, OUT, grantRead, press, startZarnu, waitFor } from "./harness.mjs";

const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const MAKE_TINY = process.env.ZARNU_MAKE_TINY ?? join(dirname(CLI), "..", "core", "tests", "make_tiny_qwen2");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const BIG_ROWS = 3_000_000;
const FILES = ["sales.csv", "orders.csv", "big.csv"];

let app;
let dir;
let windowDir;
const path = (name) => join(dir, name);
const status = async () => (await app.invoke("status")).value;
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);
const reader = (sql) => JSON.parse(execFileSync(READER, [sql], { encoding: "utf8", maxBuffer: 1 << 28 }));
const quoted = (p) => `'${p.replaceAll("'", "''")}'`;
const turns = () =>
  app.execute(`return [...document.querySelectorAll(".ask-turn")].map((t) => ({
    q: t.querySelector(".ask-q")?.textContent ?? null,
    a: t.querySelector(".ask-a")?.textContent ?? null,
    bad: !!t.querySelector(".ask-a.bad"),
    table: t.querySelector(".ask-table") ? [...t.querySelectorAll(".ask-table tr")].map((r) => [...r.children].map((c) => c.textContent)) : null,
    sql: t.querySelector(".ask-sql pre")?.textContent ?? null,
  }))`);
const lastTurn = async () => (await turns()).at(-1);
const boxRect = () =>
  app.execute(`const r = document.querySelector(".ask-box").getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: r.width, h: r.height, W: innerWidth, H: innerHeight,
             rem: parseFloat(getComputedStyle(document.documentElement).fontSize) };`);

// The window, hard-linked when the build folder allows it, in a bin/ with the model in share/zarnu/models beside.
async function windowWithModel() {
  const root = await mkdtemp(join(dirname(OUT), "ask-window-"));
  await mkdir(join(root, "bin"));
  await mkdir(join(root, "share", "zarnu", "models"), { recursive: true });
  const binary = join(root, "bin", "zarnu");
  await link(BINARY, binary).catch(() => copyFile(BINARY, binary));
  execFileSync(MAKE_TINY, [join(root, "share", "zarnu", "models"), "qwen2.5-0.5b-instruct-q4_k_m.gguf"], { stdio: "ignore" });
  return { root, binary };
}

async function open(name) {
  const opened = await app.invoke("open_file", { path: path(name) });
  assert.equal(opened.error, undefined, opened.error);
  await waitForActive(name);
}
async function waitForActive(name) {
  await waitFor(async () => {
    const s = await status();
    return s.ingest === "done" && s.query_mode && s.tabs.find((t) => t.active)?.name === name;
  }, { what: `${name} loaded`, timeout: 240000 });
  await waitFor(() => app.execute(`return document.querySelector(".ask-file")?.textContent === arguments[0] || !document.querySelector(".ask-box")`, name), {
    what: `the window on ${name}`,
    timeout: 30000,
  });
}

// Types into the box's input as a user does, through React's own value setter.
const typeInto = (text) =>
  app.execute(
    `const el = document.querySelector(".ask-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[0]);
     el.dispatchEvent(new Event("input", { bubbles: true })); el.focus(); return true;`,
    text,
  );
async function ask(text) {
  // The box shows only while the sheet takes questions, so a step just recorded is let settle first, as a user sees.
  await waitFor(async () => {
    const s = await status();
    return s.query_mode && s.view_state === "ready";
  }, { what: "the sheet ready for questions", timeout: 60000 });
  await waitFor(() => app.execute(`const i = document.querySelector(".ask-input"); return !!i && !i.disabled;`), { what: "the input", timeout: 60000 });
  const before = (await turns()).length;
  await typeInto(text);
  await app.execute(`document.querySelector(".ask-form").requestSubmit(); return true;`);
  await waitFor(async () => {
    const t = await turns();
    return t.length === before + 1 && t.at(-1).a !== null && !(await app.execute(`return !!document.querySelector(".ask-dots")`));
  }, { what: `the answer to ${text}`, timeout: 120000 });
  return lastTurn();
}
async function openBox() {
  if (await app.execute(`return !!document.querySelector(".ask-box")`)) return;
  await waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="ask"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { what: "the toolbar's Tumo", timeout: 60000 },
  );
  await waitFor(() => app.execute(`return !!document.querySelector(".ask-box")`), { what: "the box" });
}
// The pointer pressed on a point, moved by steps to another and released, as a mouse does.
async function drag(from, to) {
  const steps = 6;
  const moves = Array.from({ length: steps }, (_, i) => ({
    type: "pointerMove",
    duration: 16,
    x: Math.round(from.x + ((to.x - from.x) * (i + 1)) / steps),
    y: Math.round(from.y + ((to.y - from.y) * (i + 1)) / steps),
  }));
  await app.session.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", x: Math.round(from.x), y: Math.round(from.y) }, { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }],
      },
    ],
  });
  await app.session.call("DELETE", "/actions");
}
const centreOf = (selector) =>
  app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, selector);
const saveAs = (p) => [{ key: "ctrl+a" }, { type: p }, { key: "Return" }];

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-ask-"));
  const names = ["Ann Lee", "Bo Ek", "Cy Dahl", "Di Park"];
  let sales = "Region,Price,Name,Notes\n";
  for (let i = 0; i < 12; i++) sales += `${["North", "South", "East"][i % 3]},${i === 4 ? "n/a" : i * 10},${names[i % 4]}, note ${i % 4} \n`;
  sales += `North,0,Ann Lee, note 0 \n`;
  await writeFile(path("sales.csv"), sales);
  await writeFile(path("orders.csv"), "Region,Orders\nNorth,5\nSouth,7\nEast,2\n");
  const big = ["id,department,amount,city"];
  for (let i = 0; i < BIG_ROWS; i++) big.push(`${i},${["Sales", "Finance", "Support", "Legal"][i % 4]},${i % 977},${["Oslo", "Rome", "Lima"][i % 3]}`);
  await writeFile(path("big.csv"), big.join("\n") + "\n");
  const made = await windowWithModel();
  windowDir = made.root;
  const home = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  await grantRead(home, FILES.map(path));
  app = await startZarnu({ home, binary: made.binary, env: { LANG: "en_US.UTF-8" } });
  await app.ready();
  await app.logCalls();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
  if (windowDir) await rm(windowDir, { recursive: true, force: true });
});

test("Tumo opens the box focused, warming the assistant, with the device named and the slash commands answered", async () => {
  const sample = await app.invoke("open_sample");
  assert.equal(sample.error, undefined, sample.error);
  await waitForActive("sample_people.csv");
  // The tiny model loads within a frame, so the warming note itself is checked by the unit tables; here the
  // opening asks for the warm-up and hands the focus to the input.
  // The root warms the assistant once after a load by itself; the box's own call comes after that one.
  await waitFor(async () => (await calls("warm_assistant")).length === 1, { what: "the warm-up after the load", timeout: 60000 });
  const warmed = 1;
  await openBox();
  await waitFor(() => app.execute(`const i = document.querySelector(".ask-input"); return !i.disabled && document.activeElement === i;`), {
    what: "the focused input",
    timeout: 60000,
  });
  const warm = await calls("warm_assistant");
  assert.equal(warm.length, warmed + 1);
  assert.ok(!warm.at(-1).error, warm.at(-1).error);
  const device = (await app.invoke("hardware_info")).value?.device;
  assert.ok(device, "hardware_info names no device");
  assert.equal(
    await app.textOf(".ask-info"),
    `Answers come from an assistant running on this computer, using ${device}. Nothing about your file leaves it.`,
  );
  assert.equal(await app.textOf(".ask-empty-title"), "What would you like to know?");

  await ask("/help");
  await ask("/foo");
  assert.deepEqual((await turns()).map((t) => [t.q, t.a, t.bad]), [
    ["/help", "Ask about this file in plain words, for example “what percentage of employees are in Sales” or “show only unpaid invoices”. Type /clear to start a new conversation.", false],
    ["/foo", "There is no such command. Try /help or /clear.", true],
  ]);
  assert.equal(await app.execute(`return [...document.querySelectorAll(".ask-turn button")].some((b) => b.textContent === "See everything Tumo can do")`), true);
  await typeInto("/CLEAR");
  await app.execute(`document.querySelector(".ask-form").requestSubmit(); return true;`);
  await waitFor(async () => (await turns()).length === 0, { what: "the cleared conversation" });
  await typeInto("/clear");
  await app.execute(`document.querySelector(".ask-form").requestSubmit(); return true;`);
  await waitFor(async () => (await calls("clear_ask")).length === 2, { what: "clear_ask twice" });
  assert.equal((await calls("ask")).length, 0);
});

test("a percentage question answers with a table and its query, a follow-up carries it, and the answer saves in four formats", async () => {
  const first = "what percentage of employees are in Sales";
  const answer = await ask(first);
  assert.equal(answer.bad, false, answer.a);
  assert.match(answer.a, /^percent Sales: \d+(\.\d+)?$/);
  assert.equal(answer.table[0][0], "percent Sales");
  assert.match(answer.sql, /^SELECT .*FROM view/);
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot("ask-table");

  const follow = await ask("and what percentage are in Engineering");
  assert.match(follow.a, /^percent Engineering: /);
  const sentAsk = (await calls("ask")).map((c) => c.args);
  assert.deepEqual(sentAsk.at(-1), { question: "and what percentage are in Engineering", priorChart: null, priorQuestion: first, atCol: sentAsk.at(-1).atCol });

  // The query run by the reader on the same file, with its view the CSV.
  const csv = (await status()).tabs.find((t) => t.active).path;
  const wanted = reader(`WITH view AS (SELECT * FROM read_csv(${quoted(csv)}, header = true)) ${answer.sql}`).rows;
  assert.equal(wanted.length, 1);
  const exportTurn = async (dest) => {
    const before = (await calls("export_sql")).length;
    await app.answerDialog(
      () => app.execute(`const t = [...document.querySelectorAll(".ask-turn")][0]; t.querySelector("details").open = true;
        [...t.querySelectorAll("button")].find((b) => b.textContent === "Export").click(); return true;`),
      saveAs(dest),
    );
    await waitFor(async () => {
      const c = await calls("export_sql");
      return c.length === before + 1 && c.at(-1).end !== null;
    }, { what: `the export to ${dest}`, timeout: 60000 });
    const done = (await calls("export_sql")).at(-1);
    assert.ok(!done.error, done.error);
    assert.deepEqual(done.args, { sql: answer.sql, dest, includePersonal: false });
    const pick = (await calls("pick_save")).at(-1).args.options;
    assert.equal(pick.defaultPath, "sample_people-answer.csv");
    assert.deepEqual(pick.filters.map((f) => f.name), ["CSV", "TSV", "JSON", "Parquet"]);
  };
  const asText = (rows) => rows.map((r) => r.map((v) => (v === null ? null : String(Number(v)))));
  await exportTurn(path("a.csv"));
  assert.deepEqual(asText(reader(`SELECT * FROM read_csv(${quoted(path("a.csv"))}, header = true)`).rows), asText(wanted));
  await exportTurn(path("a.tsv"));
  assert.deepEqual(asText(reader(`SELECT * FROM read_csv(${quoted(path("a.tsv"))}, header = true, delim = '\\t')`).rows), asText(wanted));
  await exportTurn(path("a.json"));
  assert.deepEqual(asText(reader(`SELECT * FROM read_json(${quoted(path("a.json"))}, format = 'array')`).rows), asText(wanted));
  await exportTurn(path("a.parquet"));
  assert.deepEqual(asText(reader(`SELECT * FROM read_parquet(${quoted(path("a.parquet"))})`).rows), asText(wanted));
  const header = reader(`SELECT * FROM read_parquet(${quoted(path("a.parquet"))})`).columns;
  assert.deepEqual(header, ["percent Sales"]);
});

test("ArrowUp brings back the last question, and the box drags to 8 px inside the edges and resizes within its limits", async () => {
  await app.execute(`document.querySelector(".ask-input").focus(); return true;`);
  await typeInto("");
  await press(app, "\uE013");
  assert.equal(await app.execute(`return document.querySelector(".ask-input").value`), "and what percentage are in Engineering");
  await press(app, "\uE013");
  assert.equal(await app.execute(`return document.querySelector(".ask-input").value`), "what percentage of employees are in Sales");
  await press(app, "\uE015", "\uE015");
  assert.equal(await app.execute(`return document.querySelector(".ask-input").value`), "");

  const head = await centreOf(".ask-name");
  await drag(head, { x: 1, y: 1 });
  let r = await boxRect();
  assert.deepEqual([r.left, r.top], [8, 8]);
  const now = await centreOf(".ask-name");
  await drag(now, { x: r.W - 1, y: r.H - 1 });
  r = await boxRect();
  assert.deepEqual([Math.round(r.W - r.right), Math.round(r.H - r.bottom)], [8, 8]);
  await app.screenshot("ask-dragged");

  // Back to the middle, then the south-east grip: as far as the window allows, then down to the minimum.
  await drag(await centreOf(".ask-name"), { x: r.W / 2, y: r.H / 2 });
  r = await boxRect();
  await drag(await centreOf(".ask-grip-se"), { x: r.W - 1, y: r.H - 1 });
  let grown = await boxRect();
  assert.equal(Math.round(grown.left), Math.round(r.left), "the west edge stays put");
  assert.equal(Math.round(grown.top), Math.round(r.top), "the north edge stays put");
  assert.deepEqual([Math.round(grown.W - grown.right), Math.round(grown.H - grown.bottom)], [8, 8]);
  await drag(await centreOf(".ask-grip-se"), { x: grown.left + 10, y: grown.top + 10 });
  const small = await boxRect();
  assert.deepEqual([Math.round(small.w), Math.round(small.h)], [Math.round(22.5 * small.rem), Math.round(12.5 * small.rem)]);
  assert.equal(Math.round(small.left), Math.round(r.left));
  // While a grip or the head is held the box's shadow is unblurred; released, it has its large shadow again: its
  // picture, blurred once, on the layer behind it (or, where the page could not make one, the blurred box shadow).
  // While the grip is held the box's frame follows the pointer, its content keeping its size until the release.
  const blurs = () =>
    app.execute(`const box = document.querySelector(".ask-box"), layer = getComputedStyle(box, "::before");
      const blurs = [...getComputedStyle(box).boxShadow.matchAll(/\\)\\s+-?[\\d.]+px\\s+-?[\\d.]+px\\s+([\\d.]+)px/g)].map((m) => Number(m[1]));
      return layer.content !== "none" && layer.borderImageSource.startsWith("url(") ? [...blurs, "picture"] : blurs;`);
  const rest = await blurs();
  assert.ok(rest.length > 0 && rest.some((b) => b === "picture" || b > 0), `the shadow at rest: ${rest}`);
  const mouse = (actions) => app.session.call("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  const bodySize = () => app.execute(`const r = document.querySelector(".ask-body").getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)];`);
  const inside = await app.execute(`const b = document.querySelector(".ask-box"); return [b.clientWidth, b.clientHeight];`);
  for (const [part, state] of [[".ask-grip-se", "resizing"], [".ask-name", "dragging"]]) {
    const at = await centreOf(part);
    await mouse([
      { type: "pointerMove", x: Math.round(at.x), y: Math.round(at.y) },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", duration: 16, x: Math.round(at.x) + 20, y: Math.round(at.y) + 20 },
    ]);
    await waitFor(() => app.execute(`return document.querySelector(".ask-box").classList.contains(arguments[0])`, state), { what: `the box ${state}` });
    const held = await blurs();
    if (state === "resizing") {
      await waitFor(async () => {
        const now = await boxRect();
        return [now.left, now.top, now.right - small.right, now.bottom - small.bottom].map(Math.round).join() === [small.left, small.top, 20, 20].map(Math.round).join();
      }, { what: "the held box's frame 20 px further right and down" });
      assert.deepEqual(await bodySize(), inside, "the content keeps the size it had while the grip is held");
    }
    await mouse([{ type: "pointerUp", button: 0 }]);
    await app.session.call("DELETE", "/actions");
    assert.ok(held.length > 0 && held.every((b) => b === 0), `the shadow while ${state}: ${held}`);
    await waitFor(async () => JSON.stringify(await blurs()) === JSON.stringify(rest), { what: `the large shadow back after ${state}` });
  }
  // A grip on the west or north edge: while it is held the opposite corner and the content stay put on screen, and the
  // frame reaches the pointer by the pieces laid past the box; released, the box stands where the frame was.
  const before = await boxRect();
  const content = () => app.execute(`const r = document.querySelector(".ask-head").getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round);`);
  const frame = () =>
    app.execute(`return [...document.querySelectorAll(".ask-box, .ask-reach:not([hidden])")].map((e) => e.getBoundingClientRect())
      .reduce((u, r) => [Math.min(u[0], r.left), Math.min(u[1], r.top), Math.max(u[2], r.right), Math.max(u[3], r.bottom)], [Infinity, Infinity, -Infinity, -Infinity])
      .map(Math.round)`);
  const wasAt = await content();
  const nw = await centreOf(".ask-grip-nw");
  await mouse([
    { type: "pointerMove", x: Math.round(nw.x), y: Math.round(nw.y) },
    { type: "pointerDown", button: 0 },
    { type: "pointerMove", duration: 16, x: Math.round(nw.x) - 60, y: Math.round(nw.y) - 50 },
  ]);
  const reached = [before.left - 60, before.top - 50, before.right, before.bottom].map(Math.round);
  await waitFor(async () => (await frame()).join() === reached.join(), { what: "the held frame 60 px further west and 50 px further north" });
  assert.deepEqual(await content(), wasAt, "the content stays where it was while the grip is held");
  const box = await boxRect();
  assert.deepEqual([box.right, box.bottom].map(Math.round), [before.right, before.bottom].map(Math.round), "the south-east corner stays put");
  await app.screenshot("ask-held-nw");
  await mouse([{ type: "pointerUp", button: 0 }]);
  await app.session.call("DELETE", "/actions");
  await waitFor(() => app.execute(`return !document.querySelector(".ask-box.resizing, .ask-reach, .ask-dock[data-reach]")`), { what: "the released box" });
  const released = await boxRect();
  assert.deepEqual([released.left, released.top, released.right, released.bottom].map(Math.round), reached);
  // Expanding forgets the explicit size.
  await app.execute(`document.querySelector(".ask-expand").click(); return true;`);
  await waitFor(() => app.execute(`return document.querySelector(".ask-dock").classList.contains("big")`), { what: "the big box" });
  assert.ok((await boxRect()).w > small.w);
  await app.execute(`document.querySelector(".ask-expand").click(); return true;`);
});

test("a long question stopped with Stop sends cancel ask, reads Stopped, and its late reply changes nothing", async () => {
  await open("big.csv");
  await openBox();
  const before = await status();
  const asked = (await calls("ask")).length;
  await waitFor(() => app.execute(`const i = document.querySelector(".ask-input"); return !!i && !i.disabled;`), { what: "the input", timeout: 60000 });
  await typeInto("are there duplicate rows");
  // Submitted and stopped from the page, so the click comes before any reply can.
  await app.execute(`document.querySelector(".ask-form").requestSubmit();
    return new Promise((done) => { const t = setInterval(() => {
      const stop = [...document.querySelectorAll(".ask-form button")].find((b) => b.textContent === "Stop");
      if (stop) { clearInterval(t); stop.click(); done(true); } }, 1); });`);
  await waitFor(async () => (await lastTurn())?.a === "Stopped", { what: "Stopped" });
  const cancels = (await calls("cancel")).map((c) => c.args.what);
  assert.ok(cancels.includes("ask"), JSON.stringify(cancels));
  assert.ok(!cancels.includes("all"), JSON.stringify(cancels));
  await waitFor(async () => {
    const c = await calls("ask");
    return c.length === asked + 1 && c.at(-1).end !== null;
  }, { what: "the stopped request's own reply", timeout: 120000 });
  const t = await turns();
  assert.deepEqual(t.at(-1), { q: "are there duplicate rows", a: "Stopped", bad: true, table: null, sql: null });
  assert.equal(await app.execute(`return document.querySelector(".tumo.tumo-stopped") !== null`), true);
  const after = await status();
  assert.equal(after.current, before.current);
  assert.equal(after.nodes.length, before.nodes.length);
});

// Clicks, from the page, the first enabled button under `selector` whose text is `text`, once there is one.
const pressButton = (selector, text, timeout = 60000) =>
  waitFor(
    () =>
      app.execute(
        `const b = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1] && !x.disabled);
         if (!b) return false; b.click(); return true;`,
        selector,
        text,
      ),
    { what: `${selector} "${text}"`, timeout },
  );
const card = (script, ...args) =>
  app.execute(`const card = [...document.querySelectorAll(".ask-turn")].at(-1).querySelector(".ask-card"); if (!card) return null; ${script}`, ...args);
const answerOfLast = async (text, timeout = 60000) => {
  let seen;
  await waitFor(async () => (seen = (await lastTurn())?.a) === text, { what: `the answer ${text}`, timeout }).catch((e) => {
    throw new Error(`the last answer reads ${JSON.stringify(seen)}: ${e.message}`);
  });
};
const nodeKinds = async () => (await status()).nodes.map((n) => n.kind);

test("a tidy checklist applies the ticked steps in their order", async () => {
  await open("orders.csv");
  await open("sales.csv");
  await openBox();
  const reply = await ask("tidy up this file");
  assert.equal(reply.a, "I found 3 things to tidy. Untick anything you want to keep, then apply.");
  const steps = await card(`return [...card.querySelectorAll(".ask-tidy-step")].map((s) => [s.textContent, s.querySelector("input").checked])`);
  assert.deepEqual(steps, [
    ["Trim stray spaces in Notes (13 values)", true],
    ["Clear 1 value in Price that are not numbers", true],
    ["Remove 1 duplicate row", true],
  ]);
  await card(`card.querySelectorAll(".ask-tidy-step input")[1].click(); return true;`);
  await waitFor(() => card(`return [...card.querySelectorAll("button")].some((b) => b.textContent === "Apply 2 of 3")`), { what: "Apply 2 of 3" });
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot("ask-tidy");
  const before = (await status()).nodes.length;
  await pressButton(".ask-card button", "Apply 2 of 3");
  await waitFor(async () => (await calls("apply_plan")).some((c) => c.end !== null), { what: "the plan", timeout: 60000 });
  const plan = (await calls("apply_plan")).at(-1);
  assert.ok(!plan.error, plan.error);
  assert.deepEqual(plan.args.plan.map((i) => i.action), ["clean", "dedupe"]);
  await answerOfLast(plan.value.say);
  // The row count follows once the view after the last step is read.
  let s;
  await waitFor(async () => {
    s = await status();
    return s.nodes.length === before + 2 && s.view_rows === 12;
  }, { what: "the two steps and 12 rows", timeout: 60000 }).catch((e) => {
    throw new Error(`${e.message}; ${s?.nodes.length - before} steps, ${s?.view_rows} rows`);
  });
});

test("split, number and join cards preview their numbers and apply their step, the card's message replacing the answer", async () => {
  const split = await ask("split Name by space");
  assert.equal(split.a, "Review the preview, then apply this step.");
  await waitFor(() => card(`return card.querySelectorAll(".ask-card-table tbody tr").length > 0`), { what: "the split preview", timeout: 60000 });
  const preview = await card(`return [...card.querySelectorAll(".ask-card-table tr")].map((r) => [...r.children].map((c) => c.textContent))`);
  assert.ok(preview.length > 1);
  for (const row of preview.slice(1)) assert.ok(["Ann Lee", "Bo Ek", "Cy Dahl", "Di Park"].includes(row.slice(-2).join(" ")), row.join("|"));
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot("ask-split-card");
  const headers = (await status()).headers.length;
  await pressButton(".ask-card button", "Apply split");
  await answerOfLast("Split Name into 2 columns.");
  assert.equal((await status()).headers.length, headers + 2);
  assert.equal(await card(`return true`), null, "the card stays open");

  await ask("convert Price to numbers");
  await waitFor(() => card(`return [...card.querySelectorAll("button")].some((b) => b.textContent === "Make blank")`), { what: "the fixes", timeout: 60000 });
  assert.match(await card(`return card.querySelector(".ask-card-line").textContent`), /1/);
  await pressButton(".ask-card button", "Make blank");
  await pressButton(".ask-card button", "Apply cleaning");
  await answerOfLast("Cleaned Price.");
  await waitFor(async () => !(await status()).rogue.some((r) => r.col === "Price"), { what: "Price clean", timeout: 60000 });

  await ask("join with orders.csv");
  await waitFor(() => card(`return card.querySelectorAll(".ask-card-table tbody tr").length > 0`), { what: "the join preview", timeout: 60000 });
  const picked = await card(`return [...card.querySelectorAll("select")].map((s) => s.value)`);
  assert.equal(picked.length, 4);
  assert.deepEqual(picked.slice(1), ["inner", "Region", "Region"]);
  const tabs = (await status()).tabs.length;
  await pressButton(".ask-card button", "Create result tab");
  await waitFor(async () => (await status()).tabs.length === tabs + 1, { what: "the result tab", timeout: 60000 });
  // The result opens in a tab of its own, with a conversation of its own; the card's message stays on the tab it
  // was asked on.
  const index = (await status()).tabs.findIndex((t) => t.name === "sales.csv");
  assert.ok(!(await app.invoke("switch_tab", { index })).error);
  await waitForActive("sales.csv");
  await answerOfLast("Joined the files in a new tab.");
});

test("a chart answer opens the chart panel seeded, and goto, fill down and highlight act on the sheet while deleting rows asks first", async () => {
  const index = (await status()).tabs.findIndex((t) => t.name === "sales.csv");
  assert.ok(!(await app.invoke("switch_tab", { index })).error);
  await waitForActive("sales.csv");
  await openBox();
  const chart = await ask("count of rows by Region");
  assert.equal(chart.a, "Row count per Region.");
  await waitFor(() => app.execute(`return document.querySelector(".chart-panel .cp-field select")?.value === "Region"`), {
    what: "the chart panel on Region",
    timeout: 60000,
  });
  await app.execute(`document.querySelector(".chart-panel .panel-head .close-x")?.click(); return true;`);

  await ask("go to row 5");
  await waitFor(() => app.execute(`return document.querySelector("[data-cursor]").getAttribute("data-cursor").startsWith("4,")`), {
    what: "the cursor on the fifth row",
  });

  const steps = (await status()).nodes.length;
  await ask("fill down Region");
  await waitFor(async () => (await status()).nodes.length === steps + 1, { what: "the fill-down step", timeout: 60000 });

  await ask("highlight rows where Region is North");
  await waitFor(async () => (await status()).marks.some((m) => m.col === "Region"), { what: "the colour rule", timeout: 60000 });

  // A row picked in the grid, as the user would before asking.
  await app.execute(`const el = document.querySelectorAll(".grid .body .row:nth-child(2) .cell")[1];
    const box = el.getBoundingClientRect(); const at = { bubbles: true, button: 0, clientX: box.left + 10, clientY: box.top + 10 };
    el.dispatchEvent(new PointerEvent("pointerdown", at)); el.dispatchEvent(new PointerEvent("pointerup", at)); return true;`);
  await waitFor(() => app.execute(`return document.querySelector("[data-cursor]").getAttribute("data-cursor").startsWith("1,")`), {
    what: "the picked row",
  });
  const before = (await status()).view_rows;
  await ask("delete the selected rows");
  await waitFor(() => app.execute(`return !!document.querySelector(".modal")`), { what: "the question before deleting", timeout: 30000 });
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll(".modal button")].map((b) => b.textContent.trim()).filter(Boolean)`), ["Delete"]);
  await app.execute(`document.querySelector(".modal .close-x").click(); return true;`);
  await waitFor(async () => !(await app.execute(`return !!document.querySelector(".modal")`)), { what: "the question gone" });
  assert.equal((await status()).view_rows, before);
});
