#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "commands/records.hpp"
#include "engine/rejects.hpp"

namespace zarnu::commands {

// One rejected line in the reply of the rejects command.
struct RejectRow {
  std::uint64_t line = 0;
  std::string column;
  std::string kind;
  std::string text;
  std::string why;
  static constexpr auto fields =
      std::make_tuple(field("line", &RejectRow::line), field("column", &RejectRow::column),
                      field("kind", &RejectRow::kind), field("text", &RejectRow::text), field("why", &RejectRow::why));
};

std::vector<RejectRow> reject_rows(const std::vector<engine::Reject>& page);

// {"line", "column", "kind", "text", "why"} in that order.
nlohmann::ordered_json to_json(const RejectRow& row);

}  // namespace zarnu::commands
