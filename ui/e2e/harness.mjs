// Starts the real program under a private X server and drives it through WebKitWebDriver.
//
//   const app = await startZarnu();
//   await app.ready();
//   assert.deepEqual(await app.invoke("app_version"), { value: "2.0.1" });
//   await app.screenshot("empty");
//   await app.close();
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, mkdir, readdir, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Session, request } from "./webdriver.mjs";
import { answerDialog } from "./xkeys.mjs";

export const BINARY = resolve(process.env.ZARNU_BINARY ?? "../build/app/zarnu");
export const OUT = resolve(process.env.ZARNU_E2E_OUT ?? "../build/e2e");
// The runner of the same build as the window, unless named.
export const CLI = resolve(process.env.ZARNU_CLI ?? join(dirname(BINARY), "zarnu-cli"));

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// A private X server; it writes its display number to descriptor 3 once it accepts clients.
export function startXvfb() {
  return new Promise((ok, fail) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    xvfb.stderr.on("data", (d) => (err += d));
    xvfb.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) ok({ process: xvfb, display: `:${out.trim()}` });
    });
    xvfb.on("error", fail);
    xvfb.on("exit", (code) => fail(new Error(`Xvfb ended (${code}): ${err}`)));
  });
}

// The bound only catches a hang: a loaded machine can take many seconds over what a quiet one does at once.
export async function waitFor(probe, { timeout = 60000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(interval);
  }
}

// A PNG of the whole X display.
function capture(display) {
  return new Promise((ok, fail) => {
    const child = spawn("import", ["-display", display, "-window", "root", "png:-"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    const chunks = [];
    let err = "";
    child.stdout.on("data", (d) => chunks.push(d));
    child.stderr.on("data", (d) => (err += d));
    child.on("error", fail);
    child.on("exit", (code) => (code === 0 ? ok(Buffer.concat(chunks)) : fail(new Error(`import ended ${code}: ${err}`))));
  });
}

// A private session bus; its address once it accepts clients.
function startBus(root) {
  return new Promise((ok, fail) => {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--nosyslog", "--print-address=1",
                                      `--address=unix:path=${join(root, "bus")}`], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    bus.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) ok({ process: bus, address: out.trim() });
    });
    bus.on("error", fail);
    bus.on("exit", (code) => fail(new Error(`dbus-daemon ended (${code})`)));
  });
}

// The environment a run of the program gets: a home of its own under `root`, on `display`.
export function environment(root, display) {
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: root,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    ZARNU_WORK_DIR: join(root, "work"),
    // GTK's dialogs read no desktop settings, so keys typed into them behave the same everywhere.
    GSETTINGS_BACKEND: "memory",
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Grants paths for reading before the window starts, as if picked once before: the runner answers its picker
// from a script into the same data folder, so a setup opens them without a native dialog.
export async function grantRead(root, paths) {
  const list = [paths].flat();
  const env = environment(root, "");
  const answers = join(root, "answers.json");
  await writeFile(answers, JSON.stringify([list]));
  const run = spawnSync(CLI, ["--data", join(env.XDG_DATA_HOME, "app.zarnu.desktop"), "--answers", answers], {
    env,
    input: JSON.stringify({ cmd: "pick_open", args: { options: list.length > 1 ? { multiple: true } : {} } }) + "\n",
    encoding: "utf8",
  });
  if (!/"ok"/.test(run.stdout)) throw new Error(`the read grant failed: ${run.stdout}${run.stderr}`);
}

// Keys sent to the focused element through the driver, each pressed and released in turn.
export async function press(app, ...keys) {
  const actions = keys.flatMap((k) => [{ type: "keyDown", value: k }, { type: "keyUp", value: k }]);
  await app.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.session.call("DELETE", "/actions");
}

// Clicks the first element `selector` finds whose text is `text` (any, for null); answers whether there was one.
export function click(app, selector, text = null) {
  return app.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     if (!el) return false; el.click(); return true;`,
    selector,
    text,
  );
}

// A data folder that is not empty is one an earlier run made.
async function seenBefore(folder) {
  await mkdir(folder, { recursive: true, mode: 0o700 });
  if ((await readdir(folder)).length === 0) await writeFile(join(folder, "e2e-earlier-run"), "");
}

export function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((ok) => {
    const t = setTimeout(() => child.kill("SIGKILL"), 3000);
    child.once("exit", () => {
      clearTimeout(t);
      ok();
    });
    child.kill("SIGTERM");
  });
}

// Starts zarnu on a fresh home folder, or on `home` to start again on the folders of an earlier run
// (`close({ keep: true })` leaves them in place for that). Without a session bus every launch runs on its
// own; with `bus` the window gets a private one and is the one instance later launches hand files to
// (`app.env` is their environment). `binary` runs another build of the window; `env` adds to or
// replaces its environment (LANG, say). The data folder is made beforehand, so the window does not take the run
// for a first launch (which opens the sample and the tour), unless `firstLaunch` asks for one.
export async function startZarnu({ home, args = [], bus = false, binary = BINARY, env: extra = {}, firstLaunch = false } = {}) {
  const root = home ?? (await mkdtemp(join(tmpdir(), "zarnu-e2e-")));
  const x = process.env.ZARNU_E2E_DISPLAY ? { display: process.env.ZARNU_E2E_DISPLAY } : await startXvfb();
  const port = await freePort();
  const env = { ...environment(root, x.display), ...extra };
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  if (!firstLaunch) await seenBefore(join(env.XDG_DATA_HOME, "app.zarnu.desktop"));
  const dbus = bus ? await startBus(env.XDG_RUNTIME_DIR) : undefined;
  if (dbus) env.DBUS_SESSION_BUS_ADDRESS = dbus.address;
  let log = "";
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  driver.stdout.on("data", (d) => (log += d));
  driver.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  const app = {
    root,
    env,
    display: x.display,
    dataDir: join(env.XDG_DATA_HOME, "app.zarnu.desktop"),
    // The driver starts the program as its own child.
    driverPid: driver.pid,
    log: () => log,
    session: undefined,
    async close({ keep = false } = {}) {
      try {
        if (this.session) await this.session.delete();
      } catch {
        // the program may be gone already
      }
      await stop(driver);
      await stop(dbus?.process);
      await stop(x.process);
      if (!keep) await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
  try {
    await waitFor(() => request(base, "GET", "/status").then((v) => v.ready), { what: "WebKitWebDriver" });
    app.session = await Session.create(base, {
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
      timeouts: { pageLoad: 3000, script: 20000, implicit: 0 },
    });
  } catch (e) {
    await app.close();
    throw new Error(`${e.message}\n${log}`);
  }
  const session = app.session;
  return Object.assign(app, {
    waitFor,
    execute: (script, ...a) => session.execute(script, ...a),
    find: (selector) => session.find(selector),
    async text(selector) {
      return (await session.find(selector)).text();
    },
    // The rendered text (innerText) of the first element `selector` finds, or null when there is none.
    textOf(selector) {
      return session.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", selector);
    },
    // Waits until the first element `selector` finds shows `text`.
    async waitForText(selector, text, options = {}) {
      let seen;
      try {
        await waitFor(async () => (seen = await app.textOf(selector)) === text, options);
      } catch (e) {
        throw new Error(`${selector} shows ${JSON.stringify(seen)}, not ${JSON.stringify(text)} (${e.message})`);
      }
    },
    // Calls a command through the page's bridge: { value } or { error: text }.
    invoke(name, args = {}) {
      return session.execute(
        "return window.__zarnu.invoke(arguments[0], arguments[1]).then((v) => ({ value: v }), (e) => ({ error: e }));",
        name,
        args,
      );
    },
    // Starts the log of the page's bridge calls: each { name, args, start, end, value | error } (times in ms).
    logCalls() {
      return session.execute("window.__zarnuCalls = []; return true;");
    },
    // The calls logged so far; `status` replies are left out to keep the log small.
    calls() {
      return session.execute(`return (window.__zarnuCalls || []).map((c) => ({ name: c.name, args: c.args,
        start: c.start, end: c.end ?? null, error: c.error, value: c.name === "status" ? undefined : c.value }));`);
    },
    // Runs `open()`, which shows a native dialog, and answers it by keys (see xkeys.mjs).
    answerDialog(open, steps) {
      return answerDialog(x.display, open, steps);
    },
    // Waits until the program's own process has used less than `share` of one core over a whole `span` (ms): the
    // work it does after a load (column scans, the row copy) shows in no status, and the command runner waits for
    // it before a script's next line, so a benchmark that compares the two waits for it too.
    async backendQuiet({ span = 1000, share = 0.05, timeout = 900000 } = {}) {
      const pid = readFileSync(`/proc/${driver.pid}/task/${driver.pid}/children`, "utf8").trim().split(/\s+/).map(Number)
        .find((p) => readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0] === binary);
      if (!pid) throw new Error("the program's process was not found");
      // utime and stime, in clock ticks of 10 ms, after the command name (which may hold spaces).
      const cpu = () => readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ").slice(11, 13).reduce((a, b) => a + Number(b), 0) * 10;
      let before = cpu();
      await waitFor(
        async () => {
          await sleep(span);
          const now = cpu();
          const quiet = now - before < span * share;
          before = now;
          return quiet;
        },
        { timeout, interval: 0, what: "the program quiet" },
      );
    },
    // Waits until the interface has loaded and the bridge is there.
    async ready() {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__zarnu"), {
        what: "the page",
      });
    },
    // Saves a PNG of the page under OUT, once what the page last changed has been painted.
    async screenshot(name) {
      await session.execute("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));");
      // Taken of the X display: the window draws without the compositor, where WebDriver's own screenshot
      // never returns.
      const png = await capture(x.display);
      await mkdir(OUT, { recursive: true });
      const file = join(OUT, `${name}.png`);
      await writeFile(file, png);
      return { file, png };
    },
  });
}

// Runs xdotool on `display` (keys typed into GTK's own dialogs, which WebDriver cannot reach).
export function xdotool(display, args, { timeout = 15000 } = {}) {
  return new Promise((ok, fail) => {
    const child = spawn("xdotool", args, { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const t = setTimeout(() => child.kill("SIGKILL"), timeout);
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("error", fail);
    child.on("exit", (code) => {
      clearTimeout(t);
      if (code === 0) ok(out.trim());
      else fail(new Error(`xdotool ${args.join(" ")} ended ${code}: ${err}`));
    });
  });
}

// Runs a program to its end: { code, stdout, stderr }; killed after `timeout`.
export function run(command, args, { env, cwd, input = "", timeout = 30000 } = {}) {
  return new Promise((ok, fail) => {
    const child = spawn(command, args, { env, cwd, stdio: ["pipe", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    const t = setTimeout(() => child.kill("SIGKILL"), timeout);
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    child.on("error", fail);
    child.on("exit", (code, signal) => {
      clearTimeout(t);
      ok({ code, signal, stdout, stderr });
    });
    // A program that reads nothing may be gone before its input is written.
    child.stdin.on("error", () => {});
    child.stdin.end(input);
  });
}
