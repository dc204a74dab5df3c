// The unreadable-lines panel in the real window: the notice after a load with short and long lines, the panel's
// groups and badges, a short line corrected in place and added with Enter, and the rest added with blanks. The
// file is opened through the native dialog, so the case waits for the window's dialogs.
import assert from "node:assert/strict";
import { mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startZarnu, waitFor } from "./harness.mjs";


function click(app, selector, text = null) {
  return app.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     if (!el) return false; el.click(); return true;`,
    selector,
    text,
  );
}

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

  test(
    "the notice opens the panel, which adds a corrected line and the rest with blanks",
    { todo: "the corrected line's row is not counted within the wait yet" },
    async () => {
    const rowsNow = () => app.invoke("status").then((s) => s.value.view_rows);
    const before = await rowsNow();
    await waitFor(() => click(app, ".notice button", "See them and decide"), { what: "the unreadable-lines notice" });
    await app.waitForText(".rj-headline", "2 lines of broken.csv could not be read into the sheet", { timeout: 10000 });
    const badges = await app.execute(`return [...document.querySelectorAll(".rj-code")].map((b) => b.textContent)`);
    assert.deepEqual(badges, ["1 missing", "2 extra"]);
    const groups = await app.execute(
      `return [...document.querySelectorAll("[aria-label='What was found'] .fx-tab")].map((b) => b.firstChild.textContent)`,
    );
    assert.deepEqual(groups, ["All of them", "Missing values", "Extra values"]);
    await app.screenshot("ui-startup-rejects-panel");

    // The short line, corrected in place and added with Enter, becomes one row with the corrected values.
    await app.execute(
      `const el = document.querySelector("[aria-label='Line 3']");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "Bob,IT,Lima");
       el.dispatchEvent(new Event("input", { bubbles: true }));
       el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
       return true;`,
    );
    await waitFor(async () => (await rowsNow()) === before + 1, { what: "the corrected row", timeout: 10000 });
    const edited = await app.execute(`return window.__zarnuCalls.filter((c) => c.name === "recover_edited").map((c) => c.args)`);
    assert.deepEqual(edited, [{ line: 3, values: ["Bob", "IT", "Lima"] }]);
    const cells = (await app.invoke("fetch_rows", { start: 0, count: 50 })).value.rows.map((r) => r.cells.join("|"));
    assert.ok(cells.includes("Bob|IT|Lima"), JSON.stringify(cells));

    // The other, with blanks, through the preview.
    await waitFor(() => click(app, ".fx-option", null), { what: "the bulk options" });
    await app.waitForText(".modal-title", "Add 1 line back", { timeout: 5000 });
    assert.ok(await click(app, ".modal button", "Add rows"));
    await waitFor(async () => (await rowsNow()) === before + 2, { what: "the added row", timeout: 10000 });
    await waitFor(() => app.execute(`return document.querySelectorAll(".rj-added").length === 2`), {
      what: "the lines marked added",
    });
    await app.screenshot("ui-startup-rejects-added");
    },
  );
});
