// A new table of named columns and one empty row, written to a file and opened as a tab.
#include <chrono>
#include <mutex>
#include <system_error>

#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "files/local_path.hpp"
#include "files/output.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {

namespace new_file_inner {

std::optional<std::filesystem::path> chosen_path(const Env& env, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string_view trimmed = text::trim_space(*path);
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path chosen(trimmed);
  if (chosen.is_absolute()) return chosen;
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) {
    auto session = env.session();
    if (!session) return chosen;
    here = *session;
  }
  return here / chosen;
}

std::string csv_text(const std::vector<std::string>& headers) {
  std::string out;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ',';
    const std::string& name = headers[i];
    if (name.find_first_of(",\"\r\n") == std::string::npos) {
      out += name;
      continue;
    }
    out += '"';
    for (char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
  out.append(headers.empty() ? 0 : headers.size() - 1, ',');
  out += '\n';
  return out;
}

namespace {

std::uint64_t millis_since_1970() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Writes the file at a chosen path whole: beside it first, then renamed over a file that is there.
Done write_chosen(const std::filesystem::path& path, const std::vector<std::string>& headers) {
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  // A link at the path goes, so that the new file takes its place rather than writing through it (staged outputs
  // replace only regular files); what the link led to stays as it was.
  if (std::filesystem::is_symlink(path, error) && !std::filesystem::remove(path, error))
    return std::unexpected("could not create file: " + error.message());
  auto out = files::Output::staged(path, true, files::Output::Access::user_default);
  if (!out) return std::unexpected("could not create file: " + out.error());
  if (auto ok = files::write_and_commit(std::move(*out), csv_text(headers)); !ok)
    return std::unexpected("could not create file: " + ok.error());
  return {};
}

}  // namespace
}  // namespace new_file_inner

Result<std::string> new_file(const std::optional<std::string>& path,
                             const std::optional<std::vector<std::string>>& headers, AppState& st, const Opener& open,
                             const std::function<void(const std::filesystem::path&)>& written) {
  using namespace new_file_inner;
  const Env& env = st.tabs.env;
  std::optional<std::filesystem::path> chosen = chosen_path(env, path);
  std::filesystem::path target;
  if (chosen) {
    target = *chosen;
  } else {
    auto session = env.session();
    if (!session) return std::unexpected(replies::err(session.error()));
    target = *session / ("zarnu-new-" + std::to_string(millis_since_1970()) + "-" +
                         std::to_string(NEXT_NEW.fetch_add(1)) + ".parquet");
    (void)env.register_file(target);
  }
  if (auto local = files::local_path(target); !local) return std::unexpected(replies::err(local.error()));
  const std::vector<std::string> columns =
      headers && !headers->empty() ? *headers : std::vector<std::string>{"A", "B", "C", "D"};

  if (chosen) {
    // Writing over an open tab's source would cut the user's original down to these two lines.
    {
      std::lock_guard lock(st.mutex);
      ZARNU_PROPAGATE(not_an_open_source(target, st.tabs));
    }
    ZARNU_PROPAGATE(write_chosen(target, columns));
    if (written) written(target);
  } else if (auto ok = engine::create_private_empty_file(env, target, columns); !ok) {
    return std::unexpected(replies::err(ok.error()));
  }

  auto number = open(replies::path_str(target), st);
  ZARNU_PROPAGATE(number);
  std::lock_guard lock(st.mutex);
  if (Tab* tab = st.tabs.find(*number)) tab->own_name = file_name(target).value_or("Untitled.csv");
  return replies::path_str(target);
}

Result<std::string> new_file(const std::optional<std::string>& path,
                             const std::optional<std::vector<std::string>>& headers, AppState& st) {
  return new_file(path, headers, st, start_open, nullptr);
}

}  // namespace zarnu::commands
