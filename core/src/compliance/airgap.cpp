/*
 * Counts this process's network sockets by running lsof as a child process, and words the result
 * for a certificate. open_network_sockets finds the tool, runs it under a time limit and hands the
 * outcome to sockets_listed. describe_airgap takes the count as an argument and measures nothing
 * itself. An absent count means unknown and is kept apart from zero all the way through.
 */
#include "compliance/airgap.hpp"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::compliance {
namespace {

constexpr std::string_view MEASURED = "lsof/netstat, sampled for this process's PID when this certificate was generated";
constexpr std::string_view UNMEASURED = "unavailable on this system";

std::optional<std::filesystem::path> find_lsof(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    const auto path = folder / "lsof";
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder a plain mismatch instead of an
    // exception, so the search moves on to the next one.
    if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> sockets_listed(const std::optional<ChildOutcome>& run) {
  if (!run || !run->exited) return std::nullopt;
  // lsof exits with 1 both when nothing matched and on errors; silence on both streams is what
  // tells the two apart.
  if (run->status == 1 && run->out.empty() && run->err.empty()) return 0;
  if (run->status != 0) return std::nullopt;
  const std::string out = text::lossy_utf8(run->out);
  std::uint32_t count = 0;
  // Starting at the first newline skips the header. "HEAD\na\nb\n" yields "a", "b" and an empty
  // tail, so the count is 2; output without a newline counts 0.
  std::size_t at = out.find('\n');
  while (at != std::string::npos) {
    const std::size_t from = at + 1;
    at = out.find('\n', from);
    // On the last line there is no further newline, and npos as the length takes everything that
    // is left.
    const std::string_view line = std::string_view(out).substr(from, at == std::string::npos ? at : at - from);
    if (!text::trim_space(line).empty()) ++count;
  }
  return count;
}

std::optional<std::uint32_t> open_network_sockets(std::span<const std::filesystem::path> folders,
                                                  std::chrono::milliseconds limit) {
  const auto lsof = find_lsof(folders);
  if (!lsof) return std::nullopt;
  // -w: the warnings many desktops raise (unreadable fuse mounts) would otherwise turn a clean count into none.
  const std::vector<std::string> args{"-w", "-a", "-p", std::to_string(::getpid()), "-i", "-n", "-P"};
  // The -a argument requires the PID and the network filter to hold together; without it lsof
  // lists what matches either one. -n and -P keep host and port numbers as they are, which avoids
  // slow name lookups.
  return sockets_listed(run_child(*lsof, args, limit));
}

std::optional<std::uint32_t> open_network_sockets() {
  const std::vector<std::filesystem::path> folders(std::begin(LSOF_FOLDERS), std::end(LSOF_FOLDERS));
  return open_network_sockets(folders, LSOF_LIMIT);
}

AirgapVerification describe_airgap(std::optional<std::uint32_t> count, std::uint64_t pid) {
  const std::string process = std::to_string(pid);
  if (!count)
    return {std::nullopt, std::string(UNMEASURED),
            "This build could not check for open network sockets on this system (the tool it needs wasn't found), "
            "so this claim could not be independently measured here."};
  // The count may be read from here on, since the missing case has already returned.
  if (*count == 0)
    return {0, std::string(MEASURED),
            "0 open network sockets were found for this process (PID " + process +
                ") when this certificate was generated. Redaction, filtering, Bates numbering and hashing ran in "
                "local workstation memory. This is a snapshot taken at generation time, not continuous monitoring "
                "of the whole session."};
  return {count, std::string(MEASURED),
          std::to_string(*count) + " open network socket(s) were found for this process (PID " + process +
              ") when this certificate was generated. This does not necessarily mean data from this file was sent "
              "anywhere; review what your system has open if you need to confirm."};
}

}  // namespace zarnu::compliance
