// The desktop shell's command channel, as the window injects it before any page script runs.
export interface Shell {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

// One call as the end-to-end tests read it: what went out, when, and how it was answered.
export interface CallRecord {
  name: string;
  args: Record<string, unknown>;
  start: number;
  end?: number;
  value?: unknown;
  error?: unknown;
}

declare global {
  interface Window {
    __zarnu?: Shell;
    // Set to a list by the end-to-end harness to log every call; absent otherwise.
    __zarnuCalls?: CallRecord[];
  }
}

export const NO_SHELL = "Zarnu's window is not available.";

export function shell(): Shell | undefined {
  return typeof window === "undefined" ? undefined : window.__zarnu;
}

function logged(name: string, args: Record<string, unknown>, pending: Promise<unknown>): Promise<unknown> {
  const log = typeof window === "undefined" ? undefined : window.__zarnuCalls;
  if (!Array.isArray(log)) return pending;
  const record: CallRecord = { name, args, start: performance.now() };
  log.push(record);
  pending.then(
    (value) => Object.assign(record, { end: performance.now(), value }),
    (error: unknown) => Object.assign(record, { end: performance.now(), error }),
  );
  return pending;
}

// Passes one call to the shell unchanged; a rejection comes back as it came.
export function callCommandRaw(
  name: string,
  args: Record<string, unknown> = {},
  channel: Shell | undefined = shell(),
): Promise<unknown> {
  if (!channel) return Promise.reject(NO_SHELL);
  return logged(name, args, channel.invoke(name, args));
}
