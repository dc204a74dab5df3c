// The root's timers as hooks: each keeps one instance of its class for the life of the root.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import type { Status } from "../commands/status";
import { Autosave, autosaveSignature, IdleRest, idleDelay, WarmUp } from "./timers";

export function useAutosave(status: Status | null, widths: Array<[string, number]>): void {
  const saver = useRef<Autosave | null>(null);
  saver.current ??= new Autosave((w) => api.save_workspace!(w));
  const signature = autosaveSignature(status);
  const widthKey = JSON.stringify(widths);
  useEffect(() => {
    saver.current!.note(signature, widths);
    // widths is read through its text so a new array with the same pairs is no change.
  }, [signature, widthKey]);
  useEffect(() => () => saver.current?.cancel(), []);
}

export function useWarmUp(status: Status | null): void {
  const warm = useRef<WarmUp | null>(null);
  warm.current ??= new WarmUp(() => api.warm_assistant!());
  const file = status?.file ?? "";
  const ingest = status?.ingest ?? "";
  useEffect(() => warm.current!.note(file, ingest), [file, ingest]);
  useEffect(() => () => warm.current?.cancel(), []);
}

// The rested flag for the grid; the idle delay follows the machine's memory, asked once.
export function useIdleRest(): boolean {
  const [rested, setRested] = useState(false);
  useEffect(() => {
    const idle = new IdleRest({ rest: () => api.rest!(), wake: () => api.wake!() }, setRested, idleDelay(0));
    const background = () => document.hidden || !document.hasFocus();
    const update = () => idle.update(background());
    api.hardware_info!().then(
      (h) => {
        idle.setDelay(idleDelay(Number((h as { memory_mb?: number })?.memory_mb ?? 0)));
        update();
      },
      () => undefined,
    );
    update();
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    return () => {
      idle.dispose();
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
    };
  }, []);
  return rested;
}
