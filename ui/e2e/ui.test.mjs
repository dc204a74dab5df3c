// The interface in the real window: the empty screen.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startZarnu } from "./harness.mjs";

let app;
before(async () => {
  app = await startZarnu();
  await app.ready();
});
after(() => app?.close());

test("the empty screen shows before any file is open", async () => {
  assert.deepEqual(await app.invoke("app_version"), { value: "2.0.1" });
  await app.waitForText(".empty-title", "Open any spreadsheet, at any size.");
  await app.waitForText(".sb-file", "No file");
  const tiles = await app.execute(`return [...document.querySelectorAll(".tile-title")].map((e) => e.textContent)`);
  assert.deepEqual(tiles, ["Fast", "Private", "Just ask"]);
  // The stylesheet is applied: tokens resolve on the page.
  const accent = await app.execute(`return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim()`);
  assert.equal(accent, "#2c6bed");
  // A toolbar button draws the assistant's face smaller, and capitalises every word.
  const button = await app.execute(`
    const b = document.createElement("button");
    b.className = "tb";
    b.textContent = "close without saving";
    document.body.appendChild(b);
    const style = getComputedStyle(b);
    const out = { face: style.getPropertyValue("--tumo-size").trim(), words: style.textTransform,
                  page: getComputedStyle(document.body).getPropertyValue("--tumo-size").trim() };
    b.remove();
    return out;`);
  assert.deepEqual(button, { face: "1rem", words: "capitalize", page: "1.25rem" });
  const { png } = await app.screenshot("empty-screen");
  assert.ok(png.length > 10000, `a screenshot of ${png.length} bytes shows nothing`);
});
