// In the real window: the unreadable-lines panel (the notice after a load with short and long lines, the panel's
// groups and badges, a short line corrected in place and added with Enter, the rest added with blanks; the file is
// opened through the native dialog), then the settings window, the date panel and the SQL console on the sample.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { click, press, startZarnu, waitFor } from "./harness.mjs";

const ENTER = "\uE007";

describe("lines that could not be read", () => {
  let app;
  before(async () => {
    const home = await mkdtemp(join(tmpdir(), "zarnu-startup-"));
    app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
    await app.ready();
    await app.logCalls();
    const file = join(home, "broken.csv");
    await writeFile(file, 'name,dept,city\nAnn,HR,Oslo\nBob,IT\nCid,IT,Rome,extra,more\nEve,HR,Bonn\n');
    const answer = await app.answerDialog(() => app.invoke("pick_open", { options: { title: "Open a table" } }), [{ key: "ctrl+l" }, { type: file }, { key: "Return" }]);
    assert.deepEqual(answer, { value: file });
    const opened = await app.invoke("open_file", { path: file });
    assert.ok("value" in opened, JSON.stringify(opened));
    await app.waitForText(".sb-file", "broken.csv", { timeout: 20000 });
  });
  after(() => app?.close());

  test("the notice opens the panel, which adds a corrected line and the rest with blanks", async () => {
    const rowsNow = () => app.invoke("status").then((s) => s.value.view_rows);
    // Counted once the load is over: while it runs, the count is not yet the sheet's.
    await waitFor(
      () => app.invoke("status").then((r) => r.value.ingest === "done" && r.value.query_mode && r.value.rejected === 2),
      { what: "the file read", timeout: 20000 },
    );
    const before = await rowsNow();
    assert.equal(before, 2);
    await waitFor(() => click(app, ".notice button", "See them and decide"), { what: "the unreadable-lines notice" });
    await app.waitForText(".rj-headline", "2 lines of broken.csv could not be read into the sheet", { timeout: 10000 });
    const badges = await app.execute(`return [...document.querySelectorAll(".rj-code")].map((b) => b.textContent)`);
    assert.deepEqual(badges, ["1 missing", "2 extra"]);
    const groups = await app.execute(
      `return [...document.querySelectorAll("[aria-label='What was found'] .fx-tab")].map((b) => b.firstChild.textContent)`,
    );
    assert.deepEqual(groups, ["All of them", "Missing values", "Extra values"]);
    await app.screenshot("ui-startup-rejects-panel");

    // The short line, corrected in place and added with Enter, becomes one row with the corrected values. Enter
    // is pressed once the panel shows the corrected text, or it would add the line as it was.
    await app.execute(
      `const el = document.querySelector("[aria-label='Line 3']");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "Bob,IT,Lima");
       el.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
    );
    await waitFor(
      () => app.execute(`const el = document.querySelector("[aria-label='Line 3']");
        if (!el.classList.contains("rj-input-changed") || el.value !== "Bob,IT,Lima") return false;
        el.focus(); return document.activeElement === el;`),
      { what: "the corrected line in the panel" },
    );
    await press(app, ENTER);
    await waitFor(async () => (await rowsNow()) === before + 1, { what: "the corrected row", timeout: 10000 }).catch(async (e) => {
      const calls = (await app.calls()).filter((c) => c.name.startsWith("recover"));
      throw new Error(`${e.message}; rows ${await rowsNow()} from ${before}; calls ${JSON.stringify(calls)}`);
    });
    const edited = await app.execute(`return window.__zarnuCalls.filter((c) => c.name === "recover_edited").map((c) => c.args)`);
    assert.deepEqual(edited, [{ line: 3, values: ["Bob", "IT", "Lima"] }]);
    const cells = (await app.invoke("fetch_rows", { start: 0, count: 50 })).value.rows.map((r) => r.cells.join("|"));
    assert.ok(cells.includes("Bob|IT|Lima"), JSON.stringify(cells));

    // The other, with blanks, through the preview: once the panel marks the corrected line added, or the bulk
    // option would still offer both lines.
    await waitFor(() => app.execute(`return document.querySelectorAll(".rj-added").length === 1`), {
      what: "the corrected line marked added",
    });
    await waitFor(() => click(app, ".fx-option:not([disabled])", null), { what: "the bulk options" });
    // The title's text as written (the design draws panel titles capitalised).
    await waitFor(() => app.execute(`return document.querySelector(".modal-title")?.textContent === "Add 1 line back"`), {
      what: "the preview of the line",
      timeout: 20000,
    });
    assert.ok(await click(app, ".modal button", "Add rows"));
    await waitFor(async () => (await rowsNow()) === before + 2, { what: "the added row", timeout: 10000 });
    await waitFor(() => app.execute(`return document.querySelectorAll(".rj-added").length === 2`), {
      what: "the lines marked added",
    });
    await app.screenshot("ui-startup-rejects-added");
  });
});

const menuTitle = (app, title) =>
  app.execute(
    `const el = [...document.querySelectorAll(".mb-title")].find((e) => e.textContent === arguments[0]);
     if (!el) return false; el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true })); return true;`,
    title,
  );

describe("the settings window, the date panel and the SQL console on the sample", () => {
  let app;
  before(async () => {
    app = await startZarnu();
    await app.ready();
    const date = (await app.invoke("settings_get")).value;
    assert.ok("value" in (await app.invoke("settings_set", { settings: { ...date, date_format: "%d/%m/%Y" } })));
    assert.ok("value" in (await app.invoke("open_sample")));
    await app.waitForText(".sb-file", "sample_people.csv", { timeout: 20000 });
    await waitFor(() => app.invoke("status").then((s) => s.value.query_mode), { what: "the sample", timeout: 20000 });
  });
  after(() => app?.close());

  const settings = () => app.invoke("settings_get").then((s) => s.value);
  const row = (title) =>
    `[...document.querySelectorAll(".settings-modal .set-row")].find((r) => r.querySelector(".set-row-title").textContent === ${JSON.stringify(title)}).querySelector("input")`;

  test("saves each change at once; Timeline can be hidden from the toolbar, Open and Search cannot", async () => {
    assert.ok(await menuTitle(app, "Settings"));
    // The rows show before the settings are read, their boxes disabled until then.
    await waitFor(() => app.execute(`return !!document.querySelector(".settings-modal .set-row input:not([disabled])")`), { what: "the settings" });
    await app.execute(`${row("Reopen last files at startup")}.click(); return true;`);
    await waitFor(async () => (await settings()).reopen_last_files === false, { what: "the saved change" });
    await app.execute(`${row("Reopen last files at startup")}.click(); return true;`);
    await waitFor(async () => (await settings()).reopen_last_files === true, { what: "the change back" });

    assert.ok(await click(app, ".set-tab", "Toolbar"));
    await waitFor(() => app.execute(`return !!(${row("Timeline")})`), { what: "the toolbar tab" });
    assert.deepEqual(await app.execute(`return [${row("Open")}.disabled, ${row("Search")}.disabled, ${row("Timeline")}.disabled]`), [
      true,
      true,
      false,
    ]);
    await app.execute(`${row("Timeline")}.click(); return true;`);
    await waitFor(async () => (await settings()).toolbar_hidden.includes("timeline"), { what: "Timeline hidden" });
    assert.equal(await app.execute(`return ${row("Timeline")}.checked`), false);

    // A save that fails puts the box back as it was and says why.
    assert.ok(await click(app, ".set-tab", "General"));
    await waitFor(() => app.execute(`return !!(${row("Confirm before deleting rows")})`), { what: "the general tab" });
    const saved = join(app.dataDir, "settings.json");
    await rm(saved, { force: true });
    await mkdir(saved);
    try {
      assert.equal(await app.execute(`return ${row("Confirm before deleting rows")}.checked`), true);
      await app.execute(`${row("Confirm before deleting rows")}.click(); return true;`);
      await waitFor(() => app.execute(`return !!document.querySelector(".settings-modal .notice-headline")`), {
        what: "the failed save",
      });
      assert.equal(await app.execute(`return ${row("Confirm before deleting rows")}.checked`), true);
    } finally {
      await rm(saved, { recursive: true, force: true });
    }

    // The working copies: their size, and clearing them after a question.
    assert.ok(await click(app, ".set-tab", "Privacy"));
    await waitFor(async () => /^Working copies: \d/.test((await app.execute(
      `return [...document.querySelectorAll(".settings-modal .set-row-title")].map((t) => t.textContent).find((t) => t.startsWith("Working copies")) ?? ""`,
    ))), { what: "the working copies' size" });
    assert.ok(await click(app, ".settings-modal .tb", "Clear working copies"));
    await waitFor(() => app.execute(`return [...document.querySelectorAll(".modal-title")].some((t) => t.textContent === "Clear working copies")`), {
      what: "the question",
    });
    await waitFor(() => click(app, ".modal button", "Clear now"), { what: "Clear now" });
    await waitFor(async () => /of working copies|nothing left to clear/.test(
      await app.execute(`return document.querySelector(".notices-strip-container .notice-headline")?.textContent ?? ""`)),
      { what: "what was cleared" });

    assert.ok(await click(app, ".set-tab", "Updates"));
    await app.waitForText(".settings-modal .set-head", "Zarnu 2.0.1");
    await app.screenshot("ui-startup-settings");

    assert.ok(await click(app, ".settings-modal .close-x"));
    const toolbar = () => app.execute(`return [...document.querySelectorAll(".toolbar .tb")].map((b) => b.textContent.trim())`);
    await waitFor(async () => !(await toolbar()).includes("Timeline"), { what: "the toolbar without Timeline" });
    assert.ok((await toolbar()).includes("Open"));
  });

  test("the date panel opens on the cursor's column with the settings' format chosen", async () => {
    const headers = (await app.invoke("status")).value.headers;
    const at = headers.indexOf("start_date");
    await waitFor(() => app.execute(`return !!document.querySelector("[role=grid]")`), { what: "the grid" });
    await app.execute(`document.querySelector("[role=grid]").focus(); return true;`);
    for (let i = 0; i < at; i++) await press(app, "\uE014");
    await waitFor(async () => (await app.execute(`return document.querySelector("[data-cursor]").dataset.cursor`)) === `0,${at}`, {
      what: "the cursor on start_date",
    });
    assert.ok(await menuTitle(app, "Clean"));
    await waitFor(() => click(app, ".menu-item", "Change the date format of start_date…"), { what: "the menu item" });
    await waitFor(() => app.execute(`return !!document.querySelector(".datepanel")`), { what: "the date panel" });
    assert.equal(await app.execute(`return document.querySelector("[aria-label='Column to format dates']")?.value ?? document.querySelector(".db-col")?.textContent`), "start_date");
    assert.match(await app.execute(`return document.querySelector(".db-choice.selected").title`), /, day first$/);
    // Its plan is served: the panel counts the column's dates.
    await waitFor(async () => /\bdates$/.test((await app.execute(`return document.querySelector(".datepanel .db-meta")?.textContent ?? ""`)) ?? ""), {
      what: "the column's dates counted",
    });
    // Escape brings the panel down to its place beside the grid; its close button closes it.
    await press(app, "\uE00C");
    await waitFor(() => app.execute(`return !!document.querySelector(".datepanel:not(.expanded)")`), { what: "the panel docked" });
    assert.ok(await click(app, ".datepanel .close-x"));
    await waitFor(() => app.execute(`return !document.querySelector(".datepanel")`), { what: "the panel to close" });
  });

  test("the SQL console shows the sample's suggestions and runs the first one over the view", async () => {
    assert.ok(await menuTitle(app, "Data"));
    await waitFor(() => click(app, ".menu-item", "SQL console…"), { what: "the menu item" });
    await waitFor(() => app.execute(`return !!document.querySelector(".sqlpanel")`), { what: "the console" });
    const toggle = await app.execute(`return [...document.querySelectorAll(".sqlpanel .tb")].find((b) => b.textContent.startsWith("Suggestions ("))?.textContent`);
    assert.match(toggle ?? "", /^Suggestions \(\d+\)$/);
    assert.ok(await click(app, ".sqlpanel .tb", toggle));
    await waitFor(() => app.execute(`return document.querySelectorAll(".sql-suggestion").length > 0`), { what: "the suggestions" });
    const titles = await app.execute(`return [...document.querySelectorAll(".sql-suggestion .tile-title")].map((t) => t.textContent)`);
    assert.equal(titles.length, Number(/\d+/.exec(toggle)[0]));
    assert.ok(titles.some((t) => /department/i.test(t)), JSON.stringify(titles));
    await app.screenshot("ui-startup-sql");
    assert.ok(await click(app, ".sqlpanel .tb.accent", "Run"));
    await waitFor(() => app.execute(`return !!document.querySelector(".sqlpanel .sql-meta")`), { what: "the query's result" });
    assert.match(await app.execute(`return document.querySelector(".sqlpanel .sql-meta").textContent`), /^[\d,]+ rows in [\d,]+ ms$/);
    assert.ok((await app.execute(`return document.querySelectorAll(".sqlpanel .panel-preview-table th").length`)) > 0);
  });
});
