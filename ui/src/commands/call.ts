// The interface's one way to the back end: a command name and one object of lower-camel-case arguments go out,
// one JSON value or one plain sentence comes back.
import { callCommandRaw } from "../shell";
import { friendlyError } from "./errors";
import type { Status } from "./status";
import type { CommandArgs, CommandName } from "./table.gen";
import table from "./table.json";

export type { CommandArgs, CommandName };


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

// The rows of one page of the view, as the back end sends them.
export interface RowsReply {
  rows: { rid: number; cells: unknown[] }[];
  [key: string]: unknown;
}

// The replies whose record the interface knows; every other command answers `unknown`.
export interface CommandReplies {
  status: Status;
  fetch_rows: RowsReply;
  app_version: string;
}
export type ReplyOf<N extends CommandName> = N extends keyof CommandReplies ? CommandReplies[N] : unknown;

// A command without arguments may be called with none.
export type ArgsOf<N extends CommandName> = Record<string, never> extends CommandArgs[N]
  ? [args?: CommandArgs[N]]
  : [args: CommandArgs[N]];

// A call by name with its argument object, as the components and their tests hand it around.
export type Call = <N extends CommandName>(name: N, ...args: ArgsOf<N>) => Promise<unknown>;

// The call, with every rejection replaced by one plain sentence. A command the back end has no body for yet says
// so before anything is sent.
export function callCommand<N extends CommandName>(name: N, ...args: ArgsOf<N>): Promise<ReplyOf<N>> {
  if (byName.get(name)?.notYet) return Promise.reject(NOT_YET);
  return callCommandRaw(name, wellFormed((args[0] ?? {}) as Record<string, unknown>)).then(
    (reply) => reply as ReplyOf<N>,
    (reason: unknown) => {
      throw friendlyError(reason);
    },
  );
}

// The grid's page reads: a hot path whose two numbers need no clean-up, and whose failures the grid reads itself.
export function fetchRows(start: number, count: number): Promise<unknown> {
  return callCommandRaw("fetch_rows", { start, count });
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
  const send = RAW.has(row.name)
    ? callCommandRaw
    : (name: string, args: Record<string, unknown>) => callCommand(name as CommandName, args as never);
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
