// The building bar and the stop buttons: the bar starts at 5 and goes up its curve every 200 ms while the view
// builds; stopping cancels only what its button names and steps back from a view that was building.
import { useCallback, useEffect, useState } from "react";
import { run } from "../commands/call";
import type { Status } from "../commands/status";
import { buildProgress } from "../words";

export function useBuilding(p: {
  status: Status | null;
  statusRef: { readonly current: Status | null };
  refresh(): Promise<void>;
  flash(text: string): void;
  setBusy(text: string): void;
  // The panels a stop closes (what was being worked out for them is gone).
  afterStop(): void;
}) {
  const { status, statusRef, refresh, flash, setBusy, afterStop } = p;
  const building = status?.view_state === "building";
  const [progress, setProgress] = useState(0);
  const [stopping, setStopping] = useState(false);

  useEffect(() => {
    if (!building) {
      setProgress(0);
      return;
    }
    const began = Date.now();
    setProgress(5);
    const t = setInterval(() => setProgress((v) => buildProgress(v, (Date.now() - began) / 1000)), 200);
    return () => clearInterval(t);
  }, [building]);

  // The stopping flag clears once nothing runs.
  useEffect(() => {
    if (stopping && (status?.cancellable.length ?? 0) === 0) setStopping(false);
  }, [stopping, status]);

  const stop = useCallback(
    async (names: readonly string[]) => {
      const s = statusRef.current;
      const wasBuilding = s?.view_state === "building";
      setStopping(true);
      for (const n of names) {
        try {
          await run("cancel", n);
        } catch (e) {
          console.error(e);
        }
      }
      const parent = s ? s.nodes.find((n) => n.id === s.current)?.parent : null;
      if (wasBuilding && parent !== null && parent !== undefined) {
        try {
          await run("jump", parent);
        } catch (e) {
          console.error(e);
        }
      }
      setBusy("");
      setProgress(0);
      afterStop();
      flash("Stopped");
      await refresh();
    },
    [flash, refresh, setBusy, statusRef, afterStop],
  );

  return { progress, stopping, stop };
}
