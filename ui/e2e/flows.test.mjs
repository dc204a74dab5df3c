// The file, session and recipe flows in the real window, with the native dialogs answered by keys: opening several
// files through the sheet picker, a new file, working copies, sessions and recipes.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { grantRead, startZarnu } from "./harness.mjs";

const KEY = { down: "\uE015", up: "\uE013", esc: "\uE00C", enter: "\uE007" };
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

let app;
let files;

// A workbook of plain text cells, stored without compression: sheets of [name, rows].
function workbook(sheets) {
  const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
  const rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const type = "application/vnd.openxmlformats-officedocument.spreadsheetml";
  const esc = (s) => String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
  const head = '<?xml version="1.0" encoding="UTF-8"?>';
  const parts = [
    [
      "[Content_Types].xml",
      `${head}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        `<Override PartName="/xl/workbook.xml" ContentType="${type}.sheet.main+xml"/>` +
        sheets.map((_, i) => `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="${type}.worksheet+xml"/>`).join("") +
        "</Types>",
    ],
    [
      "_rels/.rels",
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
        `<Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ],
    [
      "xl/workbook.xml",
      `${head}<workbook ${ns} xmlns:r="${rel}"><sheets>` +
        sheets.map(([name], i) => `<sheet name="${esc(name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("") +
        "</sheets></workbook>",
    ],
    [
      "xl/_rels/workbook.xml.rels",
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
        sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Type="${rel}/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join("") +
        "</Relationships>",
    ],
    ...sheets.map(([, rows], i) => [
      `xl/worksheets/sheet${i + 1}.xml`,
      `${head}<worksheet ${ns}><sheetData>` +
        rows
          .map(
            (r, ri) =>
              `<row r="${ri + 1}">` +
              r.map((v, ci) => `<c r="${String.fromCharCode(65 + ci)}${ri + 1}" t="inlineStr"><is><t>${esc(v)}</t></is></c>`).join("") +
              "</row>",
          )
          .join("") +
        "</sheetData></worksheet>",
    ]),
  ];
  return zip(parts);
}

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function zip(entries) {
  const out = [];
  const dir = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text);
    const fname = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(fname.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(fname.length, 28);
    central.writeUInt32LE(offset, 42);
    out.push(local, fname, data);
    dir.push(central, fname);
    offset += 30 + fname.length + data.length;
  }
  const central = Buffer.concat(dir);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(central.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...out, central, end]);
}

async function press(...keys) {
  const actions = keys.flatMap((k) => [
    { type: "keyDown", value: k },
    { type: "keyUp", value: k },
  ]);
  await app.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.session.call("DELETE", "/actions");
}

async function click(selector, { press = true } = {}) {
  const el = await app.find(selector);
  await app.session.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: el.id }, x: 0, y: 0 },
          ...(press
            ? [
                { type: "pointerDown", button: 0 },
                { type: "pointerUp", button: 0 },
              ]
            : []),
        ],
      },
    ],
  });
  await app.session.call("DELETE", "/actions");
}

// Marks the element under `selector` whose text starts with `text`, once there is one.
async function markText(selector, text) {
  const mark = () =>
    app.execute(
      `document.querySelectorAll("[data-pick]").forEach((e) => e.removeAttribute("data-pick"));
       const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim().startsWith(arguments[1]) && !x.disabled);
       if (!e) return false; e.setAttribute("data-pick", "1"); return true;`,
      selector,
      text,
    );
  await app.waitFor(mark, { what: `${selector} "${text}"` });
}
async function clickText(selector, text) {
  await markText(selector, text);
  await click("[data-pick]");
}

// Opens a menu and runs one of its items; the items before the last are submenus, opened by pointing at them.
async function menu(title, ...items) {
  await clickText(".mb-title", title);
  for (const [i, item] of items.entries()) {
    if (i === items.length - 1) await clickText(".menu-item", item);
    else {
      await markText(".menu-item", item);
      await click("[data-pick]", { press: false });
      await app.waitFor(() => shown(".menu-sub"), { what: `the ${item} submenu` });
    }
  }
}

const pickFile = (path) => [{ key: "ctrl+l" }, { type: path }, { key: "Return" }];
// Every file of a folder, in the chooser's order (by name).
const pickAll = (dir) => [
  { key: "ctrl+l" },
  { type: `${dir}/` },
  { key: "Return" },
  { key: "Tab" },
  { key: "ctrl+a" },
  { key: "Return" },
];
const saveAs = (path) => [{ key: "ctrl+a" }, { type: path }, { key: "Return" }];

const status = async () => (await app.invoke("status")).value;
// The tabs holding a file (a window without files keeps one empty tab).
const tabNames = async () => (await status()).tabs.filter((t) => t.path).map((t) => t.name);
const windowTabs = () => app.execute(`return [...document.querySelectorAll(".tabbar .tab")].map((t) => t.textContent)`);
const shown = (selector) => app.execute(`return !!document.querySelector(arguments[0])`, selector);
const noticeLines = () =>
  app.execute(`const h = document.querySelector(".notices-strip-container .notice-headline");
    return h ? (h.querySelector(".notice-line") ? [...h.querySelectorAll(".notice-line")].map((l) => l.textContent) : [h.textContent]) : null;`);
async function waitNotice(lines) {
  let seen;
  await app
    .waitFor(async () => JSON.stringify((seen = await noticeLines())) === JSON.stringify(lines), { what: "the notice" })
    .catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
}
// The flash lasts a moment: watched from the start.
async function waitFlash(text) {
  await app.waitFor(async () => (await app.textOf(".sb-flash")) === text, { what: `the flash "${text}"`, interval: 50 });
}

// Closes every tab, as the window shows them.
async function closeAll() {
  for (let n = (await status()).tabs.length; n > 0; n--) await app.invoke("close_tab", { index: 0 });
  await app.waitFor(async () => (await status()).tabs.every((t) => !t.path), { what: "no files open" });
  await app.waitFor(async () => !(await shown(".tabbar .tab[title^='/']")), { what: "the window without files" });
}

// Opens granted files without the flows (the setup of a later test).
async function openDirect(...paths) {
  for (const p of paths) {
    const opened = await app.invoke("open_file", { path: p });
    assert.ok("value" in opened, JSON.stringify(opened));
    // Each loaded before the next, which takes over as the active tab.
    await app.waitFor(async () => ((s) => s.tabs.find((t) => t.active)?.path === p && s.query_mode)(await status()), {
      what: `${p} loaded`,
      timeout: 60000,
    });
  }
  await app.waitFor(async () => (await status()).tabs.filter((t) => t.path).length >= paths.length, { what: "the tabs" });
  await app.waitFor(async () => (await status()).query_mode, { what: "the last file loaded", timeout: 60000 });
}
async function apply(op) {
  const r = await app.invoke("apply_op", { op });
  assert.ok("value" in r, JSON.stringify(r));
}

before(async () => {
  const root = await mkdtemp(join(tmpdir(), "zarnu-e2e-flows-"));
  files = join(root, "files");
  await mkdir(join(files, "trio"), { recursive: true });
  await mkdir(join(files, "duo"), { recursive: true });
  await mkdir(join(files, "books"), { recursive: true });
  await writeFile(join(files, "trio", "1-first.csv"), "a,b\n1,2\n");
  const regions = ["North", "South", "East", "West"];
  await writeFile(join(files, "trio", "2-book.xlsx"), workbook(regions.map((r) => [r, [["region", "sales"], [r, "10"]]])));
  await writeFile(join(files, "trio", "3-third.csv"), "x,y\n3,4\n");
  await writeFile(join(files, "books", "a-book.xlsx"), workbook(regions.map((r) => [r, [["k"], [r]]])));
  await writeFile(join(files, "books", "b-one.xlsx"), workbook([["Only", [["k", "v"], ["a", "1"]]]]));
  // Names that start with different letters: the chooser completes a typed name, and a shared start can leave
  // its list of matches open under the field.
  const people = "name,city,age,notes\nAnn,Oslo,31,x\nBob,Rome,45,y\nCid,Oslo,28,z\n";
  for (const f of ["people.csv", "kin.csv", "folk.csv", "mates.csv"]) await writeFile(join(files, f), people);
  await writeFile(join(files, "duo", "north.csv"), people);
  await writeFile(join(files, "duo", "south.csv"), people);
  await writeFile(join(files, "odd.csv"), "name,age\nDee,50\n");
  await mkdir(join(files, "recipes"), { recursive: true });
  await writeFile(join(files, "recipes", "blank.json"), JSON.stringify({ version: 1, name: "blank", ops: [] }));
  const direct = ["duo/north.csv", "duo/south.csv", "people.csv", "kin.csv", "folk.csv", "odd.csv", "mates.csv"];
  await grantRead(root, direct.map((f) => join(files, f)));
  app = await startZarnu({ home: root });
  await app.ready();
  await app.logCalls();
});
after(() => app?.close());

test("File › Open takes three files, stopping at the sheet picker for the workbook in the middle", async () => {
  await app.answerDialog(() => menu("File", "Open…"), pickAll(join(files, "trio")));
  await app.waitFor(() => shown(".sheet-pick-modal"), { what: "the sheet picker", timeout: 60000 });
  assert.deepEqual(await tabNames(), ["1-first.csv"]);
  const selected = () => app.textOf(".sheet-pick-modal [aria-selected='true'] .sheet-name");
  assert.equal(await selected(), "North");
  await press(KEY.up);
  assert.equal(await selected(), "North");
  await press(KEY.down, KEY.down, KEY.down, KEY.down);
  await app.waitFor(async () => (await selected()) === "West", { what: "the last sheet" });
  await press(KEY.up);
  await app.waitFor(async () => (await selected()) === "East", { what: "the third sheet" });
  assert.match(await app.textOf(".sheet-pick-modal"), /2-book\.xlsx\s+This workbook contains 4 sheets/);
  await app.screenshot("flows-sheet-picker");
  await press(KEY.enter);
  await app.waitFor(async () => (await tabNames()).length === 3, { what: "three tabs", timeout: 60000 });
  assert.deepEqual(await tabNames(), ["1-first.csv", "2-book.xlsx (East)", "3-third.csv"]);
  await app.waitFor(async () => (await windowTabs()).length === 3, { what: "the window's three tabs" });
  await app.waitFor(async () => !((await app.textOf(".statusbar")) ?? "").includes("opening"), { what: "no busy text" });
});

test("closing the picker goes on with the rest, a one-sheet workbook opens at once, a cancelled picker does nothing", async () => {
  await app.answerDialog(() => menu("File", "Open…"), pickAll(join(files, "books")));
  await app.waitFor(() => shown(".sheet-pick-modal"), { what: "the sheet picker", timeout: 60000 });
  await click(".sheet-pick-modal .close-x");
  await app.waitFor(async () => (await tabNames()).includes("b-one.xlsx (Only)"), { what: "the one-sheet workbook" });
  assert.equal(await shown(".sheet-pick-modal"), false);
  assert.equal((await tabNames()).some((n) => n.startsWith("a-book")), false);

  const before = await tabNames();
  await app.answerDialog(() => menu("File", "Open…"), [{ key: "Escape" }]);
  await new Promise((r) => setTimeout(r, 800));
  assert.deepEqual(await tabNames(), before);
  assert.equal(await shown(".sheet-pick-modal"), false);
  assert.equal(await noticeLines(), null);
});

test("File › New file… with the contacts template proposes Budget.csv and opens an empty tab with its columns", async () => {
  await menu("File", "New file…");
  await app.waitFor(() => shown(".newfile-modal"), { what: "the new file dialog" });
  await app.execute(`document.querySelector(".newfile-modal .flow-input").select()`);
  await press(..."Budget");
  await clickText(".newfile-tile", "Contacts & People");
  await app.waitFor(() => shown(".newfile-tile.chosen[aria-checked='true']"), { what: "the chosen template" });
  await app.screenshot("flows-new-file");
  const dest = join(files, "Budget.csv");
  await app.answerDialog(() => clickText(".newfile-modal button", "Create file"), saveAs(dest));
  await app.waitFor(async () => (await status()).file === "Budget.csv", { what: "the new tab", timeout: 60000 });
  assert.deepEqual((await status()).headers, ["Name", "Email", "Phone", "Company", "Role"]);
  const asked = (await app.calls()).filter((c) => c.name === "pick_save").at(-1);
  assert.equal(asked.args.options.defaultPath, "Budget.csv");
  assert.ok((await readFile(dest, "utf8")).startsWith("Name,Email,Phone,Company,Role"));
});

test("Clear working copies… names the size and the folder, and Clear now says what was cleared", async () => {
  const info = (await app.invoke("work_files_info")).value;
  await menu("Privacy", "Clear working copies…");
  await app.waitFor(() => shown(".choice-dialog"), { what: "the confirmation" });
  const body = await app.execute(`return document.querySelector(".choice-body").textContent`);
  assert.match(body, /There is \d[\d.,]* (bytes|KB|MB|GB) of it right now\.\n\nClearing it removes every copy/);
  assert.ok(body.endsWith(`The copies are kept in:\n${info.dir}`), body);
  await clickText(".choice-dialog button", "Clear now");
  await app.waitFor(async () => (await noticeLines())?.length === 1, { what: "the advice" });
  assert.equal(await shown(".choice-dialog"), false);
});

test("Applying the steps to a folder opens the folder window, which asks for nothing until a folder is chosen", async () => {
  const asked = (await app.calls()).length;
  await menu("File", "Apply these steps to a folder…");
  await app.waitFor(() => shown(".batch-dialog"), { what: "the folder window" });
  await press(KEY.esc);
  await app.waitFor(async () => !(await shown(".batch-dialog")), { what: "the folder window closed" });
  const later = (await app.calls()).slice(asked).map((c) => c.name);
  assert.equal(later.includes("pick_open"), false);
  assert.equal(later.some((name) => name.startsWith("batch_")), false);
});

test("a saved session brings both files back on their steps", async () => {
  await closeAll();
  await openDirect(join(files, "duo", "north.csv"), join(files, "duo", "south.csv"));
  for (const op of [{ type: "sort", col: "age", desc: true }, { type: "drop_column", col: "notes" }]) await apply(op);
  await app.waitFor(async () => (await status()).current === 2, { what: "two steps" });
  const dest = join(files, "work.zarnu");
  await app.answerDialog(() => menu("File", "Save session…"), saveAs(dest));
  await waitFlash("Session saved");
  await closeAll();
  await app.answerDialog(() => menu("File", "Open session…"), pickFile(dest));
  await waitFlash("Session restored with 2 files");
  const s = await status();
  assert.deepEqual(
    s.tabs.filter((t) => t.path).map((t) => [t.name, t.steps]),
    [
      ["north.csv", 0],
      ["south.csv", 2],
    ],
  );
});

test("recipes: saved from the timeline, copied to three tabs with one failing, imported on another tab", async () => {
  await closeAll();
  await openDirect(join(files, "people.csv"));
  const ops = [
    { type: "filter", col: "city", kind: "equals", value: "Oslo" },
    { type: "sort", col: "age", desc: false },
    { type: "drop_column", col: "notes" },
  ];
  for (const op of ops) await apply(op);
  await app.waitFor(async () => (await status()).current === 3, { what: "three steps" });
  // The window polls on its own: wait until it shows this tab's last step, not the closed tab's.
  await app.waitFor(
    () =>
      app.execute(
        `return document.querySelector(".tabbar .active .tab-name")?.textContent === "people.csv" &&
          document.querySelector(".tl-step.active .tl-text")?.textContent === "Dropped notes" &&
          !document.querySelector(".tl-foot button").disabled`,
      ),
    { what: "Save enabled on people.csv" },
  );

  await clickText(".tl-foot button", "Save");
  await app.waitFor(() => shown(".recipe-modal"), { what: "the recipe dialog" });
  assert.equal(await app.execute(`return document.querySelector(".recipe-modal input.flow-input").value`), "people_recipe");
  const recipe = join(files, "recipes", "people_recipe.json");
  await app.answerDialog(() => clickText(".recipe-modal .dlg-foot button", "Save"), saveAs(recipe));
  await waitFlash("Recipe saved with 3 steps");
  assert.equal((await app.calls()).filter((c) => c.name === "pick_save").at(-1).args.options.defaultPath, "people_recipe.json");
  assert.equal(JSON.parse(await readFile(recipe, "utf8")).ops.length, 3);

  await openDirect(join(files, "kin.csv"), join(files, "folk.csv"), join(files, "odd.csv"));
  await app.invoke("switch_tab", { index: (await status()).tabs.findIndex((t) => t.name === "people.csv") });
  await app.waitFor(async () => (await status()).file === "people.csv", { what: "the first tab" });
  const footLabel = () => app.execute(`return document.querySelector(".tl-foot button:last-child").textContent`);
  await app.waitFor(async () => (await footLabel()) === "Apply to other tabs", {
    what: "the window on the first tab",
  });
  await clickText(".tl-foot button", "Apply to other tabs");
  await app.waitFor(() => shown(".recipe-modal select"), { what: "the dialog in tabs mode" });
  assert.equal(await app.textOf(".recipe-modal .modal-title"), "Apply steps to other tabs");
  assert.match(await app.textOf(".recipe-modal"), /Apply them to 3 of 3 tabs/);
  await app.screenshot("flows-recipe-tabs");
  await clickText(".recipe-modal .dlg-foot button", "Apply");
  await app.waitFor(async () => (await noticeLines())?.length === 3, { what: "the failure list" });
  const lines = await noticeLines();
  assert.match(lines[0], /^odd\.csv: /);
  assert.equal(lines[1].trim(), "");
  assert.equal(lines[2], "The other 2 tabs took the steps.");
  const steps = (await status()).tabs.filter((t) => t.path).map((t) => [t.name, t.steps]);
  assert.deepEqual(steps, [
    ["people.csv", 3],
    ["kin.csv", 3],
    ["folk.csv", 3],
    ["odd.csv", 0],
  ]);

  await openDirect(join(files, "mates.csv"));
  await app.waitFor(async () => (await status()).file === "mates.csv" && (await status()).query_mode, { what: "the fifth" });
  await app.answerDialog(() => menu("File", "Apply recipe…"), pickFile(recipe));
  await app.waitFor(() => shown(".recipe-modal"), { what: "the recipe to apply" });
  const labels = await app.execute(`return [...document.querySelectorAll(".recipe-label")].map((l) => l.textContent)`);
  assert.deepEqual(labels, ['Kept rows where city = "Oslo"', "Sorted by age, lowest first", "Dropped notes"]);
  await clickText(".recipe-modal .dlg-foot button", "Apply");
  await waitFlash("Applied 3 of 3 steps from recipe");
  assert.equal((await status()).current, 3);

  await app.answerDialog(() => menu("File", "Apply recipe…"), pickFile(join(files, "recipes", "blank.json")));
  await waitNotice(["Recipe contains no actions"]).catch(async (e) => {
    throw new Error(`${e.message} ${JSON.stringify((await app.calls()).filter((c) => c.name !== "status").slice(-4))}`);
  });
  assert.equal(await shown(".recipe-modal"), false);
});
