// The root's start-up and background sequences in one hook: the files of the last run brought back (or the first
// launch's sample and tour), autosave of the workspace, preparing the assistant and resting in the background.
import { useCallback, useEffect, useRef, useState } from "react";
import { available, run } from "../commands/call";
import { writeItem, type Layout } from "../prefs";
import { FIRST_STEPS_HIDDEN_KEY } from "./catalogue";
import type { Status } from "../commands/status";
import { useAutosave, useIdleRest, useWarmUp } from "./hooks";
import { startOnce } from "./sequence";

export interface StartUpServices {
  refresh(): Promise<unknown>;
  showAdvice(text: string): void;
  flash(text: string): void;
  layout: Layout;
}

export interface StartUp {
  // The names shown while the last run's files come back; empty otherwise.
  restoring: readonly string[];
  // The last names shown that way this run, kept for the window tests (the card may show for a moment only).
  restored: string;
  tourOpen: boolean;
  openTour(): void;
  closeTour(): void;
  rested: boolean;
}

// How often the current file's widths are read for autosave (a drag changes them without a new status).
const WIDTHS_READ_MS = 700;

export function widthPairs(layout: Layout, file: string): Array<[string, number]> {
  return Object.entries(layout.get(file).widths ?? {}).filter((e): e is [string, number] => typeof e[1] === "number");
}

export function useStartUp(status: Status | null, fileKey: string, services: StartUpServices): StartUp {
  const [restoring, setRestoring] = useState<string[]>([]);
  const [restored, setRestored] = useState("");
  const [tourOpen, setTourOpen] = useState(false);
  // Autosave waits for start-up: a save before the restore has run would write an empty workspace over the last.
  const [settled, setSettled] = useState(false);
  const guard = useRef({ started: false });
  const latest = useRef(services);
  latest.current = services;

  useEffect(() => {
    const started = startOnce(guard.current, {
      showNames: (names) => {
        setRestoring(names);
        if (names.length > 0) setRestored(names.join("\n"));
      },
      refresh: () => latest.current.refresh(),
      hasWidths: (file) => Object.keys(latest.current.layout.get(file).widths ?? {}).length > 0,
      storeWidths: (file, widths) => latest.current.layout.set(file, "widths", Object.fromEntries(widths)),
      showAdvice: (text) => latest.current.showAdvice(text),
      flash: (text) => latest.current.flash(text),
      openTour: () => setTourOpen(true),
    });
    if (started) void started.finally(() => setSettled(true));
    // A second setting-up of the same root (strict mode) finds the guard taken and changes nothing.
  }, []);

  const [widthsText, setWidthsText] = useState("[]");
  const { layout } = services;
  const widthsSeen = useRef("[]");
  useEffect(() => {
    // Set only when changed: an equal text can still run the whole root again, and this read comes with every poll.
    const read = () => {
      const text = JSON.stringify(widthPairs(layout, fileKey));
      if (text === widthsSeen.current) return;
      widthsSeen.current = text;
      setWidthsText(text);
    };
    read();
    const t = setInterval(read, WIDTHS_READ_MS);
    return () => clearInterval(t);
  }, [layout, fileKey]);

  useAutosave(settled ? status : null, JSON.parse(widthsText) as Array<[string, number]>);
  useWarmUp(available("warm_assistant") ? status : null);
  const rested = useIdleRest();

  return {
    restoring,
    restored,
    tourOpen,
    openTour: useCallback(() => setTourOpen(true), []),
    closeTour: useCallback(() => setTourOpen(false), []),
    rested,
  };
}

// "Try a sample file" on the welcome card: the sample opens and the first-steps strip shows again.
export async function openSample(services: { refresh(): Promise<unknown>; showError(e: unknown): void }): Promise<boolean> {
  try {
    await run("open_sample");
  } catch (e) {
    services.showError(e);
    return false;
  }
  writeItem(FIRST_STEPS_HIDDEN_KEY, null);
  await services.refresh();
  return true;
}
