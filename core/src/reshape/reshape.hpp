#pragma once

// A reshape of a view: a group summary (one row per distinct key, a row count and one summary per measure) or an
// unpivot (chosen columns turned into rows). Everything here is a pure function of its arguments: the request read
// from JSON, its checks against the view's columns, the output names and the one SELECT that computes the result.
// Names are compared as the engine compares identifiers, ignoring ASCII letter case, wherever two output columns
// could otherwise clash.

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/decode.hpp"

namespace zarnu::reshape {

struct Reshape {
  struct Group {
    std::vector<std::string> by;                                 // the key columns, in output order
    std::vector<std::pair<std::string, std::string>> measures;  // (column, aggregate word)
  };
  struct Unpivot {
    std::vector<std::string> ids;     // kept on every output row
    std::vector<std::string> values;  // turned into rows, in this order
    std::string name;                 // the new column of former column names
    std::string value;                // the new column of their values
    bool skip_blank = false;          // leave out rows whose value is blank
  };
  std::variant<Group, Unpivot> kind;
};

// Tagged by "kind" ("group" or "unpivot") anywhere in an object, or as the first element of an array followed by
// the fields in declaration order. Every field is required.
json::Result<Reshape> read_reshape(const json::Node& node);
json::Status decode(const json::Node& node, Reshape& out);

// The output column names in order, or the sentence refusing the request. Every check of a request is here.
std::expected<std::vector<std::string>, std::string> column_names(std::span<const std::string> cols,
                                                                  const Reshape& shape);

// The name itself when no taken name equals it ignoring letter case, else the first free "{name} ({n})" from 2.
std::string unique(std::string_view name, std::span<const std::string> taken);

// For a group that keys on or measures a masked column, the sentence refusing it (the first met, keys first).
std::optional<std::string> masked_clash(const Reshape& shape, const std::set<std::string>& masked);

// The SELECT computing the reshape over `src` (pasted after FROM as it stands), its columns the output names; or
// the refusal of column_names.
std::expected<std::string, std::string> select_sql(std::string_view src, std::span<const std::string> cols,
                                                   const Reshape& shape);

// The name of a result tab: the source tab's name with "_grouped" or "_unpivoted" before its last extension
// ("csv" when it has none).
std::string result_name(std::string_view source_name, const Reshape& shape);

}  // namespace zarnu::reshape
