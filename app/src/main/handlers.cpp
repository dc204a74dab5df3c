#include "main/handlers.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "access/grants.hpp"
#include "access/options.hpp"
#include "access/pickers.hpp"
#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "main/args.hpp"
#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "state/op.hpp"
#include "updates/commands.hpp"

namespace zarnu::main {

namespace {

using Text = std::string;
using Texts = std::vector<std::string>;
using Width = commands::Width;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Decodes the arguments, then runs the body on them with the application state last.
template <class Body, class... Args>
Outcome run(const Request& r, Body body, Args... specs) {
  auto args = decode_all(r, specs...);
  if (!args) return std::unexpected(std::move(args.error()));
  return std::apply([&](auto&... a) { return reply(body(a..., r.context.state)); }, *args);
}

// The same for the few bodies that do not take the state.
template <class Body, class... Args>
Outcome run_without_state(const Request& r, Body body, Args... specs) {
  auto args = decode_all(r, specs...);
  if (!args) return std::unexpected(std::move(args.error()));
  return std::apply([&](auto&... a) { return reply(body(a...)); }, *args);
}

constexpr const char* no_dialogs = "File dialogs cannot be shown here.";

std::expected<settings::Settings, std::string> read_settings(const nlohmann::json& value) {
  return settings::from_argument(value);
}

}  // namespace

#define BODY(name) [](auto&&... a) { return commands::name(a...); }
// The body, once its first argument, a path, passes the read or write grant check.
#define READING(name)                                                          \
  [](const Text& path, auto&&... a) -> decltype(commands::name(path, a...)) {  \
    if (auto ok = access::read(path); !ok) return std::unexpected(ok.error()); \
    return commands::name(path, a...);                                         \
  }
#define WRITING(name)                                                           \
  [](const Text& path, auto&&... a) -> decltype(commands::name(path, a...)) {   \
    if (auto ok = access::write(path); !ok) return std::unexpected(ok.error()); \
    return commands::name(path, a...);                                          \
  }

// Files and tabs. Reading a path is checked against the user's grants before anything opens.
Outcome handle_open_file(const Request& r) {
  return run(
      r,
      [](const Text& path, commands::AppState& st) -> commands::Done {
        if (auto ok = access::read(path); !ok) return ok;
        if (auto opened = commands::start_open(path, st); !opened) return std::unexpected(opened.error());
        return {};
      },
      Required<Text>{"path"});
}
Outcome handle_open_sheet(const Request& r) {
  return run(
      r,
      [](const Text& path, const Text& sheet, commands::AppState& st) -> commands::Result<u64> {
        if (auto ok = access::read(path); !ok) return std::unexpected(ok.error());
        return commands::open_sheet(path, sheet, st);
      },
      Required<Text>{"path"}, Required<Text>{"sheet"});
}
Outcome handle_workbook_sheets(const Request& r) {
  return run_without_state(
      r,
      [](const Text& path) -> commands::Result<Texts> {
        if (auto ok = access::read(path); !ok) return std::unexpected(ok.error());
        return commands::workbook_sheets(path);
      },
      Required<Text>{"path"});
}
Outcome handle_open_sample(const Request& r) {
  return run(r, BODY(open_sample));
}
// A chosen path must be granted for writing; once written there it is granted for reading, so that it opens again
// in a later run.
Outcome handle_new_file(const Request& r) {
  return run(
      r,
      [](const std::optional<Text>& path, const std::optional<Texts>& headers,
         commands::AppState& st) -> commands::Result<Text> {
        if (auto chosen = commands::new_file_inner::chosen_path(st.tabs.env, path))
          if (auto ok = access::write(*chosen); !ok) return std::unexpected(ok.error());
        return commands::new_file(path, headers, st, commands::start_open,
                                  [](const std::filesystem::path& written) { (void)access::grant_read(written); });
      },
      Optional<Text>{"path"}, Optional<Texts>{"headers"});
}
Outcome handle_switch_tab(const Request& r) {
  return run(r, BODY(switch_tab), Required<Size>{"index"});
}
Outcome handle_move_tab(const Request& r) {
  return run(r, BODY(move_tab), Required<Size>{"from"}, Required<Size>{"to"});
}
Outcome handle_close_tab(const Request& r) {
  return run(r, BODY(close_tab), Required<Size>{"index"});
}

// Grid and view.
Outcome handle_status(const Request& r) {
  return run(r, BODY(status));
}
Outcome handle_fetch_rows(const Request& r) {
  return run(r, BODY(fetch_rows), Required<u64>{"start"}, Required<Size>{"count"});
}
Outcome handle_column_values(const Request& r) {
  return run(r, BODY(column_values), Required<Text>{"col"}, Optional<Size>{"limit"});
}
Outcome handle_find_cell(const Request& r) {
  return run(r, BODY(find_cell), Required<Text>{"needle"}, Optional<Text>{"col"}, Required<i64>{"from"},
             Required<bool>{"backward"}, Required<bool>{"caseSensitive"});
}
Outcome handle_search_files(const Request& r) {
  return run(r, BODY(search_files), Required<Text>{"needle"}, Required<bool>{"fuzzy"}, Required<bool>{"caseSensitive"});
}

// Operations and steps.
Outcome handle_apply_op(const Request& r) {
  return run(r, BODY(apply_op), Required<state::Op>{"op"});
}
Outcome handle_preview_change(const Request& r) {
  return run(r, BODY(preview_change), Required<state::Op>{"op"});
}
Outcome handle_remove_filter(const Request& r) {
  return run(r, BODY(remove_filter), Required<Size>{"idx"});
}
Outcome handle_remove_sort(const Request& r) {
  return run(r, BODY(remove_sort));
}
Outcome handle_insert_row(const Request& r) {
  return run(r, BODY(insert_row), Optional<u64>{"at"}, Required<bool>{"below"});
}
Outcome handle_delete_rows_at(const Request& r) {
  return run(r, BODY(delete_rows_at), Required<u64>{"start"}, Required<u64>{"count"});
}
Outcome handle_paint_at(const Request& r) {
  return run(r, BODY(paint_at), Required<u64>{"start"}, Required<u64>{"count"}, Required<Texts>{"cols"},
             Optional<Text>{"tone"});
}
Outcome handle_paste_at(const Request& r) {
  return run(r, BODY(paste_at), Required<u64>{"start"}, Required<Size>{"col"}, Required<std::vector<Texts>>{"block"});
}
Outcome handle_fill_down(const Request& r) {
  return run(r, BODY(fill_down), Required<Text>{"col"}, Required<u64>{"from"}, Required<bool>{"copy"},
             Optional<i64>{"start"});
}
Outcome handle_jump(const Request& r) {
  return run(r, BODY(jump), Required<u32>{"id"});
}
Outcome handle_delete_node(const Request& r) {
  return run(r, BODY(delete_node), Required<u32>{"id"});
}
Outcome handle_rename_node(const Request& r) {
  return run(r, BODY(rename_node), Required<u32>{"id"}, Optional<Text>{"name"});
}

// Rejected lines.
Outcome handle_rejects(const Request& r) {
  return run(r, BODY(rejects), Required<u64>{"offset"}, Required<Size>{"limit"});
}
Outcome handle_repair_plan(const Request& r) {
  return run(r, BODY(repair_plan), Required<std::vector<u64>>{"lines"});
}
Outcome handle_recover_lines(const Request& r) {
  return run(r, BODY(recover_lines), Required<std::vector<u64>>{"lines"}, Required<bool>{"keepExtra"});
}
Outcome handle_recover_edited(const Request& r) {
  return run(r, BODY(recover_edited), Required<u64>{"line"}, Required<Texts>{"values"});
}

// Recipes and notes.
Outcome handle_get_recipe(const Request& r) {
  return run(r, BODY(get_recipe), Optional<u32>{"nodeId"}, Optional<Size>{"limit"});
}
Outcome handle_tab_recipe(const Request& r) {
  return run(r, BODY(tab_recipe), Required<u64>{"tab"});
}
Outcome handle_load_recipe(const Request& r) {
  return run_without_state(r, READING(load_recipe), Required<Text>{"path"});
}
Outcome handle_save_recipe(const Request& r) {
  return run(r, WRITING(save_recipe), Required<Text>{"dest"}, Optional<Text>{"name"}, Optional<Size>{"limit"},
             Optional<u32>{"nodeId"}, Optional<std::vector<Size>>{"keep"});
}
Outcome handle_apply_recipe(const Request& r) {
  return run(r, BODY(apply_recipe), Required<state::Recipe>{"recipe"}, Optional<Size>{"limit"},
             Optional<std::vector<Size>>{"keep"});
}
Outcome handle_apply_recipe_tabs(const Request& r) {
  return run(r, BODY(apply_recipe_tabs), Required<state::Recipe>{"recipe"}, Optional<std::vector<Size>>{"keep"},
             Required<std::vector<u64>>{"tabs"});
}
Outcome handle_load_notes(const Request& r) {
  return run_without_state(r, READING(load_notes), Required<Text>{"path"});
}
Outcome handle_save_notes(const Request& r) {
  return run(r, WRITING(save_notes), Required<Text>{"dest"}, Required<Text>{"text"});
}

// Sessions, the workspace and working files.
// The read grant of each saved source, checked as a reopened tab's file is opened.
commands::Done may_read(const std::string& path) {
  return access::read(path);
}
Outcome handle_save_session(const Request& r) {
  return run(r, WRITING(save_session), Required<Text>{"dest"}, Required<std::vector<Width>>{"widths"});
}
Outcome handle_load_session(const Request& r) {
  return run(
      r,
      [](const Text& path, commands::AppState& st) -> commands::Result<replies::RestoreOut> {
        if (auto ok = access::read(path); !ok) return std::unexpected(ok.error());
        return commands::load_session(path, st, may_read);
      },
      Required<Text>{"path"});
}
Outcome handle_save_workspace(const Request& r) {
  return run(r, BODY(save_workspace), Required<std::vector<Width>>{"widths"});
}
Outcome handle_restore_workspace(const Request& r) {
  return run(r, [](commands::AppState& st) { return commands::restore_workspace(st, may_read); });
}
Outcome handle_peek_workspace(const Request& r) {
  return run(r, BODY(peek_workspace));
}
Outcome handle_work_files_info(const Request& r) {
  return run(r, BODY(work_files_info));
}
Outcome handle_wipe_work_files(const Request& r) {
  return run(r, BODY(wipe_work_files));
}

// File dialogs: what the user picks is granted before the answer. Without a dialog facility nothing can be
// picked; the window and the runner both register one.
Outcome handle_pick_open(const Request& r) {
  return run_without_state(
      r,
      [&](const access::Options& options) -> std::expected<nlohmann::ordered_json, std::string> {
        if (r.context.dialogs == nullptr) return std::unexpected(no_dialogs);
        return access::pick_open(options, *r.context.dialogs);
      },
      Required<access::Options>{"options"});
}
Outcome handle_pick_save(const Request& r) {
  return run_without_state(
      r,
      [&](const access::Options& options) -> std::expected<nlohmann::ordered_json, std::string> {
        if (r.context.dialogs == nullptr) return std::unexpected(no_dialogs);
        return access::pick_save(options, *r.context.dialogs);
      },
      Required<access::Options>{"options"});
}

// Settings: never an error to read; stored sealed and answered as stored.
Outcome handle_settings_get(const Request& r) {
  return run_without_state(r, [] { return std::expected<settings::Settings, std::string>(settings::current()); });
}
Outcome handle_settings_set(const Request& r) {
  return run_without_state(
      r, [](const settings::Settings& s) { return settings::save(s); },
      Via<settings::Settings>{"settings", read_settings});
}

// Memory and cancellation.
Outcome handle_rest(const Request& r) {
  return run(r, BODY(rest));
}
Outcome handle_wake(const Request& r) {
  return run(r, BODY(wake));
}
Outcome handle_cancel(const Request& r) {
  return run(r, BODY(cancel), Required<Text>{"what"});
}

// The ask box.
Outcome handle_ask(const Request& r) {
  return run(r, BODY(ask), Required<Text>{"question"}, Optional<nl::ChartReq>{"priorChart"},
             Optional<Text>{"priorQuestion"}, Optional<Text>{"atCol"});
}
Outcome handle_apply_plan(const Request& r) {
  return run(r, BODY(apply_plan), Required<std::vector<nl::Intent>>{"plan"});
}

// Updates: the build's update service, and the restart this run was given (or none).
Outcome handle_check_update(const Request& r) {
  return run_without_state(r, [&] { return commands::check_update(build_of(r.context)); });
}
Outcome handle_install_update(const Request& r) {
  return run_without_state(r, [&] {
    struct NoRestart final : updates::Restart {
      std::string restart(const std::filesystem::path&) override { return "this run cannot restart itself"; }
    } none;
    return commands::install_update(build_of(r.context), r.context.restart ? *r.context.restart : none);
  });
}
Outcome handle_install_progress(const Request& r) {
  return run_without_state(
      r, [] { return std::expected<commands::UpdateProgress, std::string>(commands::install_progress()); });
}

#undef BODY

Outcome handle_not_available(const Request& r) {
  return std::unexpected(commands::not_available(r.name));
}

}  // namespace zarnu::main
