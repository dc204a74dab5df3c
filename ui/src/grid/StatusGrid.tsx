// Shows the current tab's grid from a `status` reply, with the least the grid needs from a root: the data
// version and view generation counters, the layout preferences of the file and callbacks that record steps.
// The application root takes this over; nothing else depends on it.
import { useCallback, useMemo, useRef, useState } from "react";
import { callCommandRaw } from "../shell";
import type { Mark, Paint } from "./colours";
import { Grid } from "./Grid";

export interface StatusLike {
  file?: string;
  headers?: string[];
  view_rows?: number;
  current?: number;
  view_state?: string;
  query_mode?: boolean;
  marks?: Mark[];
  paints?: Paint[];
  sort?: { col: string; desc: boolean; shown?: string } | null;
  tabs?: Array<{ id: number; path: string | null; name: string; active: boolean }>;
}

interface Layout {
  widths?: Record<string, number>;
  frozen?: number;
}

function readLayout(key: string): Layout {
  try {
    const all = JSON.parse(localStorage.getItem("zarnu.layout") ?? "{}") as Record<string, Layout>;
    return all[key] ?? {};
  } catch {
    return {};
  }
}

const EMPTY: never[] = [];

// The same value as long as its JSON is the same, so that a poll with nothing new redraws nothing.
function useStable<T>(value: T): T {
  const last = useRef<{ json: string; value: T } | null>(null);
  const json = JSON.stringify(value);
  if (last.current === null || last.current.json !== json) last.current = { json, value };
  return last.current.value;
}

export function StatusGrid({ status, onStatus }: { status: StatusLike; onStatus?: (text: string) => void }) {
  const tab = status.tabs?.find((t) => t.active);
  const tabKey = String(tab?.id ?? 0);
  const headers = useStable(status.headers ?? EMPTY);
  const marks = useStable(status.marks ?? EMPTY);
  const paints = useStable(status.paints ?? EMPTY);
  const fileKey = tab?.path ?? status.file ?? "";
  const building = status.view_state === "building";

  // The rows change when the header count, the current step, the view state or the tab change.
  const counters = useRef({ key: "", version: 0, tab: "", generation: 0 });
  const c = counters.current;
  const key = `${tabKey}|${headers.length}|${status.current}|${status.view_state}`;
  if (key !== c.key) {
    c.key = key;
    c.version++;
  }
  if (tabKey !== c.tab) {
    c.tab = tabKey;
    c.generation++;
  }

  const [widths, setWidths] = useState<Record<string, Record<string, number>>>({});
  const layout = useMemo(() => readLayout(fileKey), [fileKey]);
  const fileWidths = useMemo(() => ({ ...layout.widths, ...widths[fileKey] }), [layout, widths, fileKey]);

  const apply = useCallback((op: Record<string, unknown>) => {
    callCommandRaw("apply_op", { op }).catch(() => {});
  }, []);
  const sortCol = status.sort ? (status.sort.shown ?? status.sort.col) : null;
  const sortDesc = status.sort?.desc ?? false;
  const sort = useMemo(() => (sortCol === null ? null : { col: sortCol, desc: sortDesc }), [sortCol, sortDesc]);
  const onSort = useCallback(
    (col: string) => apply({ type: "sort", col, desc: sortCol === col ? !sortDesc : false }),
    [apply, sortCol, sortDesc],
  );
  const onEdit = useCallback(
    (rid: number, col: string, value: string) => apply({ type: "edit", rid, col, value }),
    [apply],
  );
  const onFill = useCallback(
    (col: string, cells: Array<[number, string]>) => apply({ type: "fill", col, cells }),
    [apply],
  );
  const onRename = useCallback((col: string, to: string) => apply({ type: "rename_column", col, to }), [apply]);
  const onMoveColumn = useCallback((col: string, to: number) => apply({ type: "move_column", col, to }), [apply]);
  const onResize = useCallback(
    (col: string, w: number) => setWidths((all) => ({ ...all, [fileKey]: { ...all[fileKey], [col]: w } })),
    [fileKey],
  );

  return (
    <Grid
      headers={headers}
      rowCount={status.view_rows ?? 0}
      dataVersion={c.version}
      tabKey={tabKey}
      viewId={status.current ?? 0}
      viewGeneration={c.generation}
      marks={marks}
      paints={paints}
      sort={sort}
      widths={fileWidths}
      frozen={layout.frozen ?? 0}
      readOnly={building}
      rested={false}
      canReorderRows={!!status.query_mode && !sort && !building}
      onSort={onSort}
      onEdit={onEdit}
      onFill={onFill}
      onResize={onResize}
      onRename={onRename}
      onMoveColumn={onMoveColumn}
      onStatus={onStatus}
    />
  );
}
