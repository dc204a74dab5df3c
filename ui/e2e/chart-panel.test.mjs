// The chart panel in the real window, over a file made here: a month, a region, a product, an amount, an id of a
// different value in every row and a score column of numbers with a few words among them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { grantRead, OUT, startZarnu, waitFor } from "./harness.mjs";

const ROWS = 6000;
const REGIONS = ["North", "South", "East", "West", "Central", "Islands"];
const PRODUCTS = Array.from({ length: 12 }, (_, i) => `P${String(i + 1).padStart(2, "0")}`);

let app;
let dir;

const panel = (script, ...args) =>
  app.execute(`const panel = document.querySelector(".chart-panel"); if (!panel) return null; ${script}`, ...args);
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);
const settled = () =>
  waitFor(() => panel(`return !panel.querySelector(".working-line") && !!panel.querySelector(".cp-area svg, .cp-nothing")`), {
    what: "the chart drawn",
    timeout: 60000,
  });
const choose = (label, value) =>
  panel(
    `const f = [...panel.querySelectorAll(".cp-field")].find((e) => e.firstElementChild.textContent === arguments[0]);
     const s = f.querySelector("select"); s.value = arguments[1]; s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
    label,
    value,
  );
async function select(label, value) {
  assert.equal(await choose(label, value), value);
}
const clickText = (sel, text) =>
  panel(`const b = [...panel.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]); if (!b) return false; b.click(); return true;`, sel, text);
const groupBy = () => panel(`return panel.querySelector(".cp-field select").value`);
const status = async () => (await app.invoke("status")).value;
const toolbarChart = () =>
  waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="summarize"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { what: "the toolbar's Chart", timeout: 60000 },
  );
const closePanel = async () => {
  await panel(`panel.querySelector(".panel-head .close-x").click(); return true;`);
  await waitFor(() => app.execute(`return !document.querySelector(".chart-panel")`), { what: "the panel closed" });
};

// The image's pixels as raw RGB, read by ImageMagick.
function pixels(file) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ").map(Number);
  const data = execFileSync("stream", ["-map", "rgb", "-storage-type", "char", file, "-"], { maxBuffer: 64 << 20 });
  return { w, h, at: (x, y) => [...data.subarray((y * w + x) * 3, (y * w + x) * 3 + 3)] };
}
const near = (a, b, d = 8) => a.every((v, i) => Math.abs(v - b[i]) <= d);
const ACCENT = [0x2c, 0x6b, 0xed];
// The box of the accent colour, looked for on a coarse grid.
function accentBox(img, step = 2) {
  let box = null;
  for (let y = 0; y < img.h; y += step)
    for (let x = 0; x < img.w; x += step)
      if (near(img.at(x, y), ACCENT)) {
        box = box ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x), y1: Math.max(box.y1, y) } : { x0: x, y0: y, x1: x, y1: y };
      }
  return box;
}
const saveAs = (path) => [{ key: "ctrl+a" }, { type: path }, { key: "Return" }];

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-chart-"));
  const csv = join(dir, "orders.csv");
  let text = "id,order_date,region,product,amount,score\n";
  for (let i = 0; i < ROWS; i++) {
    const month = `${2024 + Math.floor((i % 24) / 12)}-${String((i % 12) + 1).padStart(2, "0")}`;
    const region = REGIONS[i % 7 === 0 ? 0 : i % REGIONS.length];
    const score = i % 97 === 5 ? "n/a" : String((i * 7) % 100);
    text += `ID${100000 + i},${month},${region},${PRODUCTS[(i * 5) % 12]},${((i * 37) % 500) + 0.25},${score}\n`;
  }
  await writeFile(csv, text);
  app = await startZarnu({ env: { LANG: "en_US.UTF-8" } });
  await app.ready();
  await grantRead(app.root, [csv]);
  const opened = await app.invoke("open_file", { path: csv });
  assert.equal(opened.error, undefined, opened.error);
  await app.waitForText(".sb-rows", "6,000 rows", { timeout: 60000 });
  await app.logCalls();
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const tabTo = (name) => panel(`[...panel.querySelectorAll(".cp-switch button")].find((b) => b.textContent === arguments[0]).click(); return true;`, name);

test("the toolbar's Chart opens the board of suggested charts, having moved once away from the id column", async () => {
  await toolbarChart();
  await waitFor(() => app.execute(`return !!document.querySelector(".chart-expanded .chart-panel.expanded")`), { what: "the panel" });
  assert.equal(await panel(`return panel.querySelector(".cp-switch .on").textContent`), "Suggested");
  // Before the first card: the progress line over empty frames, or cards already arriving.
  const early = await panel(`return { line: panel.querySelector(".working-line")?.textContent ?? "", frames: panel.querySelectorAll(".cp-board-card.waiting").length,
    cards: panel.querySelectorAll(".cp-board-card[data-card]").length }`);
  assert.ok(
    (early.line === "Looking through the file for the charts that say the most…" && early.frames === 4) ||
      (early.line.startsWith("More suggested charts are on the way.") && early.cards > 0) ||
      early.cards > 0,
    JSON.stringify(early),
  );
  // A card's chart is drawn a task after the card.
  await waitFor(() => panel(`const cards = [...panel.querySelectorAll(".cp-board-card[data-card]")];
    return !panel.querySelector(".working-line") && cards.length > 0 && cards.every((c) => c.querySelector("svg"))`), {
    what: "the finished board",
    timeout: 120000,
  });
  const cards = await panel(`return [...panel.querySelectorAll(".cp-board-card[data-card]")].map((c) => ({ id: c.dataset.card,
    title: c.querySelector(".cp-board-title").textContent, svg: !!c.querySelector("svg") }))`);
  assert.ok(cards.length > 0 && cards.length <= 6, JSON.stringify(cards));
  assert.ok(cards.every((c) => c.svg && /^[A-Z0-9]/.test(c.title)), JSON.stringify(cards));
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot("chart-panel-board");

  // The first column, id, cannot be grouped: the panel moved to the suggested row column and says so.
  await tabTo("Make your own");
  await waitFor(async () => (await groupBy()) !== "id", { what: "the move away from id", timeout: 60000 });
  const moved = await groupBy();
  await settled();
  assert.equal(
    await panel(`return panel.querySelector(".cp-moved")?.textContent ?? ""`),
    `id has a different value in almost every row, so there is nothing to group. Showing ${moved} instead.`,
  );
  // The chart is drawn at its area's own size, to the fraction of a pixel: at a scale of exactly 1 its labels are
  // drawn in the font sizes looked up ahead, where a hair under 1 made the engine look each size up again.
  const ctm = await panel(`const m = panel.querySelector(".cp-area svg.chart-svg").getScreenCTM(); return [m.a, m.d]`);
  assert.deepEqual(ctm, [1, 1]);
  // The gallery shows the new chart's star and fits a frame after the chart.
  await waitFor(() => panel(`return panel.querySelectorAll(".cp-kind .cp-star").length === 1`), { what: "the gallery's star", timeout: 60000 });
  const gallery = await panel(`return [...panel.querySelectorAll(".cp-kind")].map((k) => ({ id: k.dataset.kind, off: k.classList.contains("off"), title: k.title, star: k.textContent.includes("★") }))`);
  assert.equal(gallery.length, 21);
  assert.equal(gallery.filter((k) => k.star).length, 1);
  const offOne = gallery.slice(0, 11).filter((k) => k.off);
  assert.ok(offOne.length > 0);
  assert.ok(offOne.every((k) => k.title.endsWith(": not a good fit for this column")), JSON.stringify(offOne));

  // Chosen again, id stays, with nothing to chart and a way to compare it.
  await select("Group by", "id");
  await settled();
  assert.equal(await groupBy(), "id");
  assert.equal(await panel(`return panel.querySelector(".cp-moved")`), null);
  const offer = await panel(`return [...panel.querySelectorAll(".cp-nothing button")].map((b) => b.textContent)`);
  assert.equal(offer.length, 1, JSON.stringify(offer));
  await clickText(".cp-nothing button", offer[0]);
  const split = offer[0].replace("Compare by ", "");
  await waitFor(() => panel(`return panel.querySelector(".cp-card-name")?.textContent === arguments[0] && !!panel.querySelector(".cp-area svg")`, `Rows by id, split by ${split}`), {
    what: "the split chart of id",
    timeout: 60000,
  });
  assert.equal(await groupBy(), "id");
});

test("a card for another column switches to it with that card's settings", async () => {
  await select("Group by", "region");
  await settled();
  await tabTo("Suggested");
  await waitFor(() => panel(`return panel.querySelectorAll(".cp-board-card[data-card]").length > 0`), { what: "the board again" });
  const ids = await panel(`return [...panel.querySelectorAll(".cp-board-card[data-card]")].map((c) => c.dataset.card)`);
  const other = ids.find((id) => id.split(":")[1] !== "region");
  assert.ok(other, JSON.stringify(ids));
  const [kind, col, split, measure, agg] = other.split(":");
  await panel(`panel.querySelector('[data-card="${other}"]').click(); return true;`);
  await waitFor(async () => (await groupBy()) === col, { what: "the card's column" });
  await settled();
  assert.equal(await panel(`return panel.querySelector(".cp-switch .on").textContent`), "Make your own");
  const words = { count: "Rows", sum: "Total", avg: "Average" };
  const name = agg === "count" || !measure ? `Rows by ${col}` : `${words[agg]} ${measure} by ${col}`;
  assert.equal(await panel(`return panel.querySelector(".cp-card-name").textContent`), split ? `${name}, split by ${split}` : name);
  if (split) {
    await waitFor(() => panel(`return panel.querySelector('[data-kind="${kind}"]').getAttribute("aria-pressed") === "true"`), {
      what: "the card's kind chosen in the gallery",
      timeout: 60000,
    });
  }
});

test("clicking a bar filters the grid by its value and clicking it again shows every row", async () => {
  await select("Group by", "region");
  await settled();
  const label = await panel(`const p = panel.querySelector(".cp-area .cpick.on"); p.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    return p.querySelector("title")?.textContent ?? "";`);
  await waitFor(async () => (await status()).filters.some((f) => f.kind === "one_of" && f.col === "region"), { what: "the one-of filter", timeout: 30000 });
  const f = (await status()).filters.find((x) => x.col === "region");
  assert.ok(label.startsWith(f.value), `${label} / ${f.value}`);
  await waitFor(() => panel(`return panel.querySelector(".cp-caption").textContent.includes("Showing only")`), { what: "the caption" });
  // The filtered view's chart is drawn again, its parts a piece at a time: the picked bar is clicked once it stands
  // alone undimmed.
  await waitFor(
    () => panel(`const lit = [...panel.querySelectorAll(".cp-area .cpick.on")].filter((e) => !e.classList.contains("dim"));
      if (lit.length !== 1) return false;
      lit[0].dispatchEvent(new MouseEvent("click", { bubbles: true })); return true;`),
    { what: "the picked bar alone undimmed", timeout: 30000 },
  );
  await waitFor(async () => (await status()).filters.length === 0, { what: "the filter lifted", timeout: 30000 });
});

test("Compare by draws a split chart, Pick for me writes its reason, and a stacked kind takes the suggested split", async () => {
  await select("Group by", "region");
  await settled();
  await select("Compare by", "product");
  await waitFor(() => panel(`return panel.querySelector(".cp-card-name").textContent.endsWith(", split by product") && !!panel.querySelector(".cp-area svg")`), {
    what: "the split chart",
    timeout: 60000,
  });
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot("chart-panel-gallery-split");
  await select("Compare by", "");
  await clickText("button", "Pick for me");
  await waitFor(() => panel(`return (panel.querySelector(".cp-reason")?.textContent ?? "").length > 0`), { what: "the reason", timeout: 60000 });

  // The pick's own choice can still be landing (through the root when it moves to another column): chosen until
  // the choice holds.
  await waitFor(async () => (await choose("Compare by", "")) === "", { what: "no split chosen after the pick", timeout: 60000 });
  await settled();
  await panel(`panel.querySelector('[data-kind="bar"]').click(); return true;`);
  await panel(`panel.querySelector('[data-kind="stacked-bar"]').click(); return true;`);
  await waitFor(() => panel(`return panel.querySelector(".cp-field:nth-of-type(3) select").value !== ""`), { what: "the suggested split" });
  await waitFor(() => panel(`return panel.querySelector('[data-kind="stacked-bar"]').getAttribute("aria-pressed") === "true"`), {
    what: "the stacked kind chosen in the gallery",
    timeout: 60000,
  });
});

test("saves the chart as a PNG of twice the size and as SVG only", async () => {
  await select("Group by", "region");
  await select("Compare by", "");
  await panel(`panel.querySelector('[data-kind="bar"]').click(); return true;`);
  await settled();
  const png = join(dir, "chart.PNG");
  await app.logCalls();
  await app.answerDialog(() => panel(`panel.querySelector('[aria-label="Save image"]').click(); return true;`), saveAs(png));
  await waitFor(async () => (await calls("save_chart")).some((c) => c.end !== null), { what: "the PNG saved", timeout: 60000 });
  assert.equal((await calls("pick_save")).at(-1).args.options.defaultPath, "region-bar.png");
  const saved = (await calls("save_chart")).at(-1);
  assert.ok(!saved.error, saved.error);
  const img = pixels(png);
  assert.deepEqual([img.w, img.h], [3840, 2160]);
  for (const [x, y] of [[0, 0], [img.w - 1, 0], [0, img.h - 1], [img.w - 1, img.h - 1]]) assert.ok(near(img.at(x, y), [255, 255, 255], 2), `corner ${x},${y}`);
  const box = accentBox(img, 4);
  assert.ok(box, "the bars are in the accent colour");
  let dark = false;
  for (let x = 0; x < img.w && !dark; x += 2) for (let y = 100; y < 260 && !dark; y += 2) dark = img.at(x, y).every((v) => v < 90);
  assert.ok(dark, "the title band holds dark text");
  assert.equal((await readFile(png)).subarray(1, 4).toString(), "PNG");

  const svg = join(dir, "chart.svg");
  await app.logCalls();
  await app.answerDialog(() => panel(`panel.querySelector('[aria-label="Save image"]').click(); return true;`), saveAs(svg));
  await waitFor(async () => (await calls("save_chart")).some((c) => c.end !== null), { what: "the SVG saved", timeout: 60000 });
  assert.equal((await calls("save_chart")).at(-1).args.png, null);
  const text = await readFile(svg, "utf8");
  assert.ok(!text.startsWith("\x89PNG"));
  execFileSync("xmllint", ["--noout", svg]);
  const root = execFileSync("xmllint", ["--xpath", "name(/*)", svg], { encoding: "utf8" }).trim();
  assert.equal(root, "svg");
  assert.match(execFileSync("xmllint", ["--xpath", "string(/*/@viewBox)", svg], { encoding: "utf8" }), /^0 0 1920 1080/);
  const rendered = join(OUT, "chart-panel-saved-svg.png");
  execFileSync("rsvg-convert", ["-w", "1920", "-h", "1080", "-b", "white", "-o", rendered, svg]);
  const r = pixels(rendered);
  const rb = accentBox(r, 2);
  assert.ok(rb, "the SVG draws the bars");
  for (const k of ["x0", "y0", "x1", "y1"]) assert.ok(Math.abs(rb[k] * 2 - box[k]) <= 12, `${k}: ${rb[k] * 2} against ${box[k]}`);
  execFileSync("cp", [png, join(OUT, "chart-panel-saved-png.png")]);
});

test("Fix them on the mostly numeric column opens the values panel forced", async () => {
  await select("Group by", "score");
  await settled();
  const fix = await waitFor(() => panel(`const b = [...panel.querySelectorAll(".notice button")].find((e) => /^Fix (it|them)$/.test(e.textContent)); return b ? b.textContent : null;`), {
    what: "the fix button",
    timeout: 60000,
  }).catch(() => null);
  if (fix === null) {
    // A column the reader typed as text has no number summary to fix.
    const kind = await panel(`return panel.querySelector(".cp-fact b").textContent`);
    assert.fail(`no fix offered for score (${kind})`);
  }
  await clickText(".notice button", fix);
  await waitFor(() => app.execute(`return !!document.querySelector('section[aria-label="Fix problem values"]')`), { what: "the values panel", timeout: 30000 });
});

test("Stop during a summary cancels the summary by name and closes the panel", async () => {
  await app.logCalls();
  await settled();
  // Watched from the page's root: the panel's element may be made again (the values panel docking beside it).
  const stopped = await panel(
    `return await new Promise((done) => {
       const watch = new MutationObserver(() => {
         const stop = [...document.querySelectorAll(".chart-panel .working-line button")].find((b) => b.textContent === "Stop");
         if (!stop) return;
         watch.disconnect();
         stop.click();
         done(true);
       });
       watch.observe(document.body, { childList: true, subtree: true });
       const f = [...panel.querySelectorAll(".cp-field")].find((e) => e.firstElementChild.textContent === "Show");
       const s = f.querySelector("select"); s.value = "median"; s.dispatchEvent(new Event("change", { bubbles: true }));
       setTimeout(() => (watch.disconnect(), done(false)), 15000);
     });`,
  );
  assert.equal(stopped, true);
  await waitFor(() => app.execute(`return !document.querySelector(".chart-panel")`), { what: "the panel closed" });
  const cancels = (await calls("cancel")).map((c) => c.args.what);
  assert.ok(cancels.includes("summarize"), JSON.stringify(cancels));
  assert.ok(!cancels.includes("all"), JSON.stringify(cancels));
});
