#pragma once

// What the ask commands know of the current tab before interpreting a request, gathered in one spell under the
// tabs mutex so that the long work after it (sampling values, the interpreter, the model) runs without it, and the
// interpreter's schema made from it.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "nl/schema.hpp"

namespace zarnu::commands {

using CategoryValues = std::map<std::string, std::vector<std::string>>;

struct AskFacts {
  std::vector<std::string> headers;  // every column of the loaded file
  std::vector<std::string> cols;     // the columns the view shows, by underlying name; never empty
  engine::Connection conn;           // a second connection of the record's own
  engine::ColumnKinds kinds;
  std::uint64_t tab = 0;                 // the tab's number
  std::optional<CategoryValues> values;  // the tab's cached category values, when gathered before
  std::uint64_t rows = 0;                // rows loaded
  // The columns the view masks now (policy-locked ones included): their values never leave the cache.
  std::set<std::string> masked;
};

// The facts of the current tab, or the first of: the kinds' failure, "Still reading the file. Try again in a
// moment.", the kinds' failure, "No columns are showing. Show at least one column first.", "Open a file first.",
// the second connection's failure.
std::expected<AskFacts, Failure> ask_facts(AppState& st);
// The facts of the tab of that number, whichever tab is current; TAB_CLOSED once it is gone.
std::expected<AskFacts, Failure> ask_facts(AppState& st, std::uint64_t number);

// The tab's category values: the cached ones, else gathered now and stored back in the tab of that number (a tab
// closed meanwhile gets nothing).
std::expected<CategoryValues, Failure> category_values_for(AppState& st, AskFacts& facts);

// The interpreter's schema of a request over the facts: the visible columns and the kinds, and the category values
// but those of masked columns; the mostly-number set only when asked for.
nl::Schema ask_schema(const AskFacts& facts, const CategoryValues& values, bool mostly);

}  // namespace zarnu::commands
