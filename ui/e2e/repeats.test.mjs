// Removing repeated rows, exactly and after reviewing near repeats, and merging similar spellings, in the real
// window over files made here.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, test } from "node:test";
import { grantRead, press as pressKeys, startZarnu, waitFor } from "./harness.mjs";

const BIG_ROWS = 1_000_000;
const FILES = ["dupes.csv", "people.csv", "many.csv", "companies.csv", "big.csv"];

let app;
let dir;
const path = (name) => join(dir, name);
const status = async () => (await app.invoke("status")).value;
const shown = (selector) => app.execute(`return !!document.querySelector(arguments[0])`, selector);
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);
const message = () => app.execute(`return document.querySelector(".modal .notice-headline")?.textContent ?? null`);
const waitMessage = async (text, timeout = 60000) => {
  let seen;
  await waitFor(async () => (seen = await message()) === text, { what: `the message ${text}`, timeout }).catch((e) => {
    throw new Error(`the message reads ${JSON.stringify(seen)}: ${e.message}`);
  });
};

// Clicks, from the page, the first enabled element under `selector` whose text starts with `text`, once there is one.
async function press(selector, text) {
  await waitFor(
    () =>
      app.execute(
        `const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().startsWith(arguments[1]) && !x.disabled);
         if (!e) return false; e.click(); return true;`,
        selector,
        text,
      ),
    { what: `${selector} "${text}"`, timeout: 30000 },
  );
}
// A menu opens as the button goes down, and its item runs on the click.
const menu = async (title, item) => {
  await waitFor(
    () =>
      app.execute(
        `const t = [...document.querySelectorAll(".mb-title")].find((x) => x.textContent.trim() === arguments[0]);
         if (!t) return false; t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 })); return true;`,
        title,
      ),
    { what: `the menu ${title}`, timeout: 30000 },
  );
  await press(".menu-item", item);
};
async function choose(value) {
  await app.execute(
    `const s = document.querySelector(".similar-dialog select"); s.value = arguments[0]; s.dispatchEvent(new Event("change", { bubbles: true }));`,
    value,
  );
}

async function open(name) {
  const opened = await app.invoke("open_file", { path: path(name) });
  assert.equal(opened.error, undefined, opened.error);
  await waitFor(async () => {
    const s = await status();
    return s.ingest === "done" && s.tabs.find((t) => t.active)?.name === name;
  }, { what: `${name} loaded`, timeout: 180000 });
  await waitFor(() => app.execute(`return document.querySelector(".tabbar [aria-selected='true'] .tab-name")?.textContent === arguments[0]`, name), {
    what: `the window on ${name}`,
    timeout: 30000,
  });
}
const lastKinds = async () => (await status()).nodes.map((n) => n.kind);

beforeEach(async () => {
  if (!app) return;
  await app.execute(`document.querySelectorAll(".modal .modal-title-row .close-x").forEach((b) => b.click())`);
  await waitFor(async () => !(await shown(".modal")), { what: "the dialogs to close" });
});

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-repeats-"));
  // 40 distinct rows, then 25 of them again.
  let dupes = "name,city,amount\n";
  for (let i = 0; i < 40; i++) dupes += `P${i},${["Oslo", "Rome", "Lima"][i % 3]},${i}\n`;
  for (let i = 0; i < 25; i++) dupes += `P${i},${["Oslo", "Rome", "Lima"][i % 3]},${i}\n`;
  await writeFile(path("dupes.csv"), dupes);
  await writeFile(
    path("people.csv"),
    "name,born,city\nAnn Lee,1990-01-02,Oslo\nBo Ek,2001-05-05,Rome\nMaria Gonzalez,1980-02-02,Lima\nDi Park,1970-07-07,Kyiv\n" +
      '"Lee, Ann",1990-01-02,Oslo\nBO  EK,2001-05-05,Pune\nMaria Gonzales,1980-02-02,Lima\nCy Dahl,1999-09-09,Oslo\n',
  );
  // 60 people, each typed again in capitals and every third once more with the last name first: 60 near groups of
  // two or three rows.
  const first = ["Ann", "Bo", "Cy", "Di", "Ed", "Flo"];
  const last = ["Lee", "Ek", "Dahl", "Park", "Moss"];
  const people = Array.from({ length: 60 }, (_, i) => ({
    first: first[i % 6],
    last: `${last[i % 5]}${100 + i}`,
    born: `19${50 + (i % 40)}-0${1 + (i % 9)}-1${i % 9}`,
  }));
  await writeFile(
    path("many.csv"),
    "name,born\n" +
      people.map((p) => `${p.first} ${p.last},${p.born}\n`).join("") +
      people.map((p) => `${p.first.toUpperCase()} ${p.last.toUpperCase()},${p.born}\n`).join("") +
      people.filter((_, i) => i % 3 === 0).map((p) => `"${p.last}, ${p.first}",${p.born}\n`).join(""),
  );
  await writeFile(
    path("companies.csv"),
    'company,n\nAcme Inc,1\n"ACME, INC.",2\nacme inc,3\nUmbrella Corp,4\nUmbrela Corp,5\nInitech,6\nAcme Inc,7\nHooli,8\n',
  );
  // Made-up words of three syllables, many a syllable apart, so that looking for close spellings among them takes
  // a while; the kind column has one group.
  const syllables = "ka ko ki ku ke ra ro ri ru re ma mo mi mu me na no ni nu ne sa so si su se ta to ti tu te la lo li lu le ba bo".split(" ");
  const words = [];
  for (const a of syllables) for (const b of syllables) for (const c of syllables) words.push(`${a}${b}${c} ${b}${a}`);
  const big = ["id,word,kind"];
  for (let i = 0; i < BIG_ROWS; i++) big.push(`${i % 700000},${words[i % 49000]},${["alpha", "Alpha", "beta"][i % 3]}`);
  await writeFile(path("big.csv"), big.join("\n") + "\n");
  const home = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  await grantRead(home, FILES.map(path));
  app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
  await app.ready();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("exact repeats are counted after a burst of picks, removed as one step and brought back by undo", async () => {
  await open("dupes.csv");
  const rows = (await status()).view_rows;
  await app.logCalls();
  await menu("Clean", "Remove duplicate rows…");
  await waitMessage("Will remove 25 rows, matching on whole rows");
  await waitFor(() => app.execute(`return document.querySelectorAll(".dedupe-dialog .panel-preview-table tbody tr").length === 20`), {
    what: "the sample",
  });
  assert.equal(await app.textOf(".dedupe-dialog .dp-count"), "Showing 20 of 25");

  await app.logCalls();
  await app.execute(`const chips = [...document.querySelectorAll(".dedupe-dialog .chip-toggle")];
    for (const n of ["amount", "name", "amount", "city"]) chips.find((c) => c.textContent === n).click();`);
  await waitMessage("Will remove 25 rows, matching on 2 columns");
  assert.deepEqual((await calls("preview_dedupe")).map((c) => c.args.cols), [["name", "city"]]);

  await press(".dedupe-dialog .dlg-foot button", "Remove");
  await waitFor(async () => (await status()).view_rows === rows - 25, { what: "the rows to go" });
  assert.equal((await lastKinds()).at(-1), "dedupe");
  const ops = (await calls("apply_op")).map((c) => c.args.op?.type ?? c.args.type);
  assert.deepEqual(ops, ["dedupe"]);
  assert.equal(await shown(".modal"), false);

  await app.invoke("jump", { id: 0 });
  await waitFor(async () => (await status()).view_rows === rows, { what: "undo to bring the rows back" });
});

test("near repeats are reviewed group by group and exactly the listed rows go", async () => {
  await open("people.csv");
  await menu("Clean", "Remove duplicate rows…");
  await press(".dedupe-mode button", "Near repeats");
  await app.execute(`const chips = [...document.querySelectorAll(".dedupe-dialog .chip-toggle")];
    for (const n of ["name", "born"]) chips.find((c) => c.textContent === n).click();`);
  await press(".dedupe-dialog .check", "Also count close spellings");
  await app.logCalls();
  await press(".dedupe-dialog button", "Find near repeats");
  await waitFor(() => app.execute(`return document.querySelectorAll(".nd-group").length === 3`), { what: "the groups", timeout: 60000 });
  const groups = await app.execute(`return [...document.querySelectorAll(".nd-group")].map((g) => ({
    off: g.classList.contains("off"), check: !!g.querySelector(".nd-check"),
    fates: [...g.querySelectorAll(".nd-fate")].map((c) => c.textContent) }))`);
  assert.deepEqual(
    groups.map((g) => [g.off, g.check]),
    [
      [false, false],
      [false, false],
      [true, true],
    ],
  );
  for (const g of groups) assert.deepEqual(g.fates, ["Stays", "Goes"]);
  await app.execute(`document.activeElement?.blur()`);
  await app.screenshot("repeats-near-review");

  const removeButton = () => app.execute(`return document.querySelector(".dedupe-dialog .dlg-foot-right button").textContent`);
  assert.equal(await removeButton(), "Remove 2 rows");
  await app.execute(`document.querySelector(".nd-group .nd-head").click()`);
  assert.equal(await removeButton(), "Remove 1 row");
  await app.execute(`document.querySelector(".nd-group .nd-head").click()`);
  const found = (await calls("near_duplicates"))[0].value;
  const listed = found.groups.filter((g) => !g.close).flatMap((g) => g.remove);

  await press(".dedupe-dialog .dlg-foot button", "Remove 2 rows");
  // The count can come before the view without them is built, whose pages are empty until then.
  await waitFor(async () => {
    const s = await status();
    return s.view_rows === 6 && s.view_state === "ready";
  }, { what: "the two rows to go" });
  const op = (await calls("apply_op"))[0].args;
  assert.deepEqual(op.op ?? op, { type: "dedupe_near", cols: ["name", "born"], rids: listed });
  const names = (await app.invoke("fetch_rows", { start: 0, count: 20 })).value.rows.map((r) => r.cells[0]);
  assert.ok(!names.includes("Lee, Ann") && !names.includes("BO  EK") && names.includes("Maria Gonzales"), names.join("|"));
});

test("a long list of near groups draws as it is scrolled, holds its length, and the keyboard reaches every group", async () => {
  await open("many.csv");
  await menu("Clean", "Remove duplicate rows…");
  await press(".dedupe-mode button", "Near repeats");
  await app.execute(`const chips = [...document.querySelectorAll(".dedupe-dialog .chip-toggle")];
    for (const n of ["name", "born"]) chips.find((c) => c.textContent === n).click();`);
  await press(".dedupe-dialog button", "Find near repeats");
  // What the list holds: the groups drawn (by their place), the spaces for the rest, and the dialog's scroll height.
  const layout = () =>
    app.execute(`const box = document.querySelector(".dedupe-dialog"); const list = box.querySelector(".nd-groups");
      if (!list) return null;
      const groups = [...list.querySelectorAll(".nd-group")];
      return { height: box.scrollHeight, drawn: groups.map((g) => Number(g.getAttribute("aria-posinset"))),
        sizes: [...new Set(groups.map((g) => g.getAttribute("aria-setsize")))],
        held: [...list.querySelectorAll(".nd-far")].reduce((n, e) => n + Number(e.dataset.groups), 0) };`);
  let start;
  await waitFor(async () => (start = await layout())?.drawn.length > 0, { what: "the groups", timeout: 60000 });
  assert.equal(start.drawn.length + start.held, 60, JSON.stringify(start));
  assert.ok(start.held > 0, "groups further down wait to be drawn");
  assert.deepEqual(start.sizes, ["60"]);
  // Nothing in the dialog's view is left undrawn: every group there has its rows, and no space shows.
  const inView = `() => { const box = document.querySelector(".dedupe-dialog"); const view = box.getBoundingClientRect();
      const seen = [...box.querySelectorAll(".nd-group, .nd-far")].filter((e) => { const r = e.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
      return seen.length > 0 && seen.every((e) => e.matches(".nd-group") && e.querySelector(".nd-table .nd-fate")?.textContent === "Stays"); }`;
  const viewDrawn = () => app.execute(`return (${inView})()`);
  // Scrolled far down, the groups come drawn in the very frame that shows them (its scroll event comes before it
  // paints).
  await app.execute(`window.__drawn = undefined; const box = document.querySelector(".dedupe-dialog"); box.scrollTop = box.scrollHeight / 2;
    requestAnimationFrame(() => (window.__drawn = (${inView})())); return true;`);
  await waitFor(() => app.execute(`return window.__drawn !== undefined`), { what: "the frame after the scroll" });
  assert.equal(await app.execute(`return window.__drawn`), true, "the groups scrolled to are drawn in their first frame");

  // Back from the buttons below the list, the focus lands on the last group.
  await app.execute(`[...document.querySelectorAll(".dedupe-dialog .dlg-foot button")].find((b) => b.textContent === "Tick all").focus(); return true;`);
  await app.session.call("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE008" }, { type: "keyDown", value: "\uE004" }, { type: "keyUp", value: "\uE004" }, { type: "keyUp", value: "\uE008" }] }],
  });
  await app.session.call("DELETE", "/actions");
  const focused = () => app.execute(`return document.activeElement?.closest(".nd-group")?.getAttribute("aria-posinset") ?? document.activeElement?.textContent ?? null`);
  assert.equal(await focused(), "60");
  await waitFor(viewDrawn, { what: "the last groups" });

  // From the first group's box, Tab goes to each group's in turn, down to the last.
  await app.execute(`const box = document.querySelector(".dedupe-dialog"); box.scrollTop = 0; box.querySelector(".nd-group input").focus(); return true;`);
  for (let k = 2; k <= 60; k++) {
    await pressKeys(app, "\uE004");
    assert.equal(await focused(), String(k), `the Tab after group ${k - 1}`);
  }
  const end = await layout();
  assert.deepEqual(end.drawn, Array.from({ length: 60 }, (_, i) => i + 1));
  // The spaces held the list's length: drawn, it is as tall within a pixel a group.
  assert.ok(Math.abs(end.height - start.height) <= 60, `${start.height} px held, ${end.height} px drawn`);
  await app.execute(`document.querySelector(".modal .modal-title-row .close-x").click()`);
});

test("similar spellings are merged to the chosen one as one step", async () => {
  await open("companies.csv");
  await menu("Clean", "Merge similar spellings");
  await waitFor(() => app.execute(`return document.querySelectorAll(".sim-group").length === 2`), { what: "the groups", timeout: 60000 });
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll(".sim-group")].map((g) => g.className)`), [
    "sim-group on",
    "sim-group",
  ]);
  // Without focus on the info mark, whose tip would cover the message.
  await app.execute(`document.activeElement?.blur()`);
  await app.screenshot("repeats-similar-groups");
  await app.logCalls();
  await press(".sim-group .chip-toggle", "ACME, INC.");
  await waitMessage("Found 2 groups. Merging 1 will change 3 cells.");
  await press(".similar-dialog .dlg-foot button", "Merge");
  await waitFor(async () => (await lastKinds()).length === 2, { what: "the step" });
  assert.deepEqual((await calls("apply_op")).length, 1);
  const values = (await app.invoke("column_values", { col: "company", limit: 100 })).value;
  const keys = values.values.map((v) => v.key);
  assert.ok(keys.includes("ACME, INC."), JSON.stringify(values));
  for (const gone of ["Acme Inc", "acme inc"]) assert.ok(!keys.includes(gone), JSON.stringify(values));
  assert.ok(keys.includes("Umbrella Corp") && keys.includes("Umbrela Corp"), "the close group is left alone");
});

test("on a large file Stop ends a count, and a late reply for another column is dropped", async () => {
  await open("big.csv");
  await app.logCalls();
  // Stop is pressed in the page the moment the count is asked, as its reply can come before a click from here.
  await app.execute(`
    const log = window.__zarnuCalls;
    const push = log.push.bind(log);
    log.push = (...records) => {
      if (records.some((r) => r.name === "preview_dedupe"))
        queueMicrotask(() => {
          const stop = document.querySelector('.modal button[title="Cancel duplicate scan"]');
          window.__stopPressed = !!stop;
          stop?.click();
        });
      return push(...records);
    };
    return true;`);
  await menu("Clean", "Remove duplicate rows…");
  await waitFor(async () => (await calls("preview_dedupe")).length === 1, { what: "the count to start" });
  await waitFor(() => app.execute("return window.__stopPressed !== undefined"), { what: "Stop pressed" });
  assert.equal(await app.execute("return window.__stopPressed"), true, "Stop was there while the count ran");
  await waitMessage("Counting cancelled");
  assert.deepEqual((await calls("cancel")).map((c) => c.args.what), ["dedupe"]);
  await app.execute(`document.querySelector(".modal .modal-title-row .close-x").click()`);

  await app.logCalls();
  await menu("Clean", "Merge similar spellings");
  await choose("word");
  await waitFor(async () => (await calls("similar_values")).some((c) => c.args.col === "word"), { what: "the slow search" });
  await choose("kind");
  await waitFor(() => app.execute(`return document.querySelectorAll(".sim-group").length === 1`), { what: "the second column's group", timeout: 120000 });
  // The first search ends one way or another; its groups never show.
  await waitFor(async () => (await calls("similar_values")).every((c) => c.end !== null), { what: "the searches to end", timeout: 180000 });
  const searches = await calls("similar_values");
  const slow = searches.find((c) => c.args.col === "word");
  const quick = searches.find((c) => c.args.col === "kind");
  assert.ok(slow.end > quick.end, "the slow search answered after the quick one");
  const chips = await app.execute(`return [...document.querySelectorAll(".sim-group .chip-toggle")].map((c) => c.firstChild.textContent)`);
  assert.deepEqual([...chips].sort(), ["Alpha", "alpha"]);
});
