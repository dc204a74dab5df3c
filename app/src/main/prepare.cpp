#include "main/prepare.hpp"

#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "outputs/export_journal.hpp"
#include "files/work_dir.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

namespace zarnu::main {

namespace fs = std::filesystem;

bool is_first_launch(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return ec || it == fs::directory_iterator();
}

std::expected<void, PrepareFailure> prepare_run(const std::optional<fs::path>& data, commands::AppState& state) {
  if (data) {
    bool first = is_first_launch(*data);
    {
      std::lock_guard lock(state.mutex);
      state.tabs.data_dir = *data;
      state.tabs.first_launch = first;
    }
    // Owner-only, like everything else the program keeps there.
    std::error_code ec;
    fs::create_directories(*data, ec);
    if (ec)
      return std::unexpected(
          PrepareFailure{"the data folder " + data->string() + " cannot be created: " + ec.message()});
    ::chmod(data->c_str(), 0700);
    set_data_dir(*data);

    if (auto key = vault::master(); !key) return std::unexpected(PrepareFailure{key.error(), true});
    // What an interrupted export left half written is put back; the program starts either way.
    (void)outputs::recover_exports();
  }
  if (auto work = files::work_dir(); !work) return std::unexpected(PrepareFailure{work.error()});
  return {};
}

}  // namespace zarnu::main
