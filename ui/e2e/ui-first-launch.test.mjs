// Start-up in the real window: a first launch with its sample, steps and tour; the first-steps strip; autosave
// after a burst of changes; a restart that brings the files back, warns about a changed source, and reopens
// nothing once reopening is turned off; a first launch with a file on the command line.
import assert from "node:assert/strict";
import { appendFile, mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { click, press, startZarnu, waitFor } from "./harness.mjs";

const KEY = { right: "\uE014", left: "\uE012", esc: "\uE00C" };

const status = (app) => app.invoke("status").then((s) => s.value);
const timeline = (app) => app.execute(`return [...document.querySelectorAll(".tl-step")].map((li) => li.textContent)`);
const flashed = (app, text) =>
  waitFor(() => app.execute(`return [...document.querySelectorAll(".sb-flash")].some((e) => e.textContent === arguments[0])`, text), {
    what: `the flash ${text}`,
    timeout: 20000,
    interval: 50,
  });

describe("a first launch, then a restart on the same folders", () => {
  let app;
  let home;
  before(async () => {
    home = await mkdtemp(join(tmpdir(), "zarnu-first-"));
    app = await startZarnu({ home, firstLaunch: true });
    await app.ready();
  });
  after(() => app?.close());

  test("opens the sample with the four steps applied and the tour at its welcome", async () => {
    await app.waitForText(".tour-title", "Welcome to Zarnu", { timeout: 60000 });
    const s = await status(app);
    assert.equal(s.tabs.length, 1);
    assert.equal(s.nodes.length, 5, JSON.stringify(s.nodes));
    assert.deepEqual(s.masked.map((m) => m.col), ["email"]);
    assert.deepEqual(s.filters.map((f) => f.col), ["department"]);
    assert.deepEqual([s.sort?.col, s.sort?.desc], ["salary", true]);
    await waitFor(async () => (await timeline(app)).length === 5, { what: "the four steps on the timeline" });
    const count = await app.textOf(".tour-count");
    const total = Number(/of (\d+)$/.exec(count)?.[1]);
    assert.ok(total > 5, count);
    await app.screenshot("ui-startup-tour");

    await press(app, KEY.right);
    await waitFor(async () => (await app.textOf(".tour-count"))?.endsWith(`2 of ${total}`), { what: "the second step" });
    await press(app, KEY.left);
    await app.waitForText(".tour-title", "Welcome to Zarnu");
    await press(app, KEY.esc);
    await waitFor(() => app.execute(`return !document.querySelector(".tour")`), { what: "the tour to end" });
  });

  test("the first-steps strip counts what was tried, and × hides it", async () => {
    await app.waitForText(".first-steps-note", "4 things worth trying", { timeout: 10000 });
    assert.ok(await click(app, ".first-step", "Ask a question about it"));
    await app.waitForText(".first-steps-note", "1 of 4 tried");
    assert.ok(await click(app, ".first-steps .close-x"));
    await waitFor(() => app.execute(`return !document.querySelector(".first-steps")`), { what: "the strip to go" });
  });

  test("after a burst of renames one save follows, about a second after the last", async () => {
    // Whatever the steps before left pending has been saved by now.
    await sleep(2500);
    await app.logCalls();
    let name = "office";
    for (let i = 1; i <= 3; i++) {
      const to = `room_${i}`;
      const r = await app.invoke("apply_op", { op: { type: "rename_column", col: name, to } });
      assert.ok("value" in r, JSON.stringify(r));
      name = to;
      if (i < 3) await sleep(300);
    }
    // The page's clock, which the call log uses.
    const last = await app.execute("return performance.now()");
    await waitFor(async () => (await app.execute(`return document.querySelector(".tl-list")?.textContent ?? ""`)).includes("room_3"), {
      what: "the renames on the timeline",
    });
    await sleep(3000);
    const calls = await app.calls();
    const saves = calls.filter((c) => c.name === "save_workspace");
    assert.equal(saves.length, 1, JSON.stringify(saves));
    const after = saves[0].start - last;
    assert.ok(after >= 950 && after < 2600, `saved ${after} ms after the last rename`);
    assert.ok(Array.isArray(saves[0].args.widths), JSON.stringify(saves[0].args));
  });

  test("a restart is no first launch, and the hidden strip stays hidden", async () => {
    await app.close({ keep: true });
    app = await startZarnu({ home });
    await app.ready();
    const file = join(home, "later.csv");
    await writeFile(file, "name,city\nAnn,Oslo\n");
    // Files other than those on the command line are opened through the window's own dialog.
    const picked = await app.answerDialog(() => app.invoke("pick_open", { options: { title: "Open a table" } }), [
      { key: "ctrl+l" },
      { type: file },
      { key: "Return" },
    ]);
    assert.deepEqual(picked, { value: file });
    const opened = await app.invoke("open_file", { path: file });
    assert.ok("value" in opened, JSON.stringify(opened));
    await app.waitForText(".sb-file", "later.csv", { timeout: 20000 });
    await waitFor(async () => (await status(app)).query_mode, { what: "the file to be ready", timeout: 20000 });
    await sleep(1000);
    assert.equal(await app.execute(`return !document.querySelector(".tour")`), true, "the tour opened again");
    assert.equal(await app.execute(`return !document.querySelector(".first-steps")`), true, "the strip came back");
  });
});

describe("a first launch with a file on the command line, then restarts", () => {
  let app;
  let home;
  let file;
  before(async () => {
    home = await mkdtemp(join(tmpdir(), "zarnu-first-file-"));
    file = join(home, "people.csv");
    await writeFile(file, "name,city\nAnn,Oslo\nBob,Rome\n");
    app = await startZarnu({ home, firstLaunch: true, args: [file] });
    await app.ready();
  });
  after(() => app?.close());

  test("opens only that file, without the sample or the tour", async () => {
    await app.waitForText(".sb-file", "people.csv", { timeout: 20000 });
    // Long enough for a sample and a tour to have shown had start-up gone for them.
    await sleep(3000);
    const s = await status(app);
    assert.deepEqual(s.tabs.map((t) => t.path), [file]);
    assert.equal(await app.execute(`return !document.querySelector(".tour")`), true);
  });

  test("a restart brings the file back on its step", async () => {
    assert.ok("value" in (await app.invoke("apply_op", { op: { type: "sort", col: "city", desc: true } })));
    await waitFor(async () => (await timeline(app)).length === 2, { what: "the sort on the timeline" });
    const was = await status(app);
    // The workspace is saved a second after the last change.
    await sleep(2500);
    await app.close({ keep: true });
    app = await startZarnu({ home });
    await app.ready();
    await flashed(app, "Back where you left off");
    // The card shows while the files come back, which can be a moment only; the root keeps what it named.
    assert.equal(await app.execute(`return document.querySelector("[data-restored]").dataset.restored`), "people.csv");
    const now = await status(app);
    assert.deepEqual(now.tabs.map((t) => t.path), [file]);
    assert.deepEqual(now.nodes.map((n) => n.label), was.nodes.map((n) => n.label));
    assert.equal(now.nodes.find((n) => n.id === now.current)?.label, was.nodes.find((n) => n.id === was.current)?.label);
    await waitFor(async () => (await timeline(app)).length === 2, { what: "the restored steps on the timeline" });
  });

  test("a source changed on disk comes back with its warning instead of the welcome back", async () => {
    await sleep(1500);
    await app.close({ keep: true });
    await appendFile(file, "Cid,Lima\n");
    app = await startZarnu({ home });
    await app.ready();
    await waitFor(() => app.execute(`return document.querySelector(".notice-headline")?.textContent ?? ""`), {
      what: "the source warning",
      timeout: 20000,
    });
    const notice = await app.execute(`return document.querySelector(".notice-headline").textContent`);
    assert.match(notice, /people\.csv/);
    assert.equal(await app.execute(`return [...document.querySelectorAll(".sb-flash")].some((e) => e.textContent === "Back where you left off")`), false);
  });

  test("with reopening turned off, nothing reopens", async () => {
    const prefs = (await app.invoke("settings_get")).value;
    assert.ok("value" in (await app.invoke("settings_set", { settings: { ...prefs, reopen_last_files: false } })));
    await sleep(2000);
    await app.close({ keep: true });
    app = await startZarnu({ home });
    await app.ready();
    await app.waitForText(".empty-title", "Open any spreadsheet, at any size.", { timeout: 10000 });
    await sleep(3000);
    assert.equal((await status(app)).file, "");
    assert.equal(await app.execute(`return document.querySelector("[data-restored]").dataset.restored`), "");
  });
});
