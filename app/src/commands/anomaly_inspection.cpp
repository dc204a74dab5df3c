/*
 * Judges one text column with a single counting query and turns the counts into SQL that finds and
 * explains its bad values. The tally feeds archetype_of, which picks the archetype; plan_for then
 * derives the bad count, the categories and an ordered list of reasons from the same tally;
 * case_sql renders those reasons twice, once as sentences and once as ids. The order of the
 * counts, of the archetype rules and of the reasons all carry meaning, so moving an entry changes
 * results.
 */
#include "commands/anomaly_inspection.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/bad_value.hpp"
#include "engine/counts.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "replies/wording.hpp"
#include "text/case.hpp"

namespace zarnu::commands {
namespace {

using engine::fill_in;

// The tally's counts, in the order of its select items.
enum Count : std::size_t {
  // These positions index the query's result row, so a new count needs its select item at the same
  // place in tally_items. COUNTS stays last, since it sizes the Tally.
  ALL,
  FILLED,
  NUMBERS,
  DATES,
  LETTERS,
  DIGITS,
  SYMBOLS,
  PLACEHOLDERS,
  UNTRIMMED,
  MONEY,
  IP,
  EMAIL,
  UUID,
  COUNTS
};
using Tally = std::array<std::int64_t, COUNTS>;

std::string untrimmed(const std::string& q) {
  return fill_in("{} <> trim({})", {q, q});
}
std::string placeholder(const std::string& q) {
  return fill_in("lower({}) IN ({})", {q, engine::PLACEHOLDER_LIST});
}
// One ASCII letter or digit is enough to keep a value out: "--" matches, "a-" does not.
std::string symbols(const std::string& q) {
  return fill_in("regexp_matches({}, '^[^a-zA-Z0-9]+$')", {q});
}

// One pass over the relation. Numbers are counted only where they read finite, as the number test of bad
// values reads them: "NaN" and "Inf" are not numbers to a user.
std::vector<std::string> tally_items(const std::string& q) {
  const std::string filled = fill_in("{} IS NOT NULL AND {} <> ''", {q, q});
  const std::string m = engine::money_sql(q);
  // Joins a test to the filled condition, so that blanks do not enter the shares that archetype_of
  // takes of the filled values.
  const auto where = [&](const std::string& test) {
    return fill_in("count(*) FILTER (WHERE {} AND {})", {filled, test});
  };
  // The placeholder test is the one pattern test counted without the filled condition. Money
  // counts where the text money_sql yields is not empty and casts to a finite number.
  return {
      "count(*)",
      fill_in("count(*) FILTER (WHERE {})", {filled}),
      where(fill_in("isfinite(TRY_CAST({} AS DOUBLE))", {q})),
      where(fill_in("TRY_CAST({} AS TIMESTAMP) IS NOT NULL", {q})),
      where(fill_in("regexp_matches({}, '[a-zA-Z]')", {q})),
      where(fill_in("regexp_matches({}, '^[0-9]+$')", {q})),
      where(symbols(q)),
      fill_in("count(*) FILTER (WHERE {})", {placeholder(q)}),
      where(untrimmed(q)),
      where(fill_in("{} <> '' AND isfinite(TRY_CAST({} AS DOUBLE))", {m, m})),
      where(engine::ip_match(q)),
      where(engine::email_match(q)),
      where(engine::uuid_match(q)),
  };
}

// A word matches anywhere in the name, so "ip" is also found in "zip". That is why each rule using
// a hint asks for matching values as well.
bool hinted(std::string_view lowered, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return lowered.find(w) != std::string_view::npos; });
}

// Stops at 0 instead of wrapping round when converted to unsigned: less(5, 3) is 2, less(3, 5) is
// 0.
std::uint64_t less(std::int64_t x, std::int64_t y) {
  return x > y ? static_cast<std::uint64_t>(x - y) : 0;
}

// The archetype by the first rule that holds; shares are compared in whole numbers, tenths of the filled values.
std::string archetype_of(const Tally& t, std::string_view column, bool force, std::int64_t rare_blanks) {
  const std::string name = text::ascii_lower(column);
  const std::int64_t filled = t[FILLED];
  // With 40 filled values, seven tenths needs 10 * x >= 280, so 28 matches. With none filled every
  // share would hold, as 0 >= 0, so the empty column has to return before the first share is
  // taken.
  const auto share = [&](std::int64_t x, std::int64_t tenths) { return 10 * x >= tenths * filled; };
  if (force) return "number";
  if (filled == 0) return "generic";
  // A hint in the name lowers the bar from seven tenths to half: 5 addresses among 10 values make
  // "ip" in a column named "host", but not in one named "notes".
  if (share(t[IP], 7) || (hinted(name, {"ip", "host", "addr"}) && t[IP] > 0 && share(t[IP], 5))) return "ip";
  if (share(t[EMAIL], 7) || (hinted(name, {"email", "mail"}) && t[EMAIL] > 0 && share(t[EMAIL], 5))) return "email";
  // Here the hint needs just one valid UUID, however many other values there are.
  if ((hinted(name, {"uuid", "guid"}) && t[UUID] > 0) || share(t[UUID], 7)) return "uuid";
  // Stands before the date and letter rules, so a column that passes several of them is a number
  // column.
  if (share(t[NUMBERS], 7)) return "number";
  const bool money_hint = hinted(name, {"price", "money", "salary", "cost", "amount", "fee", "revenue", "budget",
                                        "wage", "fare", "charge", "rate"});
  // Reached only when plain numbers are under seven tenths: 4 plain numbers and 8 money values
  // among 10 give "number".
  if ((t[MONEY] > t[NUMBERS] || money_hint) && share(t[MONEY], 7)) return "number";
  if (share(t[DATES], 7)) return "date";
  // Blanks turn "text" into "text_blank" only when rare: 95 filled of 100 rows gives 1900 >= 1900
  // and 5 rare blanks, while 94 filled gives 1880 and none.
  if (share(t[LETTERS], 5)) return rare_blanks > 0 ? "text_blank" : "text";
  return "generic";
}

// One WHEN branch of the reason SQL. The label and id are views, so they must point to text that
// outlives the plan, as the literals in plan_for do.
struct Reason {
  std::string when;
  std::string_view label;
  std::string_view id;  // empty: the reason has a sentence but no id of its own
};

struct Plan {
  std::uint64_t bad = 0;
  std::vector<replies::AnomalyCategoryOut> categories;  // every one, zeros included
  std::vector<Reason> reasons;                          // the first that holds gives the reason
  std::string_view fallback_label, fallback_id;
};

Plan plan_for(std::string_view archetype, const Tally& t, std::int64_t rare_blanks, const std::string& q) {
  const auto u = [&] { return Reason{untrimmed(q), "Untrimmed whitespace", "whitespace"}; };
  const auto count = [](std::int64_t n) { return static_cast<std::uint64_t>(n); };
  const auto one = [](std::string_view id, std::string_view label, std::uint64_t bad) {
    return std::vector<replies::AnomalyCategoryOut>{{std::string(id), std::string(label), bad}};
  };
  Plan p;
  if (archetype == "ip") {
    const std::string v4(engine::IPV4_PATTERN);
    // The bad values are the filled ones that fail the test: 100 filled with 93 addresses leaves
    // 7.
    p.bad = less(t[FILLED], t[IP]);
    p.categories = one("invalid_ip", "Invalid IP addresses", p.bad);
    p.reasons = {u(),
                 {fill_in("regexp_matches({}, '^{}:[0-9]+$')", {q, v4}), "Port attached (:port)", "port"},
                 {placeholder(q), "Placeholder text", "placeholder"},
                 {fill_in("lower({}) IN ('localhost', 'local', 'internal')", {q}), "Host name, not IP", ""},
                 {fill_in(R"(regexp_matches({}, '^([0-9]+\.){1,2}[0-9]+$'))", {q}), "Missing octet(s)", ""},
                 {fill_in(R"(regexp_matches({}, '^([0-9]+\.){3}[0-9]+$'))", {q}), "Octet out of range (0-255)", ""}};
    p.fallback_label = "Invalid IP address";
    p.fallback_id = "invalid_ip";
  } else if (archetype == "email") {
    p.bad = less(t[FILLED], t[EMAIL]);
    p.categories = one("invalid_email", "Invalid email addresses", p.bad);
    // The prefix is tested before the missing @, so "mailto:ann" is explained by its prefix.
    p.reasons = {u(),
                 {fill_in("lower({}) LIKE 'mailto:%'", {q}), "mailto: prefix attached", "mailto"},
                 {fill_in("lower({}) NOT LIKE '%@%'", {q}), "Missing @ symbol", ""},
                 {fill_in("lower({}) NOT LIKE '%.%'", {q}), "Missing domain extension", ""},
                 {fill_in("lower({}) IN ({}, 'not-an-email')", {q, engine::PLACEHOLDER_LIST}), "Placeholder text",
                  "placeholder"}};
    p.fallback_label = "Invalid email format";
    p.fallback_id = "invalid_email";
  } else if (archetype == "uuid") {
    p.bad = less(t[FILLED], t[UUID]);
    p.categories = one("invalid_uuid", "Invalid UUIDs", p.bad);
    // The nil UUID as users write it in short: eight zeros in the last group.
    p.reasons = {u(),
                 {fill_in("lower({}) IN ({}, '00000000-0000-0000-0000-00000000')", {q, engine::PLACEHOLDER_LIST}),
                  "Placeholder / nil UUID", "placeholder"}};
    p.fallback_label = "Invalid UUID format";
    p.fallback_id = "invalid_uuid";
  } else if (archetype == "number") {
    // One value can be in both counts, so the larger is taken, not the sum: 100 filled, 60 numbers
    // and 90 money values leave 10 bad.
    p.bad = less(t[FILLED], std::max(t[NUMBERS], t[MONEY]));
    p.categories = one("non_numeric", "Non-numeric text", p.bad);
    p.reasons = {{placeholder(q), "Placeholder", "placeholder"}};
    p.fallback_label = "Not a number";
    p.fallback_id = "non_numeric";
  } else if (archetype == "date") {
    // No reasons are added for dates, so each bad value gets the fallback label and id.
    p.bad = less(t[FILLED], t[DATES]);
    p.categories = one("invalid_date", "Invalid dates", p.bad);
    p.fallback_label = "Invalid date format";
    p.fallback_id = "invalid_date";
  } else {
    // Both text archetypes and "generic" come here; "generic" gets neither the digits nor the
    // blank category.
    const bool text = archetype == "text" || archetype == "text_blank";
    if (text) {
      p.categories.push_back({"digits", "Numbers in text", count(t[DIGITS])});
      p.reasons.push_back({fill_in("{} IS NULL OR {} = ''", {q, q}), "Blank value", "blank"});
      p.reasons.push_back({fill_in("regexp_matches({}, '^[0-9]+$')", {q}), "Numbers in text column", "digits"});
    }
    p.categories.push_back({"symbols", "Special characters", count(t[SYMBOLS])});
    p.categories.push_back({"placeholder", "Placeholder text", count(t[PLACEHOLDERS])});
    p.categories.push_back({"whitespace", "Untrimmed spaces", count(t[UNTRIMMED])});
    if (text) p.categories.push_back({"blank", "Blank values", count(rare_blanks)});
    // Reason order decides between overlaps: "-- " is both symbols and untrimmed, is explained as
    // symbols, and adds 2 to the bad count.
    p.reasons.push_back({symbols(q), "Special characters only", "symbols"});
    p.reasons.push_back({placeholder(q), "Placeholder text", "placeholder"});
    p.reasons.push_back(u());
    // A value of two categories counts in both.
    for (const auto& c : p.categories) p.bad += c.count;
    p.fallback_label = "Data anomaly";
    p.fallback_id = "anomaly";
  }
  return p;
}

// CASE WHEN {when} THEN '{word}' ... ELSE '{fallback}' END over the reasons that have a word; the bare literal
// when none has. Labels and ids are this file's own and hold no quote.
std::string case_sql(const std::vector<Reason>& reasons, std::string_view Reason::*word, std::string_view fallback) {
  std::string pieces;
  // Reasons without the chosen word are skipped, so a value's label and id can come from different
  // reasons: "not-an-email" reads "Missing @ symbol" but gets the id "placeholder".
  for (const Reason& r : reasons)
    if (!(r.*word).empty()) pieces += fill_in("WHEN {} THEN '{}' ", {r.when, r.*word});
  // A CASE needs at least one WHEN to be valid SQL.
  if (pieces.empty()) return fill_in("'{}'", {fallback});
  return fill_in("CASE {}ELSE '{}' END", {pieces, fallback});
}

}  // namespace

std::expected<ColAnomalySpec, Failure> inspect_col_anomalies(engine::Connection& con, std::string_view relation,
                                                             std::string_view column, bool force) {
  const std::string q = engine::quote_ident(column);
  auto counted = engine::count_row(con, tally_items(q), relation);
  if (!counted) return std::unexpected(replies::worded(counted.error()));
  Tally t{};
  // A row shorter than expected leaves the remaining counts at 0, and a negative count is raised
  // to 0 before the unsigned conversions.
  for (std::size_t i = 0; i < COUNTS && i < counted->size(); ++i) t[i] = std::max<std::int64_t>((*counted)[i], 0);

  // Blanks matter to a text column only where they are rare: at most one row in twenty.
  const std::int64_t rare_blanks = 20 * t[FILLED] >= 19 * t[ALL] ? t[ALL] - t[FILLED] : 0;
  ColAnomalySpec out;
  out.archetype = archetype_of(t, column, force, rare_blanks);
  Plan p = plan_for(out.archetype, t, rare_blanks, q);
  // The condition is built apart from the tally that gives out.bad, so the tests behind the two
  // have to change together.
  out.bad_sql = engine::bad_condition(column, out.archetype);
  out.why_sql = case_sql(p.reasons, &Reason::label, p.fallback_label);
  out.kind_sql = case_sql(p.reasons, &Reason::id, p.fallback_id);
  // Zero categories are dropped only now; the plan's total is already summed, so moving the others
  // out does not affect it.
  for (auto& c : p.categories)
    if (c.count > 0) out.categories.push_back(std::move(c));
  out.bad = p.bad;
  out.filled = static_cast<std::uint64_t>(t[FILLED]);
  return out;
}

}  // namespace zarnu::commands
