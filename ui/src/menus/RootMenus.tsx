// The menu bar and what opens from it (palette, help, find bar, search window), hosted by the root: the menus
// read the root's status, cursor and panels, and record through the root's operation queue.
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { NOT_YET, callCommand } from "../commands/call";
import { useRoot } from "../services";
import type { Status } from "../commands/status";
import type { FindMode } from "./FindBar";
import { KeyGlyphs } from "./glyphs";
import { MenuBar } from "./MenuBar";
import { buildMenus } from "./menus";
import { paletteCommands } from "./palette";
import type { Call, FlowId, MenuActions, MenuState, Op } from "./types";
import { useShortcuts } from "./useShortcuts";
import { later } from "../later";

// What the first frame does not show loads once it is painted.
const CommandPalette = later(() => import("./CommandPalette").then((m) => m.CommandPalette));
const FileSearch = later(() => import("./FileSearch").then((m) => m.FileSearch));
const FindBar = later(() => import("./FindBar").then((m) => m.FindBar));
const HelpWindow = later(() => import("./HelpWindow").then((m) => m.HelpWindow));

// A command the back end has no body for yet says so before it is sent.
export const guardedCall: Call = callCommand;

export interface RootMenusProps {
  status: Status | null;
  cursor: { row: number; col: number } | null;
  rows: { first: number; last: number } | null;
  cellText: string | null;
  shown: MenuState["shown"];
  // The flows the root carries out itself (panels, bars, pickers); the rest are the menus' own or not built.
  flows: Partial<Record<FlowId, () => void>>;
  centre?: ReactNode;
  right?: ReactNode;
  // Filled with what opens the palette, help, the find bar and the search across files, for the root's own buttons
  // (the tour, the welcome card) and the assistant.
  openers?: { current: MenuOpeners | null };
}

export interface MenuOpeners {
  palette(): void;
  // At the help topic named, or at the start.
  help(topic?: string): void;
  // Each starts on the given text.
  find(seed: string): void;
  xsearch(seed: string): void;
}

export function RootMenus({ status, cursor, rows, cellText, shown, flows, centre, right, openers }: RootMenusProps) {
  const root = useRoot();
  const { recordOp, refresh, showError, showAdvice, focusCell } = root;
  const [palette, setPalette] = useState(false);
  // The topic the help window is open at, or false.
  const [help, setHelp] = useState<string | false>(false);
  const [find, setFind] = useState<{ mode: FindMode; seed: string; key: number } | null>(null);
  // The search window is made on first use and then kept while hidden, so its results survive closing; a seed
  // replaces its text only when one is given.
  const [xsearch, setXsearch] = useState<{ open: boolean; seed: string } | null>(null);
  const openXsearch = useCallback((seed = "") => setXsearch({ open: true, seed }), []);
  const openFind = useCallback(
    (mode: FindMode, seed = "") => setFind((f) => ({ mode, seed, key: (f?.key ?? 0) + 1 })),
    [],
  );
  if (openers) {
    openers.current = {
      palette: () => setPalette(true),
      help: (topic = "start") => setHelp(topic),
      find: (seed) => openFind("find", seed),
      xsearch: openXsearch,
    };
  }
  const jump = useCallback(
    (id: number) => {
      guardedCall("jump", { id }).then(
        () => refresh(),
        (e: unknown) => showError(e),
      );
    },
    [refresh, showError],
  );

  const rowStep = (step: Promise<unknown>) => {
    step.then(
      () => refresh(true),
      (e: unknown) => showError(e),
    );
  };

  const state: MenuState = { status, cursor, selection: rows, cellText, shown };
  const own: Partial<Record<FlowId, () => void>> = {
    find: () => openFind("find"),
    replace: () => openFind("replace"),
    xsearch: () => openXsearch(),
    palette: () => setPalette((p) => !p),
    help: () => setHelp("start"),
    // Filters go from the last, so each index still names the filter it named when the list was read.
    clearf: () => {
      const n = status?.filters.length ?? 0;
      void (async () => {
        try {
          for (let i = n - 1; i >= 0; i--) await guardedCall("remove_filter", { idx: i });
        } catch (e) {
          showError(e);
        }
        await refresh();
      })();
    },
    // Row edits are steps of their own; the view keeps its place.
    ...(cursor
      ? {
          insertabove: () => rowStep(guardedCall("insert_row", { at: cursor.row, below: false })),
          insertbelow: () => rowStep(guardedCall("insert_row", { at: cursor.row, below: true })),
        }
      : {}),
    addrowend: () => rowStep(guardedCall("insert_row", { below: true })),
    ...(rows
      ? { delrows: () => rowStep(guardedCall("delete_rows_at", { start: rows.first, count: rows.last - rows.first + 1 })) }
      : {}),
    top: () => focusCell(0, cursor?.col ?? 0),
    bottom: () => focusCell(Math.max(0, (status?.view_rows ?? 1) - 1), cursor?.col ?? 0),
  };
  const actions: MenuActions = {
    applyOp: (op: Op) => void recordOp(op as Parameters<typeof recordOp>[0]),
    jump,
    notAvailable: () => showAdvice(NOT_YET),
    flows: { ...own, ...flows },
    findText: (t) => openFind("find", t),
    goToCell: (row, col) => focusCell(row, col),
  };
  useShortcuts(state, actions);

  const menus = buildMenus(state, actions, KeyGlyphs);
  const commands = useMemo(
    () => (palette ? paletteCommands(state, actions, KeyGlyphs) : []),
    // The list is made when the palette opens and again when what it reads changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [palette, status, cursor, rows, cellText, shown],
  );
  const queryable = !!status?.query_mode;
  const colName = cursor && status ? (status.headers[cursor.col] ?? null) : null;

  return (
    <>
      <MenuBar menus={menus} centre={centre} right={right} />
      {find && (
        <FindBar
          key={find.key}
          columns={status?.headers ?? []}
          cursorRow={cursor?.row ?? -1}
          cursorCol={colName}
          seed={find.seed}
          mode={find.mode}
          setMode={(mode) => setFind((f) => (f ? { ...f, mode } : f))}
          moveTo={focusCell}
          applyOp={actions.applyOp}
          close={() => setFind(null)}
          call={guardedCall}
        />
      )}
      <span className="sr-only" data-query={queryable ? "1" : ""} />
      {palette && (
        <CommandPalette
          commands={commands}
          columns={queryable ? status!.headers : null}
          cursor={cursor}
          {...(queryable ? { findText: actions.findText!, goToCell: actions.goToCell! } : {})}
          close={() => setPalette(false)}
        />
      )}
      {help && <HelpWindow topic={help} close={() => setHelp(false)} />}
      {xsearch !== null && (
        <FileSearch
          open={xsearch.open}
          seed={xsearch.seed}
          call={guardedCall}
          go={(tab, pos, col) => {
            // The tab shown now, from a fresh status: the last poll may predate a switch.
            void (async () => {
              try {
                const now = (await guardedCall("status")) as Status;
                if (now.tabs.findIndex((t) => t.active) !== tab) await guardedCall("switch_tab", { index: tab });
                await refresh();
                focusCell(pos, col);
              } catch (e) {
                showError(e);
              }
            })();
          }}
          close={() => setXsearch((x) => (x ? { ...x, open: false } : x))}
        />
      )}
    </>
  );
}
