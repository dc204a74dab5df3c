// The desktop shell's command channel, as the window injects it before any page script runs.
export interface Shell {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __zarnu?: Shell;
  }
}

export const NO_SHELL = "Zarnu's window is not available.";

export function shell(): Shell | undefined {
  return typeof window === "undefined" ? undefined : window.__zarnu;
}

// Passes one call to the shell unchanged; a rejection comes back as it came.
export function callCommandRaw(
  name: string,
  args: Record<string, unknown> = {},
  channel: Shell | undefined = shell(),
): Promise<unknown> {
  if (!channel) return Promise.reject(NO_SHELL);
  return channel.invoke(name, args);
}
