/*
 * Turns a page of rejects into reply rows, working out the reason for each, and writes a row as
 * JSON.
 */
#include "replies/reject_row.hpp"

namespace zarnu::replies {

std::vector<RejectRow> reject_rows(const std::vector<engine::Reject>& page) {
  std::vector<RejectRow> rows;
  rows.reserve(page.size());
  for (const auto& reject : page)
    rows.push_back({reject.line, reject.column, reject.kind, reject.text, engine::reject_reason(reject)});
  return rows;
}

nlohmann::ordered_json to_json(const RejectRow& row) {
  // ordered_json keeps insertion order, so these assignments fix the order of the keys.
  nlohmann::ordered_json out;
  out["line"] = row.line;
  out["column"] = row.column;
  out["kind"] = row.kind;
  out["text"] = row.text;
  out["why"] = row.why;
  return out;
}

}  // namespace zarnu::replies
