// Results of the three expensive analyses, remembered per view (tab and step) so that reopening a panel on an
// unchanged view is immediate, and shared while in flight so that two panels never start the same query twice.
import { run } from "./call";

const LIMIT = 300;
const stored = new Map<string, unknown>();
const inFlight = new Map<string, Promise<unknown>>();
let viewKey = "";

// Only the application root sets it: "tab:step" while a loaded file shows, else empty.
export function setMemoViewKey(key: string): void {
  viewKey = key;
}
export function memoViewKey(): string {
  return viewKey;
}

function keyOf(view: string, kind: string, args: readonly unknown[]): string {
  return `${view}|${kind}|${JSON.stringify(args)}`;
}

export function peekMemo(kind: string, args: readonly unknown[]): unknown {
  return stored.get(keyOf(viewKey, kind, args));
}

export function memoize<T>(kind: string, args: readonly unknown[], fetch: () => Promise<T>): Promise<T> {
  const asked = viewKey;
  const key = keyOf(asked, kind, args);
  if (stored.has(key)) return Promise.resolve(stored.get(key) as T);
  const pending = inFlight.get(key);
  if (pending) return pending as Promise<T>;
  const request = fetch().then(
    (value) => {
      inFlight.delete(key);
      // A result for a view that is no longer shown goes to its caller but is not kept.
      if (viewKey === asked) {
        stored.set(key, value);
        if (stored.size > LIMIT) stored.delete(stored.keys().next().value as string);
      }
      return value;
    },
    (reason: unknown) => {
      inFlight.delete(key);
      throw reason;
    },
  );
  inFlight.set(key, request);
  return request;
}

// For tests: forget everything.
export function clearMemo(): void {
  stored.clear();
  inFlight.clear();
  viewKey = "";
}

export function pivotSuggestionsMemo(): Promise<unknown> {
  return memoize("pivotSuggest", [], () => run("pivot_suggest"));
}

export function summarizeMemo(col: string, measure: string | null, agg: string | null): Promise<unknown> {
  return memoize("summarize", [col, measure, agg], () => run("summarize", col, measure, agg));
}

export function pivotMemo(
  rowCol: string,
  colCol: string | null,
  measure: string | null,
  agg: string | null,
  unpick: readonly string[] = [],
): Promise<unknown> {
  return memoize("pivot", [rowCol, colCol, measure, agg, unpick], () =>
    run("pivot", rowCol, colCol, measure, agg, unpick),
  );
}
