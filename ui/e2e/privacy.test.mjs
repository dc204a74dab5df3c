// The masking and compliance dialogs in the real window, over a file of patients made here with one column the
// organisation's policy always hides: the mask list and its log, Bates numbers, Safe Harbor, term redaction and
// the certificate saved in its three forms.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { CLI, OUT, grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROWS = 40;
const READER = process.env.ZARNU_DUCKDB_READER ?? join(dirname(CLI), "duckdb-reader");
const SCHEMA = fileURLToPath(new URL("../../core/tests/compliance/data/certificate.schema.json", import.meta.url));
const FIRST = ["Ann", "Bob", "Cara", "Dev", "Eli"];
const LAST = ["Lee", "Moss", "Nash", "Ortiz", "Park", "Quinn", "Reyes"];

let app;
let dir;
let csv;

const status = async () => (await app.invoke("status")).value;
const calls = async (name) => (await app.calls()).filter((c) => c.name === name);
const inDialog = (cls, script, ...args) =>
  app.execute(`const dlg = document.querySelector(".${cls}"); if (!dlg) return null; ${script}`, ...args);
const mask = (script, ...args) => inDialog("mask-dialog", script, ...args);
const comp = (script, ...args) => inDialog("compliance-dialog", script, ...args);
const saveAs = (path) => [{ key: "ctrl+a" }, { type: path }, { key: "Return" }];
const sha256 = (file) => execFileSync("sha256sum", [file], { encoding: "utf8" }).split(" ")[0];
const reader = (sql) => JSON.parse(execFileSync(READER, [sql], { encoding: "utf8" }));
const quoted = (path) => `'${path.replaceAll("'", "''")}'`;

async function clickIn(cls, selector, text) {
  await waitFor(
    () =>
      inDialog(
        cls,
        `const b = [...dlg.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        selector,
        text,
      ),
    { what: `${selector} "${text}"`, timeout: 30000 },
  );
}
async function choose(cls, label, value) {
  const done = await inDialog(
    cls,
    `const s = dlg.querySelector('select[aria-label="' + arguments[0] + '"]');
     s.value = arguments[1]; s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
    label,
    value,
  );
  assert.equal(done, value);
}
const toolbar = (id) =>
  waitFor(
    () => app.execute(`const b = document.querySelector('[data-tb="${id}"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    { what: `the toolbar's ${id}`, timeout: 60000 },
  );
// The listed rows as [column, ticked, checkbox disabled, chip, flags, sample line].
const listed = () =>
  mask(`return [...dlg.querySelectorAll(".pii-row")].map((r) => [r.dataset.col, r.classList.contains("on"),
    r.querySelector("input[type=checkbox]").disabled, r.querySelector(".pii-chip").textContent,
    [...r.querySelectorAll(".pii-flag")].map((f) => f.textContent).join(" "), r.querySelector(".pii-sample").textContent]);`);
const tabShown = (cls) => inDialog(cls, `return dlg.querySelector('[role=tab][aria-selected=true]').textContent;`);
// The message line under the tab, not the certificate's own notice.
const message = () => comp(`return dlg.querySelector(".notice.good .notice-headline, .notice.bad .notice-headline")?.textContent ?? ""`);
async function picture(name) {
  await app.execute(`document.activeElement?.blur(); return true;`);
  await app.screenshot(name);
}
async function stepsGrow(count, what) {
  await waitFor(async () => (await status()).nodes.length >= count, { what, timeout: 30000 });
  await waitFor(async () => (await status()).view_state !== "building", { what: `${what}: the build`, timeout: 30000 });
}
const cellsOf = async (col) => {
  const s = await status();
  const at = s.headers.indexOf(col);
  return (await app.invoke("fetch_rows", { start: 0, count: ROWS })).value.rows.map((r) => r.cells[at]);
};

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarnu-privacy-"));
  csv = join(dir, "patients.csv");
  let text = 'patient_name,email,phone,dob,zip,notes,"=1+1",member_code\n';
  for (let i = 0; i < ROWS; i++) {
    const zip = i === 0 ? "05901" : String(10000 + ((i * 1237) % 89999));
    text += `${FIRST[i % 5]} ${LAST[i % 7]},user${i}@example.org,555-010-${1000 + i},19${50 + (i % 40)}-0${1 + (i % 9)}-1${i % 9},${zip},called about visit ${i},v${i},M${100000 + i}\n`;
  }
  await writeFile(csv, text);
  const home = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  const data = join(home, "data", "app.zarnu.desktop");
  await mkdir(data, { recursive: true });
  await writeFile(join(data, "redaction-policy.json"), JSON.stringify({ columns: ["member_code"], kinds: [], mode: "full", note: "" }));
  app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
  assert.equal(app.dataDir, data);
  await app.ready();
  await grantRead(app.root, [csv]);
  const opened = await app.invoke("open_file", { path: csv });
  assert.equal(opened.error, undefined, opened.error);
  await app.waitForText(".sb-rows", `${ROWS} rows`, { timeout: 60000 });
  await waitFor(async () => (await status()).view_state !== "building", { what: "the first view", timeout: 30000 });
});
after(async () => {
  await app?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test("the mask list under HIPAA, its rule sets, the log and the masks recorded in list order", async () => {
  await app.logCalls();
  // The working line is what the dialog draws first, before the scan comes.
  await app.execute(
    `window.__sawWorking = false;
     const watch = new MutationObserver(() => {
       if (document.querySelector(".mask-dialog .working-line")) { window.__sawWorking = true; watch.disconnect(); }
     });
     watch.observe(document.body, { childList: true, subtree: true });
     return true;`,
  );
  await toolbar("redact");
  await waitFor(async () => ((await listed()) ?? []).length > 0, { what: "the listed columns", timeout: 60000 });
  assert.equal(await app.execute(`return window.__sawWorking`), true);
  assert.equal((await calls("scan_pii")).length, 1);
  assert.equal(await tabShown("mask-dialog"), "HIPAA");
  const hipaa = await listed();
  const byCol = Object.fromEntries(hipaa.map((r) => [r[0], r]));
  assert.deepEqual(byCol.patient_name.slice(0, 4), ["patient_name", true, false, "Name"]);
  assert.deepEqual(byCol.email.slice(0, 4), ["email", true, false, "Email"]);
  assert.deepEqual(byCol.phone.slice(0, 4), ["phone", true, false, "Phone/fax"]);
  assert.deepEqual(byCol.dob.slice(0, 4), ["dob", true, false, "Date"]);
  assert.deepEqual(byCol.zip.slice(0, 4), ["zip", true, false, "Safe harbor 3-digit ZIP"]);
  assert.deepEqual(byCol.member_code.slice(1, 3), [true, true]);
  assert.match(byCol.member_code[4], /Always hidden/);
  assert.equal(byCol["=1+1"], undefined);
  // Each preview is the sample and what it becomes.
  assert.match(byCol.email[5], /^user\d+@example\.org→u\*\*\*\*@example\.org$/);
  assert.match(byCol.dob[5], /^(19\d\d)-\d\d-\d\d→\1-\*\*-\*\*$/);
  assert.match(byCol.zip[5], /^(\d{5})→(\d{3}\*\*|000\*\*)$/);
  assert.equal(await mask(`return dlg.querySelector('select[aria-label="How to mask member_code"]').disabled`), true);
  assert.match(await mask(`return dlg.querySelector(".pii-count").textContent`), /look personal/);
  await picture("privacy-mask-hipaa");

  // Custom keeps the list as it stands; GDPR builds its own.
  await mask(`dlg.querySelector('.pii-row[data-col="zip"] input').click(); return true;`);
  await clickIn("mask-dialog", "[role=tab]", "Custom");
  assert.deepEqual(await listed(), hipaa.map((r) => (r[0] === "zip" ? [r[0], false, ...r.slice(2)] : r)));
  await clickIn("mask-dialog", "[role=tab]", "GDPR");
  const gdpr = await listed();
  assert.equal(gdpr.find((r) => r[0] === "zip")?.[1], true);
  assert.notDeepEqual(gdpr.map((r) => r[3]), hipaa.map((r) => r[3]));
  await clickIn("mask-dialog", "[role=tab]", "HIPAA");
  assert.deepEqual(await listed(), hipaa);

  // The column named like a formula, added by hand; zip left out; the locked row cannot be unticked.
  await choose("mask-dialog", "Column to add", "=1+1");
  await choose("mask-dialog", "How to mask it", "full");
  await clickIn("mask-dialog", "button", "Add");
  await mask(`dlg.querySelector('.pii-row[data-col="zip"] input').click(); return true;`);
  await mask(`dlg.querySelector('.pii-row[data-col="member_code"] input').click(); return true;`);
  const chosen = await listed();
  assert.deepEqual(chosen.at(-1).slice(0, 4), ["=1+1", true, false, "Custom"]);
  assert.equal(chosen.find((r) => r[0] === "member_code")[1], true);
  const included = chosen.filter((r) => r[1]).map((r) => r[0]);

  // The redaction log through the save dialog, read back by the engine alone after its two lines and the gap.
  const log = join(dir, "redaction.csv");
  await app.answerDialog(() => clickIn("mask-dialog", "button", "Export redaction log"), saveAs(log));
  await waitFor(async () => (await calls("save_notes")).some((c) => c.end !== null), { what: "the log saved", timeout: 30000 });
  assert.equal((await calls("pick_save")).at(-1).args.options.defaultPath, "privilege-log-hipaa.csv");
  const lines = (await readFile(log, "utf8")).split("\r\n");
  assert.deepEqual(lines.slice(0, 1), ['"Zarnu redaction summary, not legal advice"']);
  assert.equal(lines[2], "");
  const table = reader(`SELECT * FROM read_csv(${quoted(log)}, skip = 3, header = true, all_varchar = true, delim = ',', quote = '"')`);
  assert.deepEqual(table.columns, [
    "Item", "Column Identifier", "Specific Classification", "Suggested Statutory / Legal Authority (verify)",
    "Withholding Scope", "Redaction Mode", "Certified Timestamp", "Processing Location",
  ]);
  assert.deepEqual(table.rows.map((r) => r[0]), included.map((_, i) => String(i + 1)));
  assert.deepEqual(table.rows.map((r) => r[1]), included.map((c) => (c === "=1+1" ? "'=1+1" : c)));
  assert.equal(new Set(table.rows.map((r) => r[6])).size, 1);
  assert.ok(table.rows.every((r) => r[7] === "Local device only, no network transmission"));

  // Masking: one apply_op per unlocked included row, in list order, then the dialog closes.
  const before = (await status()).nodes.length;
  await app.logCalls();
  await clickIn("mask-dialog", ".dlg-foot button", `Mask ${included.length} columns`);
  await waitFor(() => app.execute(`return !document.querySelector(".mask-dialog")`), { what: "the dialog closed", timeout: 30000 });
  const sent = (await calls("apply_op")).map((c) => c.args.op);
  const expected = chosen.filter((r) => r[1] && r[0] !== "member_code").map((r) => r[0]);
  assert.deepEqual(sent.map((o) => o.col), expected);
  assert.ok(sent.every((o) => o.type === "mask"));
  await stepsGrow(before + expected.length, "the masks");
  const nodes = (await status()).nodes.slice(-expected.length);
  assert.ok(nodes.every((n) => n.kind === "mask"), JSON.stringify(nodes));
  const redacted = () => app.execute(`return [...document.querySelectorAll('[aria-label="Redacted"] .chip-name')].map((c) => c.textContent)`);
  await waitFor(async () => (await redacted()).length >= expected.length, {
    what: "the Redacted chips",
    timeout: 30000,
  });
  assert.deepEqual([...(await redacted())].filter((c) => expected.includes(c)).sort(), [...expected].sort());
  assert.ok((await cellsOf("email")).every((v) => /^u\*+@example\.org$/.test(v)), (await cellsOf("email")).join());
  assert.ok((await cellsOf("patient_name")).every((v) => /^[A-Z]\*+ [A-Z]\*+$/.test(v)));
  assert.ok((await cellsOf("zip")).some((v) => v === "05901"), "zip was left out");
  await waitFor(
    () => app.execute(`return [...document.querySelectorAll(".grid .body .row .cell")].some((c) => /^u\\*+@example\\.org$/.test(c.textContent))`),
    { what: "masked values in the grid", timeout: 30000 },
  );
});

test("Stop while the scan runs cancels the scan and closes the dialog", async () => {
  await app.logCalls();
  await waitFor(() => app.execute(`const b = document.querySelector('[data-tb="redact"]'); return !!b && !b.disabled;`), { what: "Redact" });
  const stopped = await app.execute(
    `return await new Promise((done) => {
       const watch = new MutationObserver(() => {
         const stop = [...document.querySelectorAll(".mask-dialog .working-line button")].find((b) => b.textContent === "Stop");
         if (!stop) return;
         watch.disconnect();
         stop.click();
         done(true);
       });
       watch.observe(document.body, { childList: true, subtree: true });
       document.querySelector('[data-tb="redact"]').click();
       setTimeout(() => done(false), 20000);
     });`,
  );
  assert.equal(stopped, true);
  await waitFor(() => app.execute(`return !document.querySelector(".mask-dialog")`), { what: "the dialog closed" });
  assert.deepEqual((await calls("cancel")).map((c) => c.args), [{ what: "scan" }]);
});

test("Bates numbers, the Safe Harbor postcode rule and three redacted terms, each recorded", async () => {
  await toolbar("compliance");
  await waitFor(() => comp(`return !!dlg.querySelector(".cp-sample")`), { what: "the Bates sample", timeout: 30000 });
  const sample = await comp(`return [...dlg.querySelectorAll(".cp-sample tr")].map((r) => r.children[0].textContent)`);
  assert.deepEqual(sample, ["Bates_No", "PROD_00000001", "PROD_00000002", "···", `PROD_000000${ROWS}`]);
  await picture("privacy-compliance-bates");
  let steps = (await status()).nodes.length;
  await clickIn("compliance-dialog", ".dlg-foot button", "Add column");
  await waitFor(async () => (await message()) === "Added Bates_No as the first column.", { what: "the Bates message", timeout: 30000 });
  await stepsGrow(steps + 1, "the Bates step");
  assert.equal((await status()).headers[0], "Bates_No");
  assert.deepEqual((await cellsOf("Bates_No")).slice(0, 2), ["PROD_00000001", "PROD_00000002"]);

  await clickIn("compliance-dialog", "[role=tab]", "Safe Harbor");
  const starts = await comp(`return [...dlg.querySelectorAll(".cp-rule select")].map((s) => s.value)`);
  assert.equal(starts[0], "zip");
  await picture("privacy-compliance-harbor");
  steps = (await status()).nodes.length;
  await comp(`dlg.querySelectorAll(".cp-rule button")[0].click(); return true;`);
  await waitFor(async () => (await message()) === "Postcodes in zip cut to 3 digits.", { what: "the postcode message", timeout: 30000 });
  await stepsGrow(steps + 1, "the postcode step");
  assert.deepEqual((await status()).masked.find((m) => m.col === "zip"), { col: "zip", mode: "zip3" });
  const zips = await cellsOf("zip");
  assert.equal(zips[0], "000**");
  assert.ok(zips.slice(1).every((z) => /^(\d{3}|000)\*\*$/.test(z)), zips.join());

  await clickIn("compliance-dialog", "[role=tab]", "Redact terms");
  await comp(
    `const t = dlg.querySelector("textarea");
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(t, "visit\\ncalled about, v1");
     t.dispatchEvent(new Event("input", { bubbles: true })); return true;`,
  );
  await picture("privacy-compliance-words");
  steps = (await status()).nodes.length;
  await clickIn("compliance-dialog", ".dlg-foot button", "Redact 3 terms");
  await waitFor(async () => (await message()) === "Replaced 3 terms across every column.", { what: "the terms message", timeout: 30000 });
  await stepsGrow(steps + 3, "the replace steps");
  const replaced = (await status()).nodes.slice(-3);
  assert.deepEqual(
    replaced.map((n) => [n.kind, n.label]),
    ["called about", "visit", "v1"].map((t) => ["replace", `Replaced "${t}" with "[REDACTED]" in every column`]),
  );
  assert.equal(await comp(`return dlg.querySelector("textarea").value`), "");
});

test("the certificate names both fingerprints and saves as PDF, JSON and HTML", async () => {
  // The view exported as CSV first, with the dialog closed.
  await comp(`dlg.closest(".modal").querySelector(".panel-head .close-x").click(); return true;`);
  await waitFor(() => app.execute(`return !document.querySelector(".compliance-dialog")`), { what: "the dialog closed" });
  const exported = join(dir, "view.csv");
  await app.answerDialog(
    () => app.execute(`document.querySelector('.tb-export-group button[title^="Export CSV"]').click(); return true;`),
    saveAs(exported),
  );
  // The personal-data question, when the export would hold some.
  await waitFor(
    async () =>
      (await app.execute(
        `const b = [...document.querySelectorAll(".modal button")].find((e) => e.textContent === "Export anyway"); if (b) b.click(); return true;`,
      )) && /^saved/.test((await status()).export ?? ""),
    { what: "the export saved", timeout: 60000 },
  );
  await stat(exported);
  // The window counts the export as finished once its own poll has seen it saved.
  await waitFor(() => app.execute(`return !!document.querySelector(".sb-export.sb-saved")`), { what: "the saved export shown" });

  await app.logCalls();
  await toolbar("compliance");
  await clickIn("compliance-dialog", "[role=tab]", "Certificate");
  try {
    await waitFor(() => comp(`return dlg.querySelectorAll(".cp-fp-value").length === 2`), { what: "the fingerprints", timeout: 30000 });
  } catch (e) {
    const asked = (await calls("get_compliance_certificate")).map((c) => [c.args, c.error ?? c.value?.exported_sha256]);
    throw new Error(`${e.message}: ${JSON.stringify(asked)} ${(await status()).export} ${await comp("return dlg.innerText")}`);
  }
  assert.deepEqual((await calls("get_compliance_certificate")).map((c) => c.args), [{ exportedPath: exported }]);
  const fingerprints = await comp(`return [...dlg.querySelectorAll(".cp-fp-value")].map((c) => c.textContent)`);
  assert.deepEqual(fingerprints, [sha256(csv), sha256(exported)]);
  const certId = await comp(`return dlg.querySelector(".fx-section-title").textContent.replace("Certificate ", "")`);
  assert.match(certId, /^CERT-ZARNU-[0-9A-F]{8,}$/);

  const copied = await comp(
    `const written = []; const clip = navigator.clipboard; const real = clip.writeText.bind(clip);
     clip.writeText = (t) => { written.push(t); return real(t).catch(() => {}); };
     dlg.querySelector('[aria-label="Copy fingerprint"]').click();
     const t0 = Date.now();
     return new Promise((r) => {
       const look = () => {
         const title = dlg.querySelector('[aria-label="Copy fingerprint"]').title;
         if ((written.length && title === "Copied") || Date.now() - t0 > 15000) r({ text: written[0] ?? null, title });
         else setTimeout(look, 20);
       };
       look();
     });`,
  );
  assert.deepEqual(copied, { text: fingerprints[0], title: "Copied" });
  const type = (placeholder, value) =>
    comp(
      `const el = dlg.querySelector('input[placeholder="' + arguments[0] + '"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true })); return true;`,
      placeholder,
      value,
    );
  await type("Your name", "Pat Doe");
  await type("For example, Compliance Officer", "Records officer");
  await picture("privacy-compliance-cert");

  const save = async (format, dest) => {
    const open =
      format === "html"
        ? () => comp(`dlg.closest(".modal").querySelector(".dlg-foot .tb-action").click(); return true;`)
        : async () => {
            await comp(`dlg.closest(".modal").querySelector(".dlg-foot .tb-export-arrow").click(); return true;`);
            await waitFor(() => app.execute(`return !!document.querySelector(".tb-export-menu")`), { what: "the format menu" });
            await app.execute(
              `[...document.querySelectorAll(".tb-export-opt")].find((o) => o.querySelector("b").textContent === arguments[0]).click(); return true;`,
              format.toUpperCase(),
            );
          };
    await app.answerDialog(open, saveAs(dest));
    try {
      await waitFor(async () => (await message()) === `Saved to ${dest}`, { what: `the ${format} certificate`, timeout: 60000 });
    } catch (e) {
      throw new Error(`${e.message}: ${await message()} ${JSON.stringify((await calls("export_compliance_certificate")).at(-1) ?? null)}`);
    }
    assert.equal((await calls("pick_save")).at(-1).args.options.defaultPath, `compliance-certificate.${format}`);
  };
  const pdf = join(dir, "cert.pdf");
  const json = join(dir, "cert.json");
  const html = join(dir, "cert.html");
  await save("pdf", pdf);
  await save("json", json);
  await save("html", html);
  const sent = (await calls("export_compliance_certificate")).map((c) => c.args);
  assert.deepEqual(sent.map((a) => [a.destPdf, a.destJson, a.destHtml, a.exportedPath, a.attestName, a.attestRole]), [
    [pdf, null, null, exported, "Pat Doe", "Records officer"],
    [null, json, null, exported, "Pat Doe", "Records officer"],
    [null, null, html, exported, "Pat Doe", "Records officer"],
  ]);

  // The PDF as poppler draws it.
  execFileSync("pdftoppm", ["-r", "60", "-png", "-singlefile", pdf, join(dir, "cert-page")]);
  await app.screenshot("privacy-certificate-saved");
  await writeFile(join(OUT, "privacy-certificate-pdf.png"), await readFile(join(dir, "cert-page.png")));
  assert.ok((await stat(join(dir, "cert-page.png"))).size > 1000);

  // The JSON against the record's schema, its keys in order, and the signer.
  execFileSync("python3", [
    "-c",
    "import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))",
    json,
    SCHEMA,
  ]);
  const record = JSON.parse(await readFile(json, "utf8"));
  assert.deepEqual(Object.keys(record), [
    "cert_id", "generated_at_utc", "generated_at_local", "timezone", "source_filename", "source_path", "source_sha256",
    "source_bytes", "source_rows", "exported_filename", "exported_path", "exported_sha256", "exported_bytes",
    "exported_rows", "bates_range", "airgap_verification", "transformation_manifest", "system_info",
    "certificate_fingerprint", "disclaimer", "attestation",
  ]);
  assert.equal(record.cert_id, certId);
  assert.equal(record.source_sha256, fingerprints[0]);
  assert.equal(record.exported_sha256, fingerprints[1]);
  assert.match(record.source_sha256, /^[0-9a-f]{64}$/);
  assert.deepEqual([record.attestation.name, record.attestation.role], ["Pat Doe", "Records officer"]);

  // The page as libxml2's HTML parser reads it: the same id and fingerprints, and no script.
  const xpath = (expr) => execFileSync("xmllint", ["--html", "--xpath", expr, html], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const text = xpath("string(/html/body)");
  assert.ok(text.includes(certId));
  assert.ok(text.includes(fingerprints[0]) && text.includes(fingerprints[1]));
  assert.equal(xpath("count(//script)").trim(), "0");
});
