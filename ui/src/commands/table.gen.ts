// Generated from the command table by a first pass over table.json and the argument decoders; do not edit.
// Regenerate: the build's generator writes this file over from the command table.
export interface CommandArgs {
  status: Record<string, never>;
  fetch_rows: { start: number; count: number };
  apply_op: { op: unknown };
  jump: { id: number };
  cancel: { what: string };
  rest: Record<string, never>;
  wake: Record<string, never>;
  paste_at: { start: number; col: number; block: string[][] };
  paint_at: { start: number; count: number; cols: string[]; tone?: string };
  fill_down: { col: string; from: number; copy: boolean; start?: number | null };
  find_cell: { needle: string; col?: string; from: number; backward: boolean; caseSensitive: boolean };
  switch_tab: { index: number };
  move_tab: { from: number; to: number };
  close_tab: { index: number };
  workbook_sheets: { path: string };
  open_sheet: { path: string; sheet: string };
  open_file: { path: string };
  open_sample: Record<string, never>;
  new_file: { path?: string; headers?: string[] };
  rejects: { offset: number; limit: number };
  repair_plan: { lines: number[] };
  recover_lines: { lines: number[]; keepExtra: boolean };
  recover_edited: { line: number; values: string[] };
  work_files_info: Record<string, never>;
  wipe_work_files: Record<string, never>;
  peek_workspace: Record<string, never>;
  restore_workspace: Record<string, never>;
  save_workspace: { widths: [string, number][] };
  apply_recipe_tabs: { recipe: unknown; keep?: number[]; tabs: number[] };
  tab_recipe: { tab: number };
  get_recipe: { nodeId?: number; limit?: number };
  apply_recipe: { recipe: unknown; limit?: number; keep?: number[] };
  save_recipe: { dest: string; name?: string; limit?: number; nodeId?: number; keep?: number[] };
  load_recipe: { path: string };
  save_session: { dest: string; widths: [string, number][] };
  load_session: { path: string };
  rename_node: { id: number; name?: string };
  delete_node: { id: number };
  insert_row: { at?: number; below: boolean };
  delete_rows_at: { start: number; count: number };
  remove_filter: { idx: number };
  remove_sort: Record<string, never>;
  column_values: { col: string; limit?: number };
  search_files: { needle: string; fuzzy: boolean; caseSensitive: boolean };
  preview_change: { op: unknown };
  save_notes: { dest: string; text: string };
  load_notes: { path: string };
  settings_get: Record<string, never>;
  settings_set: { settings: unknown };
  pick_open: { options: unknown };
  pick_save: { options: unknown };
  app_version: Record<string, never>;
  first_launch: Record<string, never>;
  check_update: Record<string, never>;
  install_update: Record<string, never>;
  install_progress: Record<string, never>;
  store_managed: Record<string, never>;
  export_view: { dest: unknown; confirmed: unknown };
  export_leaks: Record<string, never>;
  export_csv_chunked: { chunkSize: unknown; dest: unknown; confirmed: unknown };
  export_split_by: { col: unknown; dir: unknown; ext: unknown; confirmed: unknown };
  export_sample: { dest: unknown; rows: unknown; confirmed: unknown };
  export_sql: { sql: unknown; dest: unknown; includePersonal?: boolean };
  export_audit: { dest: unknown };
  export_privacy_report: { dest: unknown };
  save_in_place: Record<string, never>;
  scan_pii: Record<string, never>;
  apply_bates: { prefix: unknown; start: unknown; digits: unknown; suffix: unknown; colName: unknown };
  apply_wordlist_redact: { col: unknown; words: unknown; replacement: unknown; wholeWord: unknown; caseSensitive: unknown };
  get_compliance_certificate: { exportedPath: unknown };
  export_compliance_certificate: { destHtml: unknown; destJson: unknown; destPdf: unknown; exportedPath: unknown; attestName: unknown; attestRole: unknown };
  pivot: { rowCol: unknown; colCol: unknown; measure: unknown; agg: unknown; unpick?: unknown[] };
  pivot_suggest: Record<string, never>;
  summarize: { col: unknown; measure: unknown; agg: unknown };
  export_pivot: { dest: unknown; rowCol: unknown; colCol: unknown; measure: unknown; agg: unknown; includePersonal?: boolean };
  column_quality: { cols: unknown };
  column_totals: { col: unknown };
  totals_row: { cols: unknown; agg: unknown };
  date_plan: { col: unknown; reading: unknown; pattern: unknown };
  number_plan: { col: unknown; force?: boolean };
  bad_values: { col: unknown; force?: boolean };
  similar_values: { col: unknown };
  preview_dedupe: { cols: unknown };
  near_duplicates: { cols: unknown; closely: unknown };
  pick_chart: { col: unknown; measure: unknown; split: unknown };
  save_chart: { dest: unknown; svg: unknown; png: unknown };
  preview_split: { col: unknown; sep: unknown };
  match_preview: { other: unknown; leftKey: unknown; rightKey: unknown; left: unknown };
  match_apply: { other: unknown; leftKey: unknown; rightKey: unknown; left: unknown };
  reshape_preview: { spec: unknown };
  reshape_apply: { spec: unknown };
  join_targets: Record<string, never>;
  join_check: { other: unknown; leftKey: unknown; rightKey: unknown; kind: unknown; left: unknown };
  join_apply: { other: unknown; leftKey: unknown; rightKey: unknown; kind: unknown; left: unknown };
  lookup_expr: { table: unknown; key: unknown; take: unknown };
  signed_amount_expr: { debit: unknown; credit: unknown };
  batch_stack: { folder: unknown; dest: unknown; withSource: unknown };
  batch_schema: { folder: unknown; recipe: unknown; outFolder: unknown; ext: unknown };
  batch_run: { folder: unknown; outFolder: unknown; recipe: unknown; rules: unknown; ext: unknown; skipFlagged: unknown; includePersonal?: boolean };
  ask: { question: string; priorChart?: unknown; priorQuestion?: string | null; atCol?: string | null };
  apply_plan: { plan: unknown[] };
  warm_assistant: Record<string, never>;
  clear_ask: Record<string, never>;
  hardware_info: Record<string, never>;
  run_sql: { sql: unknown };
  sql_from_text: { question: unknown };
}
export type CommandName = keyof CommandArgs;
export const COMMAND_NAMES: readonly CommandName[] = [
  "status",
  "fetch_rows",
  "apply_op",
  "jump",
  "cancel",
  "rest",
  "wake",
  "paste_at",
  "paint_at",
  "fill_down",
  "find_cell",
  "switch_tab",
  "move_tab",
  "close_tab",
  "workbook_sheets",
  "open_sheet",
  "open_file",
  "open_sample",
  "new_file",
  "rejects",
  "repair_plan",
  "recover_lines",
  "recover_edited",
  "work_files_info",
  "wipe_work_files",
  "peek_workspace",
  "restore_workspace",
  "save_workspace",
  "apply_recipe_tabs",
  "tab_recipe",
  "get_recipe",
  "apply_recipe",
  "save_recipe",
  "load_recipe",
  "save_session",
  "load_session",
  "rename_node",
  "delete_node",
  "insert_row",
  "delete_rows_at",
  "remove_filter",
  "remove_sort",
  "column_values",
  "search_files",
  "preview_change",
  "save_notes",
  "load_notes",
  "settings_get",
  "settings_set",
  "pick_open",
  "pick_save",
  "app_version",
  "first_launch",
  "check_update",
  "install_update",
  "install_progress",
  "store_managed",
  "export_view",
  "export_leaks",
  "export_csv_chunked",
  "export_split_by",
  "export_sample",
  "export_sql",
  "export_audit",
  "export_privacy_report",
  "save_in_place",
  "scan_pii",
  "apply_bates",
  "apply_wordlist_redact",
  "get_compliance_certificate",
  "export_compliance_certificate",
  "pivot",
  "pivot_suggest",
  "summarize",
  "export_pivot",
  "column_quality",
  "column_totals",
  "totals_row",
  "date_plan",
  "number_plan",
  "bad_values",
  "similar_values",
  "preview_dedupe",
  "near_duplicates",
  "pick_chart",
  "save_chart",
  "preview_split",
  "match_preview",
  "match_apply",
  "reshape_preview",
  "reshape_apply",
  "join_targets",
  "join_check",
  "join_apply",
  "lookup_expr",
  "signed_amount_expr",
  "batch_stack",
  "batch_schema",
  "batch_run",
  "ask",
  "apply_plan",
  "warm_assistant",
  "clear_ask",
  "hardware_info",
  "run_sql",
  "sql_from_text",
];
