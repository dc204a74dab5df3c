#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "replies/records.hpp"
#include "engine/rejects.hpp"

namespace zarnu::replies {

// The page of rejected lines as the rejects command writes them; `why` is the plain sentence for each.
std::vector<RejectRow> reject_rows(const std::vector<engine::Reject>& page);

// {"line", "column", "kind", "text", "why"} in that order.
nlohmann::ordered_json to_json(const RejectRow& row);

}  // namespace zarnu::replies
