#include "main/handlers.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "access/grants.hpp"
#include "access/options.hpp"
#include "access/paths.hpp"
#include "access/pickers.hpp"
#include "batch/rules.hpp"
#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "main/args.hpp"
#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "pivot/pivot_files.hpp"
#include "reshape/reshape.hpp"
#include "state/op.hpp"
#include "text/propagate.hpp"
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

// A step that leaves a new view answers with that view too when the request names a row count under `key` (its
// last argument): what status and fetch_rows from the top would answer next, read on the same worker right after
// the step, so that the page draws the view from this one reply. Not read, the step's reply stands alone and the
// page asks for them itself.
template <class Body, class... Args>
Outcome run_with_first_rows(const Request& r, std::string_view key, Body body, Args... specs) {
  auto args = decode_all(r, specs..., Optional<Size>{key});
  if (!args) return std::unexpected(std::move(args.error()));
  const std::optional<std::size_t> n = std::get<sizeof...(Args)>(*args);
  Outcome done = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return reply(body(std::get<I>(*args)..., r.context.state));
  }(std::index_sequence_for<Args...>{});
  if (!done || !n) return done;
  try {
    std::string text = "{\"value\":" + done->text();
    auto status = reply(commands::status(r.context.state));
    auto rows = reply(commands::fetch_rows(0, *n, r.context.state));
    if (status && rows) text += ",\"status\":" + status->text() + ",\"rows\":" + rows->text();
    return Value::written(text + "}");
  } catch (const std::exception&) {
    return done;  // its own text fails again where the router writes it, with its reason
  }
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
    ZARNU_PROPAGATE(access::read(path)); \
    return commands::name(path, a...);                                         \
  }
#define WRITING(name)                                                           \
  [](const Text& path, auto&&... a) -> decltype(commands::name(path, a...)) {   \
    ZARNU_PROPAGATE(access::write(path)); \
    return commands::name(path, a...);                                          \
  }

// Opening files. Reading a path is checked against the user's grants before anything opens.
Outcome handle_open_file(const Request& r) {
  return run(
      r,
      [](const Text& path, commands::AppState& st) -> commands::Done {
        if (auto ok = access::read(path); !ok) return ok;
        ZARNU_PROPAGATE(commands::start_open(path, st));
        return {};
      },
      Required<Text>{"path"});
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

// Exports whose destination is not their first argument, or that refuse an empty sample before they look at it.
Outcome handle_export_sample(const Request& r) {
  return run(
      r,
      [](const Text& dest, u64 rows, const std::optional<bool>& confirmed,
         commands::AppState& st) -> commands::Result<u64> {
        if (rows == 0) return std::unexpected(Failure(refused("Ask for at least one row.")));
        ZARNU_PROPAGATE(access::write(dest));
        return commands::export_sample(dest, rows, confirmed, st);
      },
      Required<Text>{"dest"}, Required<u64>{"rows"}, Optional<bool>{"confirmed"});
}
Outcome handle_export_sql(const Request& r) {
  return run(
      r,
      [](const Text& sql, const Text& dest, const std::optional<bool>& personal,
         commands::AppState& st) -> commands::Done {
        ZARNU_PROPAGATE(access::write(dest));
        return commands::export_sql(sql, dest, personal.value_or(false), st);
      },
      Required<Text>{"sql"}, Required<Text>{"dest"}, Optional<bool>{"includePersonal"});
}

// The record of work and the privacy report carry this build's version. The record's destination passes the
// write grant first; the report scans first, so it is handed the check.
Outcome handle_export_audit(const Request& r) {
  const std::string version = build_of(r.context).version;
  return run(
      r, [&](const Text& dest, commands::AppState& st) { return WRITING(export_audit)(dest, version, st); },
      Required<Text>{"dest"});
}
Outcome handle_export_privacy_report(const Request& r) {
  const std::string version = build_of(r.context).version;
  return run(
      r,
      [&](const Text& dest, commands::AppState& st) {
        return commands::export_privacy_report(
            dest, version, [](const std::string& path) { return access::write(path); }, st);
      },
      Required<Text>{"dest"});
}

// "Choose where to save the certificate." comes before any grant, so the body is handed the check.
Outcome handle_export_compliance_certificate(const Request& r) {
  return run(
      r,
      [](const std::optional<Text>& html, const std::optional<Text>& json, const std::optional<Text>& pdf,
         const std::optional<Text>& exported, const std::optional<Text>& name, const std::optional<Text>& role,
         commands::AppState& st) {
        return commands::export_compliance_certificate(html, json, pdf, exported, name, role, st,
                                                       [](const std::string& path) { return access::write(path); });
      },
      Optional<Text>{"destHtml"}, Optional<Text>{"destJson"}, Optional<Text>{"destPdf"}, Optional<Text>{"exportedPath"},
      Optional<Text>{"attestName"}, Optional<Text>{"attestRole"});
}

// A pivot file's form is checked first: an extension naming a format no pivot writer produces is refused before
// the destination's grant is looked at.
Outcome handle_export_pivot(const Request& r) {
  return run(
      r,
      [](const Text& dest, const Text& row_col, const Text& col_col, const std::optional<Text>& measure,
         const Text& agg, const std::optional<bool>& personal, commands::AppState& st) -> commands::Done {
        if (!pivot::form_of(dest)) return std::unexpected(Failure(refused(std::string(pivot::FORMS_OFFERED))));
        ZARNU_PROPAGATE(access::write(dest));
        return commands::export_pivot(dest, row_col, col_col, measure, agg, personal.value_or(false), st);
      },
      Required<Text>{"dest"}, Required<Text>{"rowCol"}, Required<Text>{"colCol"}, Optional<Text>{"measure"},
      Required<Text>{"agg"}, Optional<bool>{"includePersonal"});
}

// The split export's folder must have been picked for writing; the chunked export's destination is granted like
// any other. Saving over the source asks through the message box, which grants the source for writing.
Outcome handle_export_split_by(const Request& r) {
  return run(
      r,
      [](const Text& col, const Text& dir, const std::optional<Text>& ext, const std::optional<bool>& confirmed,
         commands::AppState& st) {
        return commands::export_split_by(col, dir, ext, confirmed, st, [](const std::string& folder) -> commands::Done {
          ZARNU_PROPAGATE(access::directory(folder, true));
          return {};
        });
      },
      Required<Text>{"col"}, Required<Text>{"dir"}, Optional<Text>{"ext"}, Optional<bool>{"confirmed"});
}
Outcome handle_export_csv_chunked(const Request& r) {
  return run(
      r,
      [](u64 chunk_size, const Text& dest, const std::optional<bool>& confirmed,
         commands::AppState& st) -> commands::Result<Texts> {
        ZARNU_PROPAGATE(access::write(dest));
        return commands::export_csv_chunked(chunk_size, dest, confirmed, st);
      },
      Required<u64>{"chunkSize"}, Required<Text>{"dest"}, Optional<bool>{"confirmed"});
}
Outcome handle_save_in_place(const Request& r) {
  return run(r, [&](commands::AppState& st) {
    return commands::save_in_place(
        st, [&](const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& copy) -> std::expected<bool, std::string> {
          if (r.context.dialogs == nullptr) return std::unexpected(no_dialogs);
          return access::confirm_overwrite(*r.context.dialogs, source, copy);
        });
  });
}

// Sessions and the workspace.
// The read grant of each saved source, checked as a reopened tab's file is opened.
commands::Done may_read(const std::string& path) {
  return access::read(path);
}
Outcome handle_load_session(const Request& r) {
  return run(
      r,
      [](const Text& path, commands::AppState& st) -> commands::Result<replies::RestoreOut> {
        ZARNU_PROPAGATE(access::read(path));
        return commands::load_session(path, st, may_read);
      },
      Required<Text>{"path"});
}
Outcome handle_restore_workspace(const Request& r) {
  return run(r, [](commands::AppState& st) { return commands::restore_workspace(st, may_read); });
}

// Batch runs. Every listed file passes the read grant and must not lead into the private storage, so a link
// in a granted folder reads nothing outside the grants. The recipe is read with the command layer's texts.
commands::Done may_read_listed(const std::string& path) {
  ZARNU_PROPAGATE(access::read(path));
  auto real = access::canonical_path(path);
  if (!real) return std::unexpected(Failure(std::move(real.error())));
  if (access::is_private(*real)) return std::unexpected(refused("Open the original file with the file picker first."));
  return {};
}
Outcome handle_batch_schema(const Request& r) {
  return run(
      r,
      [](const Text& folder, const state::Recipe& recipe, const std::optional<Text>& out_folder,
         const std::optional<Text>& ext, commands::AppState& st) -> commands::Result<std::vector<commands::FileSchema>> {
        ZARNU_PROPAGATE(access::directory(folder, false));
        return commands::batch_schema(folder, recipe, out_folder, ext, st, may_read_listed);
      },
      Required<Text>{"folder"}, Via<state::Recipe>{"recipe", state::Recipe::from_value}, Optional<Text>{"outFolder"},
      Optional<Text>{"ext"});
}
Outcome handle_batch_run(const Request& r) {
  return run(
      r,
      [](const Text& folder, const Text& out_folder, const state::Recipe& recipe, const std::vector<batch::Rule>& rules,
          const std::optional<Text>& ext, const std::optional<bool>& skip_flagged,
          const std::optional<bool>& personal, commands::AppState& st) -> commands::Result<batch::BatchResult> {
        ZARNU_PROPAGATE(access::directory(folder, false));
        ZARNU_PROPAGATE(access::directory(out_folder, true));
        return commands::batch_run(folder, out_folder, recipe, rules, ext, skip_flagged, personal, st,
                                   may_read_listed);
      },
      Required<Text>{"folder"}, Required<Text>{"outFolder"}, Via<state::Recipe>{"recipe", state::Recipe::from_value},
      Required<std::vector<batch::Rule>>{"rules"},
      Optional<Text>{"ext"}, Optional<bool>{"skipFlagged"}, Optional<bool>{"includePersonal"});
}
Outcome handle_batch_stack(const Request& r) {
  return run(
      r,
      [](const Text& folder, const Text& dest, const std::optional<bool>& with_source,
         const std::optional<bool>& personal, commands::AppState& st) -> commands::Result<batch::StackResult> {
        ZARNU_PROPAGATE(access::directory(folder, false));
        ZARNU_PROPAGATE(access::write(dest));
        return commands::batch_stack(folder, dest, with_source, personal, st, may_read_listed);
      },
      Required<Text>{"folder"}, Required<Text>{"dest"}, Optional<bool>{"withSource"},
      Optional<bool>{"includePersonal"});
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

// The commands whose body takes its arguments as decoded, in order.
#include "main/command_handlers.inc"

#undef BODY
#undef READING
#undef WRITING

Outcome handle_not_available(const Request& r) {
  return std::unexpected(commands::not_available(r.name));
}

}  // namespace zarnu::main
