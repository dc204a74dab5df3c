// The root's background sequences that wait on time: autosave, preparing the assistant and resting while the window
// is in the background. Each is a small class over the window's timers so a fake clock can drive it.
import type { Status } from "../commands/status";

// What autosave watches: the file, the step, the load, the tabs with their rows and the names given to steps.
export function autosaveSignature(s: Status | null): string {
  if (!s) return "";
  const tabs = s.tabs.map((t) => `${t.id}:${t.rows}${t.active ? "*" : ""}`).join(",");
  const names = s.nodes.map((n) => n.name ?? "").join("");
  return [s.file, String(s.current), s.ingest, tabs, names].join("|");
}

export const AUTOSAVE_WAIT_MS = 1000;

// Saves a second after the last change; a change within that second starts the wait again.
export class Autosave {
  private last: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  constructor(
    private readonly save: (widths: Array<[string, number]>) => Promise<unknown>,
    private readonly wait = AUTOSAVE_WAIT_MS,
  ) {}

  // The signature and the current file's widths as they are now.
  note(signature: string, widths: Array<[string, number]>): void {
    const key = `${signature}\u0001${JSON.stringify(widths)}`;
    if (signature === "" || key === this.last) return;
    this.last = key;
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.save(widths).catch(() => undefined);
    }, this.wait);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const WARM_DELAY_MS = 1500;

// Prepares the assistant once per file, a moment after its load is done; a file or load change in that moment drops
// the pending call, and that file is not prepared again in this run.
export class WarmUp {
  private readonly warmed = new Set<string>();
  private seen = "";
  private timer: ReturnType<typeof setTimeout> | null = null;
  constructor(
    private readonly warm: () => Promise<unknown>,
    private readonly delay = WARM_DELAY_MS,
  ) {}

  note(file: string, ingest: string): void {
    const seen = `${file}\u0001${ingest}`;
    if (seen === this.seen) return;
    this.seen = seen;
    this.cancel();
    if (!file || ingest !== "done" || this.warmed.has(file)) return;
    this.warmed.add(file);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.warm().catch(() => undefined);
    }, this.delay);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const REST_RETRY_MS = 60_000;

// How long the window waits in the background before the back end gives its memory back: sooner on a small machine.
export function idleDelay(memoryMb: number): number {
  return memoryMb > 0 && memoryMb < 6000 ? 5 * 60_000 : 15 * 60_000;
}

// Rest while in the background, wake on return. `rest` answers true when the back end rested and false when
// something was running (tried again a minute later); a failed call is not retried.
export class IdleRest {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private rested = false;
  private disposed = false;
  constructor(
    private readonly calls: { rest: () => Promise<unknown>; wake: () => Promise<unknown> },
    private readonly onRested: (rested: boolean) => void,
    private delay = idleDelay(0),
  ) {}

  setDelay(ms: number): void {
    this.delay = ms;
  }

  get isRested(): boolean {
    return this.rested;
  }

  // On every visibility or focus change, and once at the start.
  update(background: boolean): void {
    this.clear();
    if (background && !this.rested) this.schedule(this.delay);
    else if (!background && this.rested) {
      this.rested = false;
      this.onRested(false);
      this.calls.wake().catch(() => undefined);
    }
  }

  dispose(): void {
    this.disposed = true;
    this.clear();
  }

  private clear(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    const timer = setTimeout(() => {
      this.calls.rest().then(
        (answer) => {
          if (this.disposed || this.timer !== timer) return;
          this.timer = null;
          if (answer === true) {
            this.rested = true;
            this.onRested(true);
          } else this.schedule(REST_RETRY_MS);
        },
        () => {
          if (this.timer === timer) this.timer = null;
        },
      );
    }, ms);
    this.timer = timer;
  }
}
