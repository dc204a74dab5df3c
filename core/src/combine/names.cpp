/*
 * Keeps output names unique and writes result tables whose rows are numbered from 0. TakenNames
 * compares folded copies but hands back the caller's spelling. write_numbered makes a sequence,
 * writes the table from it, drops the sequence and only then looks at the outcome, ending with a
 * count query on the new table.
 */
#include "combine/names.hpp"

#include <atomic>

#include "engine/interrupt_watch.hpp"
#include "engine/one_integer.hpp"
#include "text/propagate.hpp"

namespace zarnu::combine {

using engine::Connection;
using engine::one_integer;

namespace {

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void TakenNames::add(std::string_view name) {
  folded_.insert(folded(name));
}

bool TakenNames::has(std::string_view name) const {
  return folded_.contains(folded(name));
}

std::string TakenNames::claim(std::string_view wanted) {
  std::string candidate(wanted);
  // With "Name" and "name 2" taken, claiming "NAME" tries "NAME" and "NAME 2", then returns "NAME
  // 3".
  for (std::uint64_t n = 2; has(candidate); ++n) candidate = std::string(wanted) + " " + std::to_string(n);
  add(candidate);
  return candidate;
}

std::string comma_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::expected<std::int64_t, Failure> count_of(Connection& con, const std::string& sql) {
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  auto n = one_integer(*rows);
  if (!n) return std::unexpected(other_failure(n.error()));
  return *n;
}

std::expected<std::int64_t, Failure> table_count(Connection& con, std::string_view table) {
  return count_of(con, "SELECT count(*) FROM " + std::string(table));
}

std::expected<std::int64_t, Failure> write_numbered(Connection& con, std::string_view table, std::string_view body,
                                                    const std::atomic<bool>* stop) {
  // A temporary sequence belongs to this connection alone and goes with it, whatever happens below.
  static std::atomic<std::uint64_t> counter{0};
  // The counter is shared by the whole process and raised atomically, so concurrent calls get
  // different sequence names.
  const std::string seq = "zarnu_rid_" + std::to_string(counter++);
  if (auto made = con.run("CREATE TEMP SEQUENCE " + seq + " START WITH 0 MINVALUE 0;"); !made)
    return std::unexpected(made.error());
  // Starts out as cancelled, so a flag that is already set skips the write yet still reaches the
  // drop below.
  std::expected<void, Failure> written = std::unexpected(cancelled_failure());
  if (!stop || !stop->load()) {
    {
      // The inner block ends the watch before the sequence is dropped.
      const engine::InterruptWhileStopped watch(con, stop);
      written = con.run("CREATE OR REPLACE TABLE " + std::string(table) + " AS SELECT CAST(nextval('" + seq +
                        "') AS BIGINT) AS __rid, " + std::string(body) + ";");
    }
    // An error while the flag is set is reported as a cancellation; a write that finished in time
    // stays a success.
    if (!written && stop && stop->load()) written = std::unexpected(cancelled_failure());
  }
  // Dropped before either result is returned; if both failed, the write's error is the one
  // reported.
  auto dropped = con.run("DROP SEQUENCE IF EXISTS " + seq + ";");
  ZARNU_PROPAGATE(written);
  ZARNU_PROPAGATE(dropped);
  return table_count(con, table);
}

}  // namespace zarnu::combine
