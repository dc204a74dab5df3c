// The first block of a view read as soon as the status that first lists its headers arrives, before the window
// draws it: the grid's first drawing then has its rows, instead of asking for them only after everything else on
// the page was drawn (a page busy drawing answers its replies late).
import { fetchRows as readRows } from "../commands/call";
import type { Row } from "./blockCache";
import { BLOCK } from "./metrics";

// How long the status may wait for the rows; past it the grid asks for them itself.
export const FIRST_ROWS_WAIT_MS = 150;
// Rows kept longer than this were read for a drawing that never came.
export const FIRST_ROWS_KEEP_MS = 2000;

interface Kept {
  tab: string;
  view: number;
  rows: Row[];
  at: number;
}

let kept: Kept | null = null;

// The rows of a fetch_rows reply, or null for a reply of another shape.
export function rowsOf(reply: unknown): Row[] | null {
  if (typeof reply !== "object" || reply === null) return null;
  const rows = (reply as { rows?: unknown }).rows;
  if (!Array.isArray(rows)) return null;
  const out: Row[] = [];
  for (const r of rows) {
    if (typeof r !== "object" || r === null) return null;
    const { rid, cells } = r as { rid?: unknown; cells?: unknown };
    if (typeof rid !== "number" || !Array.isArray(cells)) return null;
    out.push({ rid, cells: cells.map((c) => (typeof c === "string" ? c : c == null ? "" : String(c))) });
  }
  return out;
}

// Starts reading block 0 of the active view now, before the status that names its tab and step is back: asked
// beside that status, the rows cost no round trip of their own.
export function askFirstRows(fetchRows: (start: number, count: number) => Promise<unknown> = readRows): Promise<Row[] | null> {
  return fetchRows(0, BLOCK).then(rowsOf, () => null);
}

// Keeps the rows of a read already asked for the tab's view (its step), waiting at most FIRST_ROWS_WAIT_MS; an
// empty page (a view still being built) keeps nothing.
export async function keepFirstRows(
  tab: string,
  view: number,
  asked: Promise<Row[] | null>,
  now: () => number = Date.now,
): Promise<void> {
  kept = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((done) => (timer = setTimeout(() => done(null), FIRST_ROWS_WAIT_MS)));
  const rows = await Promise.race([asked, late]);
  clearTimeout(timer);
  if (rows) keepRows(tab, view, rows, now);
}

// Keeps rows already read for the tab's view (a step's reply that brought them); an empty page keeps nothing.
export function keepRows(tab: string, view: number, rows: Row[], now: () => number = Date.now): void {
  kept = rows.length > 0 ? { tab, view, rows, at: now() } : null;
}

// Reads block 0 of the tab's view and keeps it.
export function readFirstRows(
  tab: string,
  view: number,
  fetchRows: (start: number, count: number) => Promise<unknown> = readRows,
  now: () => number = Date.now,
): Promise<void> {
  return keepFirstRows(tab, view, askFirstRows(fetchRows), now);
}

// The kept rows when they were read for this tab and view and not too long ago. Whatever is kept is given up by
// the first call: only the drawing the read was made for may use it.
export function takeFirstRows(tab: string, view: number, now: () => number = Date.now): Row[] | null {
  const k = kept;
  kept = null;
  if (!k || k.tab !== tab || k.view !== view || now() - k.at > FIRST_ROWS_KEEP_MS) return null;
  return k.rows;
}
