// Connects the menus, the palette, the shortcuts, help, find, the search window and the notes to the back
// end, with the least state the window needs until the application root takes this over: it polls status,
// keeps a cursor and which panels show, and applies operations with a refresh.
import { useCallback, useEffect, useMemo, useState } from "react";
import { callCommandRaw } from "../shell";
import { CommandPalette } from "./CommandPalette";
import { FileSearch } from "./FileSearch";
import { FindBar, type FindMode } from "./FindBar";
import { HelpWindow } from "./HelpWindow";
import { KeyGlyphs } from "./glyphs";
import { MenuBar } from "./MenuBar";
import { buildMenus } from "./menus";
import { NotesPanel } from "./NotesPanel";
import { clearNotes } from "./notes";
import { paletteCommands } from "./palette";
import { failureText, type FlowId, type MenuActions, type MenuState, type MenuStatus, type Op } from "./types";
import { useShortcuts } from "./useShortcuts";

export const NOT_YET = "That is not available in this version of Zarnu yet.";

export function MenuHost() {
  const [status, setStatus] = useState<MenuStatus | null>(null);
  const [cursor, setCursor] = useState<{ row: number; col: number } | null>(null);
  const [shown, setShown] = useState<MenuState["shown"]>({
    toolbar: true,
    fbar: false,
    quality: false,
    timeline: false,
    notes: false,
    ask: false,
    summary: false,
  });
  const [palette, setPalette] = useState(false);
  const [help, setHelp] = useState(false);
  const [find, setFind] = useState<{ mode: FindMode; seed: string; key: number } | null>(null);
  const [xsearch, setXsearch] = useState<boolean | null>(null);
  const [notice, setNotice] = useState<{ text: string; tone: "warn" | "bad" } | null>(null);

  const refresh = useCallback(async () => {
    try {
      const s = (await callCommandRaw("status")) as MenuStatus;
      setStatus(s);
      if (!s.file) setCursor(null);
    } catch {
      // the next poll tries again
    }
  }, []);
  useEffect(() => {
    void refresh();
    const id = setInterval(() => void refresh(), 700);
    return () => clearInterval(id);
  }, [refresh]);

  // The notes go with the last tab of a file (a window without files keeps one empty tab).
  const tabs = status?.tabs?.filter((t) => t.path).length ?? 0;
  const [hadTabs, setHadTabs] = useState(false);
  useEffect(() => {
    if (tabs > 0) setHadTabs(true);
    else if (hadTabs) {
      setHadTabs(false);
      clearNotes();
      setShown((s) => ({ ...s, notes: false }));
    }
  }, [tabs, hadTabs]);

  const fail = (e: unknown) => setNotice({ text: failureText(e), tone: "bad" });
  const toggle = (k: keyof MenuState["shown"]) => () => setShown((s) => ({ ...s, [k]: !s[k] }));
  const openFind = (mode: FindMode, seed = "") => setFind((f) => ({ mode, seed, key: (f?.key ?? 0) + 1 }));

  const state: MenuState = { status, cursor, selection: null, cellText: null, shown };
  const flows: Partial<Record<FlowId, () => void>> = {
    find: () => openFind("find"),
    replace: () => openFind("replace"),
    xsearch: () => setXsearch(true),
    palette: () => setPalette((p) => !p),
    help: () => setHelp(true),
    notes: toggle("notes"),
    toolbar: toggle("toolbar"),
    fbar: toggle("fbar"),
    quality: toggle("quality"),
    timeline: toggle("timeline"),
    clearf: () => {
      const n = status?.filters.length ?? 0;
      void (async () => {
        try {
          for (let i = n - 1; i >= 0; i--) await callCommandRaw("remove_filter", { idx: i });
        } catch (e) {
          fail(e);
        }
        await refresh();
      })();
    },
    top: () => setCursor({ row: 0, col: cursor?.col ?? 0 }),
    bottom: () => setCursor({ row: Math.max(0, (status?.view_rows ?? 1) - 1), col: cursor?.col ?? 0 }),
  };
  const actions: MenuActions = {
    applyOp: (op: Op) => {
      callCommandRaw("apply_op", { op }).then(() => refresh(), fail);
    },
    jump: (id: number) => {
      callCommandRaw("jump", { id }).then(() => refresh(), fail);
    },
    notAvailable: () => setNotice({ text: NOT_YET, tone: "warn" }),
    flows,
    findText: (t) => openFind("find", t),
    goToCell: (row, col) => setCursor({ row, col }),
  };
  useShortcuts(state, actions);

  const menus = buildMenus(state, actions, KeyGlyphs);
  const commands = useMemo(
    () => (palette ? paletteCommands(state, actions, KeyGlyphs) : []),
    [palette, status, cursor, shown],
  );
  const active = status?.tabs?.find((t) => t.active);
  const queryable = !!status?.query_mode;
  const colName = cursor && status ? (status.headers[cursor.col] ?? null) : null;

  return (
    <>
      <MenuBar
        menus={menus}
        centre={
          status?.file ? (
            <span className="mb-doc" title={active?.path ?? status.file}>
              <span className="mb-doc-icon" aria-hidden="true">
                ▤
              </span>
              {active?.name ?? status.file.split(/[\\/]/).pop()}
            </span>
          ) : undefined
        }
        right={
          <button
            type="button"
            className={`mb-toggle${shown.toolbar ? " active" : ""}`}
            title={`${shown.toolbar ? "Hide" : "Show"} toolbar (${KeyGlyphs.optCmd}T)`}
            aria-label="Toggle toolbar"
            onClick={toggle("toolbar")}
          >
            <span aria-hidden="true">▦</span> Toolbar <span aria-hidden="true">{shown.toolbar ? "▴" : "▾"}</span>
          </button>
        }
      />
      {notice && (
        <div className={`notice ${notice.tone} menu-notice`} role="alert" onClick={() => setNotice(null)}>
          {notice.text}
        </div>
      )}
      {find && (
        <FindBar
          key={find.key}
          columns={status?.headers ?? []}
          cursorRow={cursor?.row ?? -1}
          cursorCol={colName}
          seed={find.seed}
          mode={find.mode}
          setMode={(mode) => setFind((f) => (f ? { ...f, mode } : f))}
          moveTo={(row, col) => setCursor({ row, col })}
          applyOp={actions.applyOp}
          close={() => setFind(null)}
        />
      )}
      <span
        className="sr-only"
        data-cursor={cursor ? `${cursor.row},${cursor.col}` : ""}
        data-query={queryable ? "1" : ""}
      />
      {shown.notes && <NotesPanel close={toggle("notes")} />}
      {palette && (
        <CommandPalette
          commands={commands}
          columns={queryable ? status!.headers : null}
          cursor={cursor}
          {...(queryable ? { findText: actions.findText!, goToCell: actions.goToCell! } : {})}
          close={() => setPalette(false)}
        />
      )}
      {help && <HelpWindow close={() => setHelp(false)} />}
      {xsearch !== null && (
        <FileSearch
          open={xsearch}
          go={(tab, pos, col) => {
            // The tab shown now, from a fresh status: the last poll may predate a switch.
            void (async () => {
              try {
                const now = (await callCommandRaw("status")) as MenuStatus;
                if (now.tabs?.findIndex((t) => t.active) !== tab) await callCommandRaw("switch_tab", { index: tab });
                await refresh();
                setCursor({ row: pos, col });
              } catch (e) {
                fail(e);
              }
            })();
          }}
          close={() => setXsearch(false)}
        />
      )}
    </>
  );
}
