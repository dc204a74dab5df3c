// The last reply of the back end's `status`, as far as the interface reads it.
export interface StepNode {
  id: number;
  parent: number | null;
  label: string;
  kind: string;
  target?: string | null;
  name?: string | null;
}
export interface FilterInfo {
  col: string;
  kind: string;
  value: string;
  // The name the grid shows for the column now.
  shown?: string;
}
export interface TabStatus {
  id: number;
  name: string;
  path: string | null;
  stale: boolean;
  rows: number;
  active: boolean;
  steps: number;
  current: number;
}
export interface MarkInfo {
  col: string;
  kind: string;
  value: string;
  tone: string;
  row: boolean;
}
export interface Status {
  file: string;
  headers: string[];
  ingest: string;
  read_pct: number;
  read_eta: string;
  scan_pct: number;
  scan_error: string | null;
  rejected: number;
  rogue: Array<{ col: string; bad: number }>;
  cancellable: string[];
  total_rows: number;
  view_rows: number;
  query_mode: boolean;
  current: number;
  nodes: StepNode[];
  view_state: string;
  masked: Array<{ col: string; mode: string }>;
  marks: MarkInfo[];
  paints: Array<{ rid: number; col: string | null; tone: string }>;
  filters: FilterInfo[];
  sort: { col: string; desc: boolean; shown?: string } | null;
  export: string | null;
  tabs: TabStatus[];
  last_what: string;
  last_ms: number;
  doing_what: string;
  source_warning: string | null;
  // One entry per running operation that counts its progress; total 0 while unknown.
  progress?: Array<{ name: string; tab: number | null; done: number; total: number }>;
}

export function activeTab(s: Status | null): TabStatus | undefined {
  return s?.tabs.find((t) => t.active);
}

// The step view key: the active tab and the current step.
export function stepViewKey(s: Status | null): string {
  return s ? `${activeTab(s)?.id ?? 0}:${s.current}` : "";
}

// The memo's view key: the step view key while a loaded file shows, else empty.
export function memoKeyOf(s: Status | null): string {
  return s && s.file && s.ingest === "done" ? stepViewKey(s) : "";
}

// A display-ready "export" text: an empty one counts as none.
export function exportText(s: Status | null): string | null {
  return s?.export ? s.export : null;
}
