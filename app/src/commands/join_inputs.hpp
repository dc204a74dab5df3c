#pragma once

// What combining two tabs reads of them: each side gathered under the tabs mutex (a second connection, the
// headers and the view), and snapshots of both views written with the mutex released, so the long queries run on
// files no command can change. The last pair is cached by the two tabs' numbers and view keys.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "state/view.hpp"

namespace zarnu::commands {

// One tab as a combination reads it.
struct JoinSide {
  engine::Connection con;  // a second connection to the tab's database
  std::vector<std::string> headers;
  state::View view;
  std::uint64_t number = 0;  // the tab's number
};

struct JoinInputs {
  JoinSide left;
  JoinSide right;
  std::vector<std::string> left_cols;   // visible, underlying names, in view order
  std::vector<std::string> right_cols;
  std::string key;      // both tabs' numbers and view keys
  PairHandle cached;    // a pair this request may read as it stands, or null
  std::string left_name;
  std::string right_name;
};

// The tab at a position, with the tabs mutex held.
std::expected<JoinSide, Failure> join_side(OpenTabs& tabs, std::size_t position);

// Both sides (the left one the current tab unless named), with the tabs mutex held.
std::expected<JoinInputs, Failure> prepare_join_inputs(OpenTabs& tabs, std::optional<std::size_t> left,
                                                       std::size_t other);

// The inputs' snapshot pair: the cached one, or a new pair written now under the cancellable "join" and then
// cached. The handle keeps the pair's files while it is held.
std::expected<PairHandle, Failure> ensure_join_snapshots(JoinInputs& inputs, AppState& st);

// Refuses a key that is not one of its side's columns, the left key first.
std::expected<void, Failure> keys_present(const JoinInputs& inputs, std::string_view left_key,
                                          std::string_view right_key);

// The sentence naming a missing key and the columns of its side.
Failure no_key_column(std::string_view key, const std::vector<std::string>& columns);

// Each distinct value of a snapshot's column with its row count, NULL and empty together; at most 200,000.
std::expected<std::vector<std::pair<std::string, std::int64_t>>, Failure> key_values(engine::Connection& con,
                                                                                     const std::filesystem::path& path,
                                                                                     std::string_view column);

// The name of a combined result: both stems and the left name's extension ("csv" when it has none).
std::string merged_name(std::string_view left, std::string_view right);

// The kind when it is one of "inner", "left", "right", "full", "append" and "compare"; else the refusal.
std::expected<std::string, Failure> join_kind(std::string_view kind);

// Nanoseconds since the Unix epoch, as a file name's number.
std::string epoch_ns();

}  // namespace zarnu::commands
