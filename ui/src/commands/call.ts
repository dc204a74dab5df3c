// The interface's one way to the back end: a command name and one object of lower-camel-case arguments go out,
// one JSON value or one plain sentence comes back.
import { callCommandRaw } from "../shell";
import { friendlyError } from "./errors";
import table from "./table.json";

export { callCommandRaw };

// What a control whose command has no body in this version says when it is used.
export const NOT_YET = "That is not available in this version of Zarnu yet.";

export interface CommandKey {
  key: string;
  default?: unknown;
}
export interface CommandRow {
  name: string;
  keys: CommandKey[];
  // The back end answers this command's not-available sentence until its body lands.
  notYet?: boolean;
}

export const COMMANDS: readonly CommandRow[] = table as CommandRow[];

const byName = new Map(COMMANDS.map((c) => [c.name, c]));

// False for a command the back end cannot run in this version: its control says so before any picker opens.
export function available(name: string): boolean {
  const row = byName.get(name);
  return row !== undefined && !row.notYet;
}

// Text with a lone half of a surrogate pair (half an emoji) makes the back end refuse the whole call: such halves
// become U+FFFD.
export function wellFormed<T>(value: T): T {
  if (typeof value === "string") return value.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD") as T;
  if (Array.isArray(value)) return value.map(wellFormed) as T;
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [wellFormed(k), wellFormed(v)])) as T;
  }
  return value;
}

// The call, with every rejection replaced by one plain sentence.
export function callCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return callCommandRaw(name, wellFormed(args)).catch((reason: unknown) => {
    throw friendlyError(reason);
  });
}

// The argument object of a positional call: keys in the table's order, defaults for what the caller left out.
export function argsOf(row: CommandRow, params: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  row.keys.forEach((k, i) => {
    if (i < params.length && params[i] !== undefined) args[k.key] = params[i];
    else if ("default" in k) args[k.key] = structuredClone(k.default);
  });
  return wellFormed(args);
}

// The pickers reach their callers with the shell's own rejection; a null answer means cancelled.
const RAW = new Set(["pick_open", "pick_save"]);

export type Wrapper = (...params: unknown[]) => Promise<unknown>;

function wrap(row: CommandRow): Wrapper {
  const send = RAW.has(row.name) ? callCommandRaw : callCommand;
  return (...params) => {
    if (row.notYet) return Promise.reject(NOT_YET);
    return send(row.name, argsOf(row, params));
  };
}

// One wrapper per command, by its name: `api.fetch_rows(0, 256)`.
export const api: Readonly<Record<string, Wrapper>> = Object.fromEntries(COMMANDS.map((c) => [c.name, wrap(c)]));

// A positional call by name, for a command the table holds.
export function run(name: string, ...params: unknown[]): Promise<unknown> {
  const wrapper = api[name];
  if (!wrapper) return Promise.reject(`Command ${name} not found`);
  return wrapper(...params);
}
