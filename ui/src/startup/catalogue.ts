// The toolbar's buttons in order, with the reasons the settings show and the longer texts of the tour, and the four
// first steps with what has been tried of them.

export interface ToolbarButton {
  id: string;
  label: string;
  reason: string;
  always: boolean;
  tour: string;
}

export const TOOLBAR_BUTTONS: readonly ToolbarButton[] = [
  {
    id: "open",
    label: "Open",
    reason: "Open a file. Always shown.",
    always: true,
    tour: "Open a CSV, TSV, Excel or Parquet file of any size. Zarnu works on a private copy, so the file you opened is never changed.",
  },
  {
    id: "filter",
    label: "Filter",
    reason: "Show only the rows that match.",
    always: false,
    tour: "Show only the rows you need. Pick a column, a condition and a value, and add more filters to narrow it further. Remove a filter and every row comes back.",
  },
  {
    id: "ask",
    label: "Tumo",
    reason: "Offline AI assistant. Ask anything in plain English.",
    always: false,
    tour: "Ask a question in plain English, such as “average salary by department”. The answer is worked out from your file, on this computer.",
  },
  {
    id: "summarize",
    label: "Chart",
    reason: "Chart one column, or compare two.",
    always: false,
    tour: "Turn a column into a chart in one click. Zarnu suggests the chart that fits, and clicking a bar or slice shows only those rows in the sheet.",
  },
  {
    id: "pivot",
    label: "Pivot",
    reason: "Summarise one column against another in a pivot table.",
    always: false,
    tour: "Summarise one column against another, such as total sales by region and month, with totals down the side and along the bottom.",
  },
  {
    id: "join",
    label: "Join",
    reason: "Join, append or compare two open files.",
    always: false,
    tour: "Bring two open files together: match rows on a shared column, stack one under the other, or see exactly what changed between them.",
  },
  {
    id: "sql",
    label: "SQL",
    reason: "Query the file directly with SQL.",
    always: false,
    tour: "For people who know SQL: query the file directly. Queries only read your data and never change it.",
  },
  {
    id: "redact",
    label: "Redact",
    reason: "Find and mask personal data before you share a file.",
    always: false,
    tour: "Find names, emails, phone and card numbers, IDs and more by reading the values, then mask them under GDPR, HIPAA or your own rules before the file goes anywhere. You see every change first.",
  },
  {
    id: "timeline",
    label: "Timeline",
    reason: "Every change to this file, with a way back to any step.",
    always: false,
    tour: "Every change becomes a step here. Click any step to go back to it, and save the steps as a recipe to repeat them on the next file.",
  },
  {
    id: "notes",
    label: "Notes",
    reason: "Keep notes while you work.",
    always: false,
    tour: "Keep notes beside your file while you work, and save them as a text file when you are done.",
  },
  {
    id: "export",
    label: "Export CSV",
    reason: "Save the current view as a new file.",
    always: false,
    tour: "Save what you see as a new CSV in one click. The arrow beside it offers Excel, TSV, Parquet and JSON.",
  },
  {
    id: "search",
    label: "Search",
    reason: "Find any command. Always shown.",
    always: true,
    tour: "Type what you want to do and press Enter. Every command in Zarnu is here, with its shortcut.",
  },
];

const byId = new Map(TOOLBAR_BUTTONS.map((b) => [b.id, b]));

export function toolbarButton(id: string): ToolbarButton | undefined {
  return byId.get(id);
}

// Compliance sits beside Redact and goes with it; an id the catalogue does not know is shown.
export function shownButton(id: string, hidden: readonly string[]): boolean {
  const key = id === "compliance" ? "redact" : id;
  const entry = byId.get(key);
  return !entry || entry.always || !hidden.includes(key);
}

// The hidden list after the user flips one button; Open and Search cannot be hidden.
export function toggleHidden(hidden: readonly string[], id: string): string[] {
  if (byId.get(id)?.always) return [...hidden];
  return hidden.includes(id) ? hidden.filter((h) => h !== id) : [...hidden, id];
}

export interface FirstStep {
  id: "ask" | "redact" | "chart" | "export";
  title: string;
  tip: string;
}

export const FIRST_STEPS: readonly FirstStep[] = [
  { id: "ask", title: "Ask a question about it", tip: "Type what you want in plain English. It runs on this machine." },
  { id: "redact", title: "Hide personal data", tip: "Find names, emails and card numbers, and mask them in one go." },
  { id: "chart", title: "See what is in a column", tip: "Pick any column for a breakdown and a chart." },
  { id: "export", title: "Save the result", tip: "Write what you are looking at back out as CSV or Excel." },
];

export const FIRST_STEPS_DONE_KEY = "zarnu.firstSteps.done";
export const FIRST_STEPS_HIDDEN_KEY = "zarnu.firstSteps.hidden";

export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem?(key: string): void;
}

function store(): KeyStore | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// The steps tried so far, in table order; unreadable text and unknown ids count for nothing.
export function readTried(from: KeyStore | null = store()): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(from?.getItem(FIRST_STEPS_DONE_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return FIRST_STEPS.map((s) => s.id).filter((id) => parsed.includes(id));
}

export function writeTried(ids: readonly string[], to: KeyStore | null = store()): void {
  try {
    to?.setItem(FIRST_STEPS_DONE_KEY, JSON.stringify(ids));
  } catch {
    // A full or unreachable store only costs the user seeing the steps again.
  }
}

export function readStepsHidden(from: KeyStore | null = store()): boolean {
  try {
    return from?.getItem(FIRST_STEPS_HIDDEN_KEY) === "1";
  } catch {
    return false;
  }
}

export function hideSteps(to: KeyStore | null = store()): void {
  try {
    to?.setItem(FIRST_STEPS_HIDDEN_KEY, "1");
  } catch {
    // As above.
  }
}

export function firstStepsNote(tried: readonly string[]): string {
  return tried.length === 0 ? `${FIRST_STEPS.length} things worth trying` : `${tried.length} of ${FIRST_STEPS.length} tried`;
}
