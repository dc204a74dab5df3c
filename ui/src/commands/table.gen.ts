// Generated from the command table by cmake/command_table.py; do not edit. Regenerate: python3 cmake/command_table.py --ui ui/src/commands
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
  export_view: { dest: string; confirmed?: boolean };
  export_leaks: Record<string, never>;
  export_csv_chunked: { chunkSize: number; dest: string; confirmed?: boolean };
  export_split_by: { col: string; dir: string; ext?: string; confirmed?: boolean };
  export_sample: { dest: string; rows: number; confirmed?: boolean };
  export_sql: { sql: string; dest: string; includePersonal?: boolean };
  export_audit: { dest: string };
  export_privacy_report: { dest: string };
  save_in_place: Record<string, never>;
  scan_pii: Record<string, never>;
  apply_bates: { prefix: string; start: number; digits: number; suffix: string; colName: string };
  apply_wordlist_redact: { col?: string; words: string[]; replacement: string; wholeWord: boolean; caseSensitive: boolean };
  get_compliance_certificate: { exportedPath?: string };
  export_compliance_certificate: { destHtml?: string; destJson?: string; destPdf?: string; exportedPath?: string; attestName?: string; attestRole?: string };
  pivot: { rowCol: string; colCol: string; measure?: string | null; agg: string; unpick?: string[] };
  pivot_suggest: Record<string, never>;
  summarize: { col: string; measure?: string | null; agg: string };
  export_pivot: { dest: string; rowCol: string; colCol: string; measure?: string | null; agg: string; includePersonal?: boolean };
  column_quality: { cols: string[] };
  column_totals: { col: string };
  totals_row: { cols: string[]; agg: string };
  date_plan: { col: string; reading?: string | null; pattern: string };
  number_plan: { col: string; force?: boolean };
  bad_values: { col: string; force?: boolean };
  similar_values: { col: string };
  preview_dedupe: { cols: string[] };
  near_duplicates: { cols: string[]; closely: boolean };
  pick_chart: { col?: string | null; measure?: string | null; split: boolean };
  save_chart: { dest: string; svg: string; png?: string | null };
  preview_split: { col: string; sep: string };
  match_preview: { other: number; leftKey: string; rightKey: string; left?: number };
  match_apply: { other: number; leftKey: string; rightKey: string; left?: number; firstRows?: number };
  reshape_preview: { shape: unknown };
  reshape_apply: { shape: unknown; firstRows?: number };
  join_targets: Record<string, never>;
  join_check: { other: number; leftKey: string; rightKey: string; kind: string; left?: number };
  join_apply: { other: number; leftKey: string; rightKey: string; kind: string; left?: number; firstRows?: number };
  lookup_expr: { table: string; key: string; take: number };
  signed_amount_expr: { debit: string; credit: string };
  batch_stack: { folder: string; dest: string; withSource?: boolean; includePersonal?: boolean };
  batch_schema: { folder: string; recipe: unknown; outFolder?: string | null; ext?: string };
  batch_run: { folder: string; outFolder: string; recipe: unknown; rules: unknown[]; ext?: string; skipFlagged?: boolean; includePersonal?: boolean };
  ask: { question: string; priorChart?: unknown | null; priorQuestion?: string | null; atCol?: string | null };
  apply_plan: { plan: unknown[] };
  warm_assistant: Record<string, never>;
  clear_ask: Record<string, never>;
  hardware_info: Record<string, never>;
  run_sql: { sql: string };
  sql_from_text: { question: string };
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
