// Times of records and certificates, rendered by the working database in its own time zone.
#include <string_view>

#include "commands/work_record.hpp"

namespace zarnu::commands {

// Falls back to UTC when the query fails or gives null, so callers get a name without an error to
// handle.
std::string zone(engine::Connection& con) {
  auto rows = con.fetch("SELECT current_setting('TimeZone')");
  if (!rows) return "UTC";
  return rows->scalar().value_or("UTC");
}

// Gives one pair for each time, in the order given: the time in the named zone, then in UTC. A
// time of 0 gives two empty strings, while 86400 reads "02 Jan 1970 at 00:00" in UTC.
std::vector<std::pair<std::string, std::string>> when(engine::Connection& con, const std::vector<std::uint64_t>& times,
                                                     const std::string& zone_name) {
  if (times.empty()) return {};
  std::string list, quoted;
  for (std::uint64_t t : times) {
    if (!list.empty()) list += ", ";
    list += std::to_string(t);
  }
  // The name goes inside a quoted SQL literal, so each single quote in it is doubled to keep it
  // from ending the literal early.
  for (char c : zone_name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::vector<std::pair<std::string, std::string>> unknown(times.size());
  auto rows = con.fetch(
      "SELECT CASE WHEN t = 0 THEN '' ELSE strftime(to_timestamp(t) AT TIME ZONE '" + quoted +
      "', '%d %b %Y at %H:%M') END, CASE WHEN t = 0 THEN '' ELSE strftime(to_timestamp(t) AT TIME ZONE 'UTC', "
      "'%d %b %Y at %H:%M') END FROM (SELECT unnest([" + list + "]) AS t)");
  // On failure the result still has one pair per time, both halves empty, so callers can go on
  // matching pairs to times by position.
  if (!rows || rows->size() != times.size()) return unknown;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows->cells) {
    if (row.size() != 2) return unknown;
    out.emplace_back(row[0].value_or(""), row[1].value_or(""));
  }
  return out;
}

}  // namespace zarnu::commands
