// Every drag follows the pointer through window listeners until it is released.
export function trackPointer(
  move: (e: PointerEvent) => void,
  end: (e?: PointerEvent) => void,
): () => void {
  let done = false;
  const finish = (e?: PointerEvent) => {
    if (done) return;
    done = true;
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", up);
    end(e);
  };
  const up = (e: PointerEvent) => finish(e);
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", up);
  return () => finish();
}
