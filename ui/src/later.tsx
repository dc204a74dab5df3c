// Parts of the window that its first frame does not show (the grid, dialogs, panels, flows) are split from the
// first script and loaded once that frame is painted, so the page parses and draws only what it first shows.
import { Suspense, lazy, type ComponentType } from "react";

const loaders: Array<() => Promise<unknown>> = [];

// A component loaded by `load`. Drawn at once when its code is in (a thenable that answers in the same turn lets
// React skip suspending); before, it draws nothing until the code arrives.
export function later<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetch = () =>
    (pending ??= load().then(
      (c) => (loaded = c),
      (e: unknown) => {
        pending = null;
        throw e;
      },
    ));
  loaders.push(fetch);
  const Lazy = lazy(() => {
    const ready = loaded;
    if (ready) return { then: (ok: (m: { default: ComponentType<P> }) => void) => ok({ default: ready }) } as never;
    return fetch().then((c) => ({ default: c }));
  });
  function Later(props: P) {
    return (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    );
  }
  return Later;
}

// Loads every part declared so far.
export function loadLater(): Promise<void> {
  return Promise.all(loaders.map((f) => f())).then(() => undefined);
}

// Runs `run` once the frame being drawn now is on screen: animation frames run before a frame paints, a task
// queued from one runs after it. Answers a function that calls it off.
export function afterFirstPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Work split across frames: each piece runs once the frame before it is painted and whatever else waits for the
// page (input, a message) has had its turn. A task queued from an animation frame runs after the paint, but a
// timer there ran straight after it here, the two and the paint making one long stretch with no turn between.
type Run = () => void;

let channel: MessageChannel | null = null;
const queued: Run[] = [];

function post(run: Run) {
  if (typeof MessageChannel === "undefined") {
    setTimeout(run, 0);
    return;
  }
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => queued.shift()?.();
  }
  queued.push(run);
  // Behind every message already waiting: those go first.
  channel.port2.postMessage(0);
}

// Runs `run` after the frame being drawn now is painted and the page has had a turn; answers a function that calls
// it off. Messages between ports of this page reach it through another process, so a message already sent may
// still be on its way when the paint ends: a second hop lets it in first.
export function afterPaintTurn(run: Run): () => void {
  let live = true;
  const go = () => live && run();
  const frame = typeof requestAnimationFrame === "undefined" ? undefined : requestAnimationFrame(() => post(() => live && post(go)));
  if (frame === undefined) post(go);
  return () => {
    live = false;
    if (frame !== undefined) cancelAnimationFrame(frame);
  };
}
