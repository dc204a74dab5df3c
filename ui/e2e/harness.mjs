// Starts the real program under a private X server and drives it through WebKitWebDriver.
//
//   const app = await startZarnu();
//   await app.ready();
//   assert.deepEqual(await app.invoke("app_version"), { value: "2.0.1" });
//   await app.screenshot("empty");
//   await app.close();
import { spawn } from "node:child_process";
import { mkdtemp, mkdir, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Session, request } from "./webdriver.mjs";
import { answerDialog } from "./xkeys.mjs";

export const BINARY = resolve(process.env.ZARNU_BINARY ?? "../build/app/zarnu");
export const OUT = resolve(process.env.ZARNU_E2E_OUT ?? "../build/e2e");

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
function startXvfb() {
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

export async function waitFor(probe, { timeout = 15000, interval = 100, what = "condition" } = {}) {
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

function stop(child) {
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
// (`close({ keep: true })` leaves them in place for that); `env` adds to or replaces its environment (LANG, say).
export async function startZarnu({ home, args = [], env: extra = {} } = {}) {
  const root = home ?? (await mkdtemp(join(tmpdir(), "zarnu-e2e-")));
  const x = process.env.ZARNU_E2E_DISPLAY ? { display: process.env.ZARNU_E2E_DISPLAY } : await startXvfb();
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: x.display,
    HOME: root,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    ZARNU_WORK_DIR: join(root, "work"),
    NO_AT_BRIDGE: "1",
    // GTK's dialogs read no desktop settings, so key presses drive them the same way on every machine.
    GSETTINGS_BACKEND: "memory",
    LANG: "C.UTF-8",
    ...extra,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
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
    display: x.display,
    dataDir: join(env.XDG_DATA_HOME, "app.zarnu.desktop"),
    log: () => log,
    session: undefined,
    async close({ keep = false } = {}) {
      try {
        if (this.session) await this.session.delete();
      } catch {
        // the program may be gone already
      }
      await stop(driver);
      await stop(x.process);
      if (!keep) await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
  try {
    await waitFor(() => request(base, "GET", "/status").then((v) => v.ready), { what: "WebKitWebDriver" });
    app.session = await Session.create(base, {
      "webkitgtk:browserOptions": { binary: BINARY, args: ["--automation", ...args] },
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
    // Waits until the interface has loaded and the bridge is there.
    async ready() {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__zarnu"), {
        what: "the page",
      });
    },
    // Saves a PNG of the page under OUT, once what the page last changed has been painted.
    async screenshot(name) {
      await session.execute("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));");
      const png = Buffer.from(await session.screenshot(), "base64");
      await mkdir(OUT, { recursive: true });
      const file = join(OUT, `${name}.png`);
      await writeFile(file, png);
      return { file, png };
    },
  });
}
