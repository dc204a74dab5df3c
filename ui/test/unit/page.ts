// A fresh element in the page with a React root on it for each test of the file that imports this, unmounted after.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export let host: HTMLDivElement;
export let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

// A new React root on the same element, for a test that mounts the page afresh part-way.
export function remount() {
  act(() => root.unmount());
  root = createRoot(host);
}

// Lets the page's timers and replies run until the probe holds. The limit only bounds a hang: a loaded machine
// can take its time.
export async function until(probe: () => boolean, what: string) {
  for (const end = Date.now() + 30_000; !probe(); ) {
    if (Date.now() > end) throw new Error(`waited for ${what}`);
    await act(async () => await new Promise((r) => setTimeout(r, 10)));
  }
}
