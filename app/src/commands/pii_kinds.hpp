#pragma once

// The kind of personal data each column holds, judged from its name and a spread sample of its values as loaded
// (before any step), and the columns the organisation keeps masked for that kind.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "redact/detectors.hpp"

namespace zarnu::commands {

// Values sampled per column, in one query for all of them.
inline constexpr std::uint64_t PII_SAMPLES = 200;

struct ColumnKind {
  std::string col;
  std::optional<redact::PiiKind> kind;
  std::vector<std::string> samples;
};

// The columns of the loaded table `data` (rows rows), in the order given.
std::expected<std::vector<ColumnKind>, Failure> column_kinds_of(engine::Connection& con,
                                                                const std::vector<std::string>& cols,
                                                                std::uint64_t rows);

// The source columns whose kind the organisation's policy locks, with that kind's word; no query when the policy
// locks no kind.
std::expected<std::map<std::string, std::string>, Failure> kind_locks_of(engine::Connection& con,
                                                                         const std::vector<std::string>& headers,
                                                                         std::uint64_t rows);

// Decides the tab's kind locks now, on a connection of their own, unless its tree already holds them. Called with
// the tabs mutex held, after the load has finished with that many rows.
std::expected<void, Failure> settle_kind_locks(Tab& tab, std::uint64_t rows);

}  // namespace zarnu::commands
