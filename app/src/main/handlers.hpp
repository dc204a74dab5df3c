#pragma once

// The handlers behind the command table: each decodes its command's arguments by key, in order, and runs the
// command's body; the body's value becomes the reply.

#include <concepts>
#include <expected>
#include <string>
#include <utility>

#include "json/writer.hpp"
#include "main/router.hpp"
#include "settings/settings.hpp"
#include "state/recipe.hpp"

namespace zarnu::main {

// A body's value as a reply: nothing as null, records by their own writers.
inline Value reply_value(const state::Recipe& recipe) {
  return Value::written(recipe.compact());
}
inline Value reply_value(const settings::Settings& settings) {
  return Value::written(settings::compact(settings));
}
template <class T>
Value reply_value(T&& value) {
  using Bare = std::remove_cvref_t<T>;
  if constexpr (std::is_constructible_v<nlohmann::ordered_json, T>) {
    return Value(std::forward<T>(value));
  } else {
    json::Writer w;
    write(w, static_cast<const Bare&>(value));
    return Value::written(w.take());
  }
}

template <class T>
Outcome reply(std::expected<T, std::string>&& result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>)
    return Value(nullptr);
  else
    return reply_value(std::as_const(*result));
}

// The 49 handlers of the tab, grid, step and session commands, the two file dialogs and the two of the settings, by name.
Outcome handle_open_file(const Request& r);
Outcome handle_open_sheet(const Request& r);
Outcome handle_workbook_sheets(const Request& r);
Outcome handle_open_sample(const Request& r);
Outcome handle_new_file(const Request& r);
Outcome handle_switch_tab(const Request& r);
Outcome handle_move_tab(const Request& r);
Outcome handle_close_tab(const Request& r);
Outcome handle_status(const Request& r);
Outcome handle_fetch_rows(const Request& r);
Outcome handle_column_values(const Request& r);
Outcome handle_find_cell(const Request& r);
Outcome handle_search_files(const Request& r);
Outcome handle_apply_op(const Request& r);
Outcome handle_preview_change(const Request& r);
Outcome handle_remove_filter(const Request& r);
Outcome handle_remove_sort(const Request& r);
Outcome handle_insert_row(const Request& r);
Outcome handle_delete_rows_at(const Request& r);
Outcome handle_paint_at(const Request& r);
Outcome handle_paste_at(const Request& r);
Outcome handle_fill_down(const Request& r);
Outcome handle_jump(const Request& r);
Outcome handle_delete_node(const Request& r);
Outcome handle_rename_node(const Request& r);
Outcome handle_rejects(const Request& r);
Outcome handle_repair_plan(const Request& r);
Outcome handle_recover_lines(const Request& r);
Outcome handle_recover_edited(const Request& r);
Outcome handle_get_recipe(const Request& r);
Outcome handle_tab_recipe(const Request& r);
Outcome handle_load_recipe(const Request& r);
Outcome handle_save_recipe(const Request& r);
Outcome handle_apply_recipe(const Request& r);
Outcome handle_apply_recipe_tabs(const Request& r);
Outcome handle_load_notes(const Request& r);
Outcome handle_save_notes(const Request& r);
Outcome handle_save_session(const Request& r);
Outcome handle_load_session(const Request& r);
Outcome handle_save_workspace(const Request& r);
Outcome handle_restore_workspace(const Request& r);
Outcome handle_peek_workspace(const Request& r);
Outcome handle_work_files_info(const Request& r);
Outcome handle_wipe_work_files(const Request& r);
Outcome handle_pick_open(const Request& r);
Outcome handle_pick_save(const Request& r);
Outcome handle_settings_get(const Request& r);
Outcome handle_settings_set(const Request& r);
Outcome handle_rest(const Request& r);
Outcome handle_wake(const Request& r);
Outcome handle_cancel(const Request& r);

Outcome handle_check_update(const Request& r);
Outcome handle_install_update(const Request& r);
Outcome handle_install_progress(const Request& r);

Outcome handle_ask(const Request& r);
Outcome handle_apply_plan(const Request& r);

// A command whose work has not been built: answered without reading its arguments.
Outcome handle_not_available(const Request& r);

}  // namespace zarnu::main
