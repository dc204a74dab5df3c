// What happens once when the window first shows: the last run's files come back, or on the very first launch the
// staff sample opens with a few steps applied and the tour starts.
import { available, run } from "../commands/call";

export const DEMO_STEPS = [
  { type: "clean", col: "full_name", how: "trim" },
  { type: "mask", col: "email", mode: "email" },
  { type: "filter", col: "department", kind: "one_of", value: "Engineering" },
  { type: "sort", col: "salary", desc: true },
] as const;

export const SAMPLE_POLLS = 150;
export const SAMPLE_POLL_MS = 200;

export interface RestoredTab {
  file: string;
  widths?: Array<[string, number]>;
  warning?: string | null;
}

export interface StartUpHooks {
  // The names shown on the empty screen while they come back; empty clears them.
  showNames(names: string[]): void;
  refresh(): Promise<unknown>;
  hasWidths(file: string): boolean;
  storeWidths(file: string, widths: Array<[string, number]>): void;
  showAdvice(text: string): void;
  flash(text: string): void;
  openTour(): void;
  call?: (name: string, ...params: unknown[]) => Promise<unknown>;
  sleep?: (ms: number) => Promise<void>;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

async function reopenWanted(call: NonNullable<StartUpHooks["call"]>): Promise<boolean> {
  try {
    const s = (await call("settings_get")) as { reopen_last_files?: unknown } | null;
    return s?.reopen_last_files !== false;
  } catch {
    return true;
  }
}

export async function firstLaunch(h: StartUpHooks): Promise<void> {
  const call = h.call ?? run;
  const sleep = h.sleep ?? wait;
  if ((await call("first_launch")) !== true) return;
  const s = (await call("status")) as { file?: string } | null;
  // A file handed over by the desktop or the command line is already open.
  if (s?.file) return;
  await call("open_sample");
  for (let i = 0; i < SAMPLE_POLLS; i++) {
    const st = (await call("status")) as { ingest?: string } | null;
    if (st?.ingest === "done") break;
    await sleep(SAMPLE_POLL_MS);
  }
  for (const op of DEMO_STEPS) await call("apply_op", { ...op }).catch(() => undefined);
  await h.refresh();
  await call("fetch_rows", 0, 1).catch(() => undefined);
  h.openTour();
}

export async function startUp(h: StartUpHooks): Promise<void> {
  const call = h.call ?? run;
  try {
    // A user who turned reopening off gets neither the names nor the files back.
    if (!(await reopenWanted(call))) return await firstLaunch(h);
    // Until the back end can bring a workspace back, there is none to bring back.
    if (!available("restore_workspace")) return await firstLaunch(h);
    const peek = (await call("peek_workspace").catch(() => null)) as { files?: unknown } | null;
    const names = Array.isArray(peek?.files) ? peek.files.filter((f): f is string => typeof f === "string") : [];
    h.showNames(names);
    try {
      const reply = (await call("restore_workspace")) as { tabs?: RestoredTab[]; active?: number } | null;
      h.showNames([]);
      const tabs = reply?.tabs ?? [];
      if (tabs.length === 0) return await firstLaunch(h);
      const tab = tabs[reply?.active ?? 0] ?? tabs[0]!;
      if (tab.widths && !h.hasWidths(tab.file)) h.storeWidths(tab.file, tab.widths);
      await h.refresh();
      await call("fetch_rows", 0, 1).catch(() => undefined);
      if (tab.warning) h.showAdvice(tab.warning);
      else h.flash("Back where you left off");
    } catch {
      h.showNames([]);
    }
  } catch {
    // Start-up failures leave the empty screen, from which the user can open files.
  }
}

// Runs start-up once for one guard object, however often the showing is set up.
export function startOnce(guard: { started: boolean }, h: StartUpHooks): Promise<void> | null {
  if (guard.started) return null;
  guard.started = true;
  return startUp(h);
}
