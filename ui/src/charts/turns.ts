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
