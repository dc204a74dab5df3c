#include "main/table.hpp"

#include <array>
#include <mutex>

#include "commands/app.hpp"
#include "commands/bodies.hpp"
#include "main/handlers.hpp"

namespace zarnu::main {

namespace {

Outcome app_version(const Request& r) {
  return commands::app_version(build_of(r.context));
}
Outcome first_launch(const Request& r) {
  return commands::first_launch(r.context.state);
}
Outcome store_managed(const Request& r) {
  return commands::store_managed(build_of(r.context));
}
Outcome clear_ask(const Request& r) {
  commands::clear_ask(r.context.state);
  return nullptr;
}

// Name, way of running, handler, whether its work is built, whether it may never wait for a worker.
constexpr auto table = std::to_array<Command>({
    {"app_version", Mode::at_once, app_version, true},
    {"apply_bates", Mode::task, handle_not_available, false},
    {"apply_op", Mode::task, handle_apply_op, true},
    {"apply_plan", Mode::task, handle_apply_plan, false},
    {"apply_recipe", Mode::task, handle_apply_recipe, true},
    {"apply_recipe_tabs", Mode::task, handle_apply_recipe_tabs, true},
    {"apply_wordlist_redact", Mode::task, handle_not_available, false},
    {"ask", Mode::task, handle_ask, false},
    {"bad_values", Mode::task, handle_not_available, false},
    {"batch_run", Mode::task, handle_not_available, false},
    {"batch_schema", Mode::task, handle_not_available, false},
    {"batch_stack", Mode::task, handle_not_available, false},
    {"cancel", Mode::task, handle_cancel, true, true},
    {"check_update", Mode::task, handle_check_update, true},
    {"clear_ask", Mode::at_once, clear_ask, true},
    {"close_tab", Mode::task, handle_close_tab, true},
    {"column_quality", Mode::task, handle_not_available, false},
    {"column_totals", Mode::task, handle_not_available, false},
    {"column_values", Mode::task, handle_column_values, true},
    {"date_plan", Mode::task, handle_not_available, false},
    {"delete_node", Mode::task, handle_delete_node, true},
    {"delete_rows_at", Mode::task, handle_delete_rows_at, true},
    {"export_audit", Mode::task, handle_not_available, false},
    {"export_compliance_certificate", Mode::task, handle_not_available, false},
    {"export_csv_chunked", Mode::task, handle_not_available, false},
    {"export_leaks", Mode::task, handle_not_available, false},
    {"export_pivot", Mode::task, handle_not_available, false},
    {"export_privacy_report", Mode::task, handle_not_available, false},
    {"export_sample", Mode::task, handle_not_available, false},
    {"export_split_by", Mode::task, handle_not_available, false},
    {"export_sql", Mode::task, handle_not_available, false},
    {"export_view", Mode::task, handle_not_available, false},
    {"fetch_rows", Mode::task, handle_fetch_rows, true},
    {"fill_down", Mode::task, handle_fill_down, true},
    {"find_cell", Mode::task, handle_find_cell, true},
    {"first_launch", Mode::at_once, first_launch, true},
    {"get_compliance_certificate", Mode::task, handle_not_available, false},
    {"get_recipe", Mode::task, handle_get_recipe, true},
    {"hardware_info", Mode::task, handle_not_available, false},
    {"insert_row", Mode::task, handle_insert_row, true},
    {"install_progress", Mode::task, handle_install_progress, true},
    {"install_update", Mode::task, handle_install_update, true},
    {"join_apply", Mode::task, handle_not_available, false},
    {"join_check", Mode::task, handle_not_available, false},
    {"join_targets", Mode::task, handle_not_available, false},
    {"jump", Mode::task, handle_jump, true},
    {"load_notes", Mode::task, handle_load_notes, true},
    {"load_recipe", Mode::task, handle_load_recipe, true},
    {"load_session", Mode::task, handle_load_session, true},
    {"lookup_expr", Mode::task, handle_not_available, false},
    {"match_apply", Mode::task, handle_not_available, false},
    {"match_preview", Mode::task, handle_not_available, false},
    {"move_tab", Mode::task, handle_move_tab, true},
    {"near_duplicates", Mode::task, handle_not_available, false},
    {"new_file", Mode::task, handle_new_file, true},
    {"number_plan", Mode::task, handle_not_available, false},
    {"open_file", Mode::task, handle_open_file, true},
    {"open_sample", Mode::task, handle_open_sample, true},
    {"open_sheet", Mode::task, handle_open_sheet, true},
    {"paint_at", Mode::task, handle_paint_at, true},
    {"paste_at", Mode::task, handle_paste_at, true},
    {"peek_workspace", Mode::task, handle_peek_workspace, true},
    {"pick_chart", Mode::task, handle_not_available, false},
    {"pick_open", Mode::task, handle_pick_open},
    {"pick_save", Mode::task, handle_pick_save},
    {"pivot", Mode::task, handle_not_available, false},
    {"pivot_suggest", Mode::task, handle_not_available, false},
    {"preview_change", Mode::task, handle_preview_change, true},
    {"preview_dedupe", Mode::task, handle_not_available, false},
    {"preview_split", Mode::task, handle_not_available, false},
    {"recover_edited", Mode::task, handle_recover_edited, true},
    {"recover_lines", Mode::task, handle_recover_lines, true},
    {"rejects", Mode::task, handle_rejects, true},
    {"remove_filter", Mode::task, handle_remove_filter, true},
    {"remove_sort", Mode::task, handle_remove_sort, true},
    {"rename_node", Mode::task, handle_rename_node, true},
    {"repair_plan", Mode::task, handle_repair_plan, true},
    {"reshape_apply", Mode::task, handle_not_available, false},
    {"reshape_preview", Mode::task, handle_not_available, false},
    {"rest", Mode::task, handle_rest, true},
    {"restore_workspace", Mode::task, handle_restore_workspace, true},
    {"run_sql", Mode::task, handle_not_available, false},
    {"save_chart", Mode::task, handle_not_available, false},
    {"save_in_place", Mode::task, handle_not_available, false},
    {"save_notes", Mode::task, handle_save_notes, true},
    {"save_recipe", Mode::task, handle_save_recipe, true},
    {"save_session", Mode::task, handle_save_session, true},
    {"save_workspace", Mode::task, handle_save_workspace, true},
    {"scan_pii", Mode::task, handle_not_available, false},
    {"search_files", Mode::task, handle_search_files, true},
    {"settings_get", Mode::task, handle_settings_get, true},
    {"settings_set", Mode::task, handle_settings_set, true},
    {"signed_amount_expr", Mode::task, handle_not_available, false},
    {"similar_values", Mode::task, handle_not_available, false},
    {"sql_from_text", Mode::task, handle_not_available, false},
    {"status", Mode::task, handle_status, true},
    {"store_managed", Mode::at_once, store_managed, true},
    {"summarize", Mode::task, handle_not_available, false},
    {"switch_tab", Mode::task, handle_switch_tab, true},
    {"tab_recipe", Mode::task, handle_tab_recipe, true},
    {"totals_row", Mode::task, handle_not_available, false},
    {"wake", Mode::task, handle_wake, true},
    {"warm_assistant", Mode::task, handle_not_available, false},
    {"wipe_work_files", Mode::task, handle_wipe_work_files, true},
    {"work_files_info", Mode::task, handle_work_files_info, true},
    {"workbook_sheets", Mode::task, handle_workbook_sheets, true},
});

static_assert(table.size() == 106);
static_assert(std::ranges::is_sorted(table, {}, &Command::name), "the command table is looked up by name");
static_assert(std::ranges::adjacent_find(table, {}, &Command::name) == table.end(), "names are unique");

}  // namespace

std::span<const Command> command_table() {
  return table;
}

}  // namespace zarnu::main
