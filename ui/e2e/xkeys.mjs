// Answers the native GTK dialogs of the program by key presses into its private X server (no window manager;
// GSETTINGS_BACKEND=memory): a typed path and Enter in a file chooser, a folder's path then Down, Home and
// Shift+End to pick all its files, Tab and Enter on a message box, Escape to cancel.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";

const run = promisify(execFile);

export function xdotool(display, args) {
  return run("xdotool", args, { env: { ...process.env, DISPLAY: display } }).then((r) => r.stdout.trim());
}

async function windows(display) {
  try {
    return (await xdotool(display, ["search", "--onlyvisible", "--name", "."])).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

// Waits for a window that was not there in `before`, and gives it the keyboard.
export async function newWindow(display, before, { timeout = 15000 } = {}) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const now = await windows(display);
    const fresh = now.filter((w) => !before.includes(w));
    if (fresh.length > 0) {
      const id = fresh.at(-1);
      await xdotool(display, ["windowfocus", "--sync", id]).catch(() => {});
      // The dialog draws and takes its focus a moment after it maps.
      await sleep(400);
      return id;
    }
    await sleep(100);
  }
  throw new Error("no dialog appeared");
}

// Runs `open()` (which shows a dialog) and answers it with `steps`: { type: "text" } or { key: "Return" }.
export async function answerDialog(display, open, steps) {
  const before = await windows(display);
  const pending = open();
  await newWindow(display, before);
  for (const step of steps) {
    if (step.type !== undefined) await xdotool(display, ["type", "--delay", "15", step.type]);
    if (step.key !== undefined) await xdotool(display, ["key", "--delay", "60", ...[step.key].flat()]);
    await sleep(150);
  }
  return pending;
}
