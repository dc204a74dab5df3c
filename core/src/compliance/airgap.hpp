#pragma once

// The offline check of certificates: the network sockets this process holds open now, counted by the system's
// lsof, and the record that states the count. Running lsof can take up to LSOF_LIMIT: never call it with the
// tabs mutex held, or a tool hung on a stale network mount would hold up every command.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "compliance/child.hpp"

namespace zarnu::compliance {

// Field order is the key order of the certificate's JSON forms.
struct AirgapVerification {
  std::optional<std::uint32_t> open_sockets_observed;  // none when it could not be measured
  std::string measurement_method;
  std::string statement;

  bool operator==(const AirgapVerification&) const = default;
};

// Where lsof is looked for, in order; never the search path.
inline constexpr std::string_view LSOF_FOLDERS[] = {"/usr/bin", "/usr/sbin", "/bin", "/sbin"};
inline constexpr std::chrono::seconds LSOF_LIMIT{5};

// The open network sockets of this process, or none when they cannot be counted.
std::optional<std::uint32_t> open_network_sockets();
// The same with lsof looked for in these folders and killed past the limit.
std::optional<std::uint32_t> open_network_sockets(std::span<const std::filesystem::path> folders,
                                                  std::chrono::milliseconds limit);

// What one run of lsof says: status 0 counts the non-blank lines after the header; status 1 with nothing on
// either stream is 0; anything else (no run, another status, a signal, status 1 with output) is none.
std::optional<std::uint32_t> sockets_listed(const std::optional<ChildOutcome>& run);

// The record for a count taken in process pid.
AirgapVerification describe_airgap(std::optional<std::uint32_t> count, std::uint64_t pid);

}  // namespace zarnu::compliance
