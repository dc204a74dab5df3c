// The window shell: the page served from the program's own scheme under its policy, the command bridge and
// the navigation guard, in the real program.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, test } from "node:test";
import { startZarnu } from "./harness.mjs";

const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "font-src 'self' data:; connect-src ipc: zarnu://app; object-src 'none'; frame-src 'none'; base-uri 'none'; " +
  "form-action 'none'";

let app;
before(async () => {
  app = await startZarnu();
  await app.ready();
});
after(() => app?.close());

test("the page comes from the program's scheme with its policy", async () => {
  assert.equal(await app.session.url(), "zarnu://app/index.html");
  assert.equal(await app.session.title(), "Zarnu");
  const headers = await app.execute(`
    return Promise.all(["index.html", "nowhere.js"].map((p) => fetch(p).then((r) => ({
      status: r.status, type: r.headers.get("content-type"), policy: r.headers.get("content-security-policy"),
      sniff: r.headers.get("x-content-type-options") }))));`);
  assert.deepEqual(headers[0], { status: 200, type: "text/html; charset=utf-8", policy: POLICY, sniff: "nosniff" });
  assert.equal(headers[1].status, 404);
  assert.equal(headers[1].policy, POLICY);
  // Only the carried files are served: nothing is read from disk, whatever the path spells.
  const outside = await app.execute(`
    return Promise.all(arguments[0].map((p) => fetch(p).then((r) => r.text().then((body) => ({
      p, status: r.status, policy: r.headers.get("content-security-policy"), passwd: body.includes("root:") })),
      (e) => ({ p, refused: String(e) }))));`,
    ["..%2F..%2F..%2Fetc%2Fpasswd", "%2e%2e/%2e%2e/%2e%2e/etc/passwd", "assets/..%2f..%2f..%2fetc%2fpasswd",
     "zarnu://app//etc/passwd", "zarnu://app/%2Fetc%2Fpasswd", "index%2Ehtml%00.js"]);
  for (const r of outside) assert.deepEqual(r, { p: r.p, status: 404, policy: POLICY, passwd: false });
  // The policy is enforced: no eval, no inline script.
  const blocked = await app.execute(`
    let evaluated = "ran";
    try { eval("1"); } catch (e) { evaluated = e.name; }
    const s = document.createElement("script");
    s.textContent = "window.__inline = true";
    document.body.appendChild(s);
    return { evaluated, inline: window.__inline === true };`);
  assert.deepEqual(blocked, { evaluated: "EvalError", inline: false });
});

test("commands go through the bridge", async () => {
  assert.deepEqual(await app.invoke("app_version"), { value: "2.0.1" });
  // The harness starts on a data folder an earlier run made; a first launch is checked by what the window does.
  assert.deepEqual(await app.invoke("first_launch"), { value: false });
  assert.deepEqual(await app.invoke("nope", { a: 1 }), { error: "Command nope not found" });
  assert.deepEqual(await app.invoke("APP_VERSION"), { error: "Command APP_VERSION not found" });
  // A name is matched whole: what follows a NUL is not dropped.
  const cut = await app.invoke("app_version\u0000x");
  assert.deepEqual(cut, { error: "Command app_version\ufffdx not found" });
  // Half of an emoji travels as U+FFFD: the call is read, not refused as unreadable text.
  const half = await app.invoke("open_file", { path: "\ud83d.csv" });
  assert.ok(typeof half.error === "string" && !half.error.startsWith("invalid args"), JSON.stringify(half));
  const many = await app.execute(`
    return Promise.all(Array.from({ length: 200 }, () => window.__zarnu.invoke("app_version")));`);
  assert.equal(many.length, 200);
  assert.ok(many.every((v) => v === "2.0.1"));
});

test("the window answers as the command runner does", async () => {
  // The runner's tests read the same cases (app/tests/cli.cpp).
  const cases = JSON.parse(await readFile(new URL("../../app/tests/data/same_calls.json", import.meta.url), "utf8"));
  for (const c of cases) {
    const answer = await app.invoke(c.cmd, c.args);
    assert.deepEqual(answer, "ok" in c ? { value: c.ok } : { error: c.err }, c.cmd);
  }
});

test("a screenshot shows the page", async () => {
  const { png } = await app.screenshot("window");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.ok(png.length > 5000, `a screenshot of ${png.length} bytes shows nothing`);
});

// Last: WebDriver waits on a refused navigation until its page-load time-out.
test("outside links and new windows change nothing", async () => {
  await app.execute(`
    const a = document.createElement("a");
    a.href = "https://example.com/";
    a.id = "outside";
    a.textContent = "outside";
    document.body.appendChild(a);
    a.click();
    const b = document.createElement("a");
    b.href = "zarnu://app/index.html";
    b.target = "_blank";
    document.body.appendChild(b);
    b.click();
    const j = document.createElement("a");
    j.href = "javascript:window.__ran = true";
    document.body.appendChild(j);
    j.click();`);
  const opened = await app.execute(`return window.open("https://example.com/") === null;`);
  assert.equal(opened, true);
  for (const target of ["file:///etc/passwd", "data:text/html,<p>left</p>", "about:blank", "zarnu://app/other.html",
                        "zarnu://app/assets/"]) {
    await app.execute(`location.href = arguments[0];`, target);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.session.url(), "zarnu://app/index.html", target);
  }
  assert.equal(await app.execute(`return window.__ran === true`), false, "a javascript: link ran");
  assert.equal((await app.session.windowHandles()).length, 1);
  assert.equal(await app.execute(`return !!document.getElementById("outside")`), true, "the page was not left");
});

test("a second start finds the data folder in use, and local storage kept", async () => {
  await app.execute(`localStorage.setItem("zarnu.layout", "kept"); return true;`);
  const { access } = await import("node:fs/promises");
  await access(`${app.dataDir}/data.key`);
  const home = app.root;
  await app.close({ keep: true });
  app = await startZarnu({ home });
  await app.ready();
  assert.deepEqual(await app.invoke("first_launch"), { value: false });
  assert.equal(await app.execute(`return localStorage.getItem("zarnu.layout")`), "kept");
  await app.close({ keep: false });
  app = undefined;
});
