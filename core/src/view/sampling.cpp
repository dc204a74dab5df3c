#include "view/sampling.hpp"

#include <algorithm>
#include <cstdio>

#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "view/paging.hpp"

namespace zarnu::view {
namespace {

// The engine's vector: the block a block sample keeps or leaves out whole.
constexpr std::uint64_t BLOCK_ROWS = 2048;

// The rows a sample may pick: all of them, or those of the blocks kept at the table's percentage. Blocks are
// kept by a seeded hash of their number, which reads nothing but the row id and comes out the same however
// many threads run the scan (the engine's own block and reservoir samples do not).
std::string candidates(std::uint64_t rows) {
  const auto percent = sample_percent(rows);
  if (!percent) return "";
  return engine::fill_in("hash(__rid // {}, {}) % 1000000 < {} * 10000",
                 {std::to_string(BLOCK_ROWS), std::to_string(SAMPLE_SEED), *percent});
}

// A seeded pick of n rows among the candidates: the n smallest hashes of their row ids.
std::string pick(std::uint64_t n) {
  return engine::fill_in(" ORDER BY hash(__rid, {}), __rid LIMIT {}", {std::to_string(SAMPLE_SEED), std::to_string(n)});
}

std::string where(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& t : terms) {
    if (t.empty()) continue;
    out += out.empty() ? " WHERE " : " AND ";
    out += t;
  }
  return out;
}

}  // namespace

std::optional<std::string> sample_percent(std::uint64_t rows) {
  if (rows <= SAMPLE_FULL_ROWS) return std::nullopt;
  const double groups = std::max(static_cast<double>(rows) / 122'880.0, 1.0);
  const double percent = std::max(6.0 / groups * 100.0, 0.1);
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", percent);
  return std::string(text);
}

std::string sample_blocks(std::uint64_t rows) {
  const std::string kept = candidates(rows);
  if (kept.empty()) return "data";
  return engine::fill_in("(SELECT * FROM data WHERE {}) sampled", {kept});
}

std::expected<std::vector<std::string>, Failure> sample_spread(engine::Connection& con, std::string_view column,
                                                               std::uint64_t rows, std::uint64_t n) {
  const std::string q = engine::quote_ident(column);
  auto got =
      str_rows(con,
               engine::fill_in("SELECT {} FROM (SELECT __rid, {} FROM data{}{}) s ORDER BY __rid",
                       {q, q, where({candidates(rows), engine::fill_in("{} IS NOT NULL AND {} <> ''", {q, q})}), pick(n)}),
               1);
  ZARNU_PROPAGATE(got);
  std::vector<std::string> out;
  out.reserve(got->size());
  for (auto& row : *got) out.push_back(std::move(row[0]));
  return out;
}

std::expected<std::map<std::string, std::vector<std::string>>, Failure> sample_spread_batch(
    engine::Connection& con, std::span<const std::string> columns, std::uint64_t rows, std::uint64_t n) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> asked;  // each name once, in the order asked
  for (const std::string& c : columns)
    if (out.try_emplace(c).second) asked.push_back(c);
  if (asked.empty()) return out;

  // The rows first, from their ids alone; then only their cells are read.
  auto ids = con.fetch(engine::fill_in("SELECT __rid FROM data{}{}", {where({candidates(rows)}), pick(n)}));
  ZARNU_PROPAGATE(ids);
  std::string list;
  for (const auto& row : ids->cells) {
    if (row.empty() || !row[0]) continue;
    if (!list.empty()) list += ", ";
    list += *row[0];
  }
  std::string names;
  for (const std::string& c : asked) names += (names.empty() ? "" : ", ") + engine::quote_ident(c);
  // With no row picked the statement still runs, so a column the table lacks fails the same way.
  const std::string chosen = list.empty() ? "false" : engine::fill_in("__rid IN ({})", {list});
  auto got = con.fetch(engine::fill_in("SELECT {} FROM data WHERE {} ORDER BY __rid", {names, chosen}));
  ZARNU_PROPAGATE(got);
  for (const auto& row : got->cells) {
    for (std::size_t i = 0; i < asked.size() && i < row.size(); ++i) {
      if (!row[i] || text::trim_space(*row[i]).empty()) continue;
      out[asked[i]].push_back(*row[i]);
    }
  }

  if (rows == 0) return out;
  for (const std::string& c : asked) {
    auto& values = out[c];
    if (values.size() >= SAMPLE_SPARSE_BELOW) continue;
    // A failure here costs only this column its second chance.
    auto again = sample_spread(con, c, rows, n);
    if (again && !again->empty()) values = std::move(*again);
  }
  return out;
}

}  // namespace zarnu::view
