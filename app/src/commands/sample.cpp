// The built-in staff list, laid out in the working folder and opened as a tab.
#include "samples/sample.hpp"
#include "commands/open_tabs.hpp"
#include "engine/database.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

// Each step returns early with its own error, so the path comes back only once the sample is
// written and `open` has accepted it.
Result<std::string> open_sample(AppState& st, const Opener& open) {
  const samples::Sample* sample = samples::find("sample_people");
  if (!sample) return std::unexpected("the sample file is missing from this install");
  const Env& env = st.tabs.env;
  auto session = env.session();
  if (!session) return std::unexpected(replies::err(session.error()));
  // The name is fixed, so a second call with the same session folder writes to the same place.
  const std::filesystem::path folder = *session / "zarnu-sample";
  // Registered before anything is written: if this fails, no sample file has been laid out.
  if (auto ok = env.register_file(folder); !ok) return std::unexpected(replies::err(ok.error()));
  auto written = samples::write_one(*sample, folder);
  if (!written) return std::unexpected("could not lay out the sample file: " + written.error());
  const std::string path = replies::path_str(*written);
  ZARNU_PROPAGATE(open(path, st));
  return path;
}

// Same steps with `start_open` as the opener.
Result<std::string> open_sample(AppState& st) {
  return open_sample(st, start_open);
}

}  // namespace zarnu::commands
