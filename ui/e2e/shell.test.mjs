// Start-up and files from outside the window: the command line, a later launch handing files to the running
// one, the sweep of what an ended run left, a start-up that cannot read its key, GTK's own file dialogs, and the
// interface font without a first family the machine lacks.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { access, mkdir, mkdtemp, readdir, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { BINARY, CLI, OUT, environment, run, startXvfb, startZarnu, stop, waitFor, xdotool } from "./harness.mjs";

async function home() {
  const root = await mkdtemp(join(tmpdir(), "zarnu-e2e-"));
  await mkdir(join(root, "files"), { recursive: true });
  return root;
}

async function csv(root, name, rows = "id,name\n1,Ann\n2,Bo\n") {
  const path = join(root, "files", name);
  await mkdir(join(root, "files"), { recursive: true });
  await writeFile(path, rows);
  return path;
}

async function tabs(app) {
  const status = await app.invoke("status");
  assert.ok("value" in status, JSON.stringify(status));
  return { paths: status.value.tabs.map((t) => t.path), active: status.value.tabs.findIndex((t) => t.active) };
}

test("files on the command line open in order before the window; an empty one is refused", async () => {
  const root = await home();
  const a = await csv(root, "first.csv");
  const b = await csv(root, "second.csv");
  let app = await startZarnu({ home: root, args: [a, "-x", b] });
  try {
    await app.ready();
    assert.deepEqual(await tabs(app), { paths: [a, b], active: 1 });
    assert.doesNotMatch(app.log(), /could not open the selected file/);
    await app.screenshot("shell-command-line");
  } finally {
    await app.close();
  }
  app = await startZarnu({ args: [""] });
  try {
    await app.ready();
    await waitFor(() => app.log().includes("could not open the selected file\n"), { what: "the refusal line" });
    assert.equal((await tabs(app)).paths.length, 1);
  } finally {
    await app.close();
  }
});

test("a later launch hands its files to the running window and ends", async () => {
  const app = await startZarnu({ bus: true });
  try {
    await app.ready();
    const elsewhere = join(app.root, "elsewhere");
    await mkdir(elsewhere);
    await writeFile(join(elsewhere, "handed.csv"), "a,b\n1,2\n");
    const launch = (args) => run(BINARY, args, { env: app.env, cwd: elsewhere, timeout: 10000 });

    const started = Date.now();
    const handed = await launch(["handed.csv"]);
    assert.equal(handed.code, 0, handed.stderr);
    assert.ok(Date.now() - started < 5000, `the second launch took ${Date.now() - started} ms`);
    // Resolved against the second launch's folder, not the running one's.
    await waitFor(async () => (await tabs(app)).paths.includes(join(elsewhere, "handed.csv")), { what: "the tab" });
    const before = await tabs(app);
    await app.screenshot("shell-handed-over");

    const missing = await launch(["missing.csv"]);
    assert.equal(missing.code, 0, missing.stderr);
    await waitFor(() => app.log().includes("could not open the selected file\n"), { what: "the refusal line" });
    assert.deepEqual(await tabs(app), before);

    const url = await launch(["http://example.com/table.csv"]);
    assert.equal(url.code, 0, url.stderr);
    await waitFor(() => app.log().includes("cannot open selected item: it is not a local file\n"), {
      what: "the not-local line",
    });
    // With nothing to hand over, the window is brought forward.
    assert.equal((await launch([])).code, 0);
    assert.deepEqual(await tabs(app), before);
  } finally {
    await app.close();
  }
});

test("working files an ended run left are reclaimed at the next start", async () => {
  const root = await home();
  const env = environment(root, process.env.DISPLAY ?? ":0");
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const script = ['{"cmd":"open_sample"}', '{"wait":30}'].join("\n") + "\n";
  const cli = await run(CLI, ["--data", join(env.XDG_DATA_HOME, "app.zarnu.desktop")], { env, input: script });
  assert.equal(cli.code, 0, cli.stderr);
  const left = await readdir(env.ZARNU_WORK_DIR);
  assert.ok(left.length > 0, "the runner left nothing behind");
  const app = await startZarnu({ home: root });
  try {
    await app.ready();
    const line = await waitFor(() => app.log().match(/reclaimed (\d+(\.\d+)? [KMGT]?i?B) of working files nothing was using\n/), {
      what: "the reclaimed line",
    });
    assert.notEqual(line[1], "0 B");
  } finally {
    await app.close();
  }
});

test("an unreadable key stops start-up with a dialog before any window", async () => {
  const root = await home();
  const x = await startXvfb();
  const env = environment(root, x.display);
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const data = join(env.XDG_DATA_HOME, "app.zarnu.desktop");
  // A folder where the key file belongs cannot be read, not even by an administrator.
  await mkdir(join(data, "data.key"), { recursive: true });
  const program = run(BINARY, [], { env, timeout: 30000 });
  try {
    const dialog = await xdotool(x.display, ["search", "--sync", "--name", "^Zarnu could not start$"]);
    await assert.rejects(xdotool(x.display, ["search", "--onlyvisible", "--name", "^Zarnu$"], { timeout: 3000 }));
    await xdotool(x.display, ["windowfocus", "--sync", dialog.split("\n")[0], "key", "Return"]);
    const ended = await program;
    assert.notEqual(ended.code, 0);
    assert.match(ended.stderr, /^Failed to setup app: /m);
    await assert.rejects(access(join(data, "webview")));
  } finally {
    await stop(x.process);
  }
});

test("the open and save dialogs answer what is typed into them", async () => {
  const app = await startZarnu();
  try {
    await app.ready();
    const picked = await csv(app.root, "picked.csv");
    const ask = (command, options) => app.invoke(command, { options });
    const inDialog = async (title, keys) => {
      const id = (await xdotool(app.display, ["search", "--sync", "--onlyvisible", "--name", `^${title}$`])).split("\n")[0];
      await xdotool(app.display, ["windowfocus", "--sync", id]);
      // The chooser takes keys once it has drawn itself.
      await new Promise((r) => setTimeout(r, 800));
      for (const k of keys) {
        await xdotool(app.display, k);
        // Completion in the location field settles before the next key.
        await new Promise((r) => setTimeout(r, 400));
      }
    };

    // Not granted until picked.
    assert.ok("error" in (await app.invoke("open_file", { path: picked })));
    let answer = ask("pick_open", { title: "Open a table" });
    await inDialog("Open a table", [["key", "ctrl+l"], ["type", "--delay", "30", picked], ["key", "Return"]]);
    assert.deepEqual(await answer, { value: picked });
    assert.ok("value" in (await app.invoke("open_file", { path: picked })));
    await waitFor(async () => (await tabs(app)).paths.includes(picked), { what: "the picked tab" });

    answer = ask("pick_open", { title: "Open several", multiple: true });
    await inDialog("Open several", [["key", "Escape"]]);
    assert.deepEqual(await answer, { value: null });

    answer = ask("pick_save", { title: "Save a copy", defaultPath: join(app.root, "files", "copy.csv") });
    await inDialog("Save a copy", [["key", "Return"]]);
    assert.deepEqual(await answer, { value: join(app.root, "files", "copy.csv") });

    answer = ask("pick_save", { title: "Save elsewhere" });
    await inDialog("Save elsewhere", [["key", "Escape"]]);
    assert.deepEqual(await answer, { value: null });
    await app.screenshot("shell-dialogs");
  } finally {
    await app.close();
  }
});

// The web processes of the run whose home is `root`.
function webProcesses(root) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0].endsWith("/WebKitWebProcess")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${root}`)) found.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// Without WebDriver, which gives up its session when the page's process ends.
test("a web process that ends is replaced; one that keeps ending gives way to a sentence", async () => {
  const root = await home();
  const x = await startXvfb();
  const env = environment(root, x.display);
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const program = spawn(BINARY, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  program.stderr.on("data", (d) => (err += d));
  const ended = () => err.split("\n").filter((l) => l.startsWith("the window's web process ended")).length;
  try {
    let previous = [];
    for (let crash = 1; crash <= 3; crash++) {
      const now = await waitFor(() => {
        const found = webProcesses(root).filter((p) => !previous.includes(p));
        return found.length === 1 ? found : null;
      }, { what: `web process ${crash}` });
      // Once it has drawn the page: one killed while it starts is simply started again by the engine.
      await new Promise((r) => setTimeout(r, 1500));
      process.kill(now[0], "SIGKILL");
      await waitFor(() => ended() === crash, { what: `the line for crash ${crash}: ${err}` });
      previous = now;
    }
    // The third end in a row within a minute starts no new one.
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(webProcesses(root).filter((p) => !previous.includes(p)), []);
    assert.equal(program.exitCode, null, "the program ended");
    await mkdir(OUT, { recursive: true });
    await run("import", ["-display", x.display, "-window", "root", join(OUT, "shell-crashed.png")], { env });
  } finally {
    await stop(program);
    await stop(x.process);
  }
});

// Where the machine lacks the interface font's first family (fontconfig, asked apart from the window, says so), the
// start after the one that found it out leaves the family out of the font stack, and every text of the first
// screen measures as it does with the full stack.
test("a missing first family of the interface font is left out from the next start on, and nothing moves", async () => {
  const root = await home();
  let app = await startZarnu({ home: root });
  try {
    await app.ready();
    const family = await app.execute(
      `return getComputedStyle(document.documentElement).getPropertyValue("--font-ui-first").trim()`,
    );
    const listed = await run("fc-list", [`:family=${family}`, "family"]).catch(() => null);
    const missing = listed?.code === 0 ? listed.stdout.trim() === "" : null;
    const stored = () => app.execute(`return localStorage.getItem("zarnu.missingFont")`);
    if (missing) await waitFor(async () => (await stored()) === family, { what: "the missing family kept", timeout: 30000 });

    await app.close({ keep: true });
    app = await startZarnu({ home: root });
    await app.ready();
    await app.waitForText(".empty-title", "Open any spreadsheet, at any size.", { timeout: 30000 });
    const without = await app.execute(`return document.documentElement.classList.contains("font-ui-rest")`);
    if (missing !== null) assert.equal(without, missing, `fontconfig lists ${family}: ${!missing}`);
    const sizes = await app.execute(`
      const texts = [...document.querySelectorAll("#root *")].filter((e) =>
        [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()));
      const measure = () => texts.map((e) => { const r = e.getBoundingClientRect(); return [e.textContent, r.width, r.height]; });
      const page = document.documentElement;
      const had = page.classList.contains("font-ui-rest");
      page.classList.remove("font-ui-rest");
      const full = measure();
      page.classList.add("font-ui-rest");
      const rest = measure();
      page.classList.toggle("font-ui-rest", had);
      return { full, rest };`);
    assert.ok(sizes.full.length > 20, JSON.stringify(sizes.full));
    if (missing !== false) assert.deepEqual(sizes.rest, sizes.full);
  } finally {
    await app.close();
  }
});
