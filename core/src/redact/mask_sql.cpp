/*
 * Turns a mask mode into a DuckDB expression that masks another expression. Each branch is a CASE
 * template whose "{}" slots take the listed arguments in order, so slots and arguments must change
 * together. Nearly all modes only repeat the value expression; the hash mode also needs the token
 * key and is the one that can fail. Values that do not fit a mode's shape are mostly starred out
 * at their own length.
 */
#include "redact/mask_sql.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"
#include "redact/token_key.hpp"
#include "text/propagate.hpp"

namespace zarnu::redact {
namespace {

using engine::fill_in;

// The three-digit postcode areas reported as 000 under the safe-harbour de-identification rule.
constexpr std::string_view ZIP3_ZEROED =
    "'036','059','063','102','203','556','692','790','821','823','830','831','878','879','884','890','893'";

std::string zip3_sql(std::string_view x) {
  // A four-digit postcode lost its leading zero on the way in.
  const std::string t = fill_in(
      "CASE WHEN regexp_matches(trim({}), '^[0-9]{4}$') THEN concat('0', trim({})) ELSE trim({}) END", {x, x, x});
  // '2139' is padded to '02139' and gives '021**'; '03601' falls in a listed area and gives
  // '000**'. Under three characters, all is starred.
  return fill_in(
      "CASE WHEN {} IS NULL THEN NULL WHEN length(trim({})) >= 3 THEN CASE WHEN left({}, 3) IN ({}) THEN '000**' "
      "ELSE concat(left({}, 3), repeat('*', greatest(0, length({}) - 3))) END ELSE repeat('*', length({})) END",
      {x, x, t, ZIP3_ZEROED, t, t, x});
}

}  // namespace

std::expected<std::string, std::string> mask_sql(std::string_view x, std::string_view mode) {
  // The year may lead or trail: '1987-03-12' and '12/03/1987' both give '1987-**-**'.
  if (mode == "year") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN regexp_matches({}, '^[0-9]{4}[-/]') THEN concat(left({}, 4), "
        "'-**-**') WHEN regexp_matches({}, '[-/][0-9]{4}$') THEN concat(right({}, 4), '-**-**') ELSE repeat('*', "
        "length({})) END",
        {x, x, x, x, x, x});
  }
  // TRY_CAST gives NULL for text that is no date, so a stray is starred instead of failing the
  // query. '2024-02-20' becomes '2024-03-05'.
  if (mode == "shift") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN TRY_CAST(trim({}) AS DATE) IS NOT NULL THEN strftime(TRY_CAST(trim({}) "
        "AS DATE) + INTERVAL '14 days', '%Y-%m-%d') ELSE repeat('*', length({})) END",
        {x, x, x, x});
  }
  if (mode == "first") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN length({}) <= 1 THEN {} ELSE concat(left({}, 1), repeat('*', "
        "length({}) - 1)) END",
        {x, x, x, x, x});
  }
  // Four characters or fewer are starred entirely, since keeping the last four would show the
  // whole value; '12345' gives '*2345'.
  if (mode == "last4") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN length({}) <= 4 THEN repeat('*', length({})) ELSE "
        "concat(repeat('*', length({}) - 4), right({}, 4)) END",
        {x, x, x, x, x});
  }
  // The four stars are fixed, so the name's length does not show. Without an @, or with one in
  // first place, nothing is kept.
  if (mode == "email") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN position('@' IN {}) > 1 THEN concat(left({}, 1), '****', substr({}, "
        "position('@' IN {}))) ELSE '****' END",
        {x, x, x, x, x});
  }
  if (mode == "network") {
    return fill_in(
        R"(CASE WHEN {} IS NULL THEN NULL WHEN regexp_matches({}, '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$') THEN concat(regexp_extract({}, '^([0-9]+\.[0-9]+)\.', 1), '.*.*') ELSE repeat('*', length({})) END)",
        {x, x, x, x});
  }
  if (mode == "initials") {
    return fill_in(
        R"(CASE WHEN {} IS NULL THEN NULL ELSE list_aggregate(list_transform(string_split_regex(trim({}), '\s+'), w -> CASE WHEN length(w) = 0 THEN '' ELSE concat(left(w, 1), repeat('*', length(w) - 1)) END), 'string_agg', ' ') END)",
        {x, x});
  }
  // The ends are tested before the bands: 90 and over share '90+', negatives give '0'. For 47, 47
  // // 10 * 10 is 40, giving '40-49'.
  if (mode == "age_bracket") {
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN TRY_CAST(trim({}) AS INTEGER) IS NULL THEN repeat('*', length({})) "
        "WHEN TRY_CAST(trim({}) AS INTEGER) >= 90 THEN '90+' WHEN TRY_CAST(trim({}) AS INTEGER) < 0 THEN '0' ELSE "
        "concat(CAST((TRY_CAST(trim({}) AS INTEGER) // 10) * 10 AS VARCHAR), '-', CAST((TRY_CAST(trim({}) AS "
        "INTEGER) // 10) * 10 + 9 AS VARCHAR)) END",
        {x, x, x, x, x, x, x});
  }
  if (mode == "zip3") return zip3_sql(x);
  if (mode == "hash") {
    // A key failure returns here, before any SQL is built. Equal values get equal tokens under one
    // key; the empty text stays empty.
    auto key = token_key();
    ZARNU_PROPAGATE(key);
    return fill_in(
        "CASE WHEN {} IS NULL THEN NULL WHEN {} = '' THEN {} ELSE upper(substr(sha256(concat({}, {})), 1, {})) END",
        {x, x, x, engine::quote_literal(*key), x, "16"});
  }
  // "full", and any word outside the eleven: a stored operation's unknown mode still hides everything.
  return fill_in("CASE WHEN {} IS NULL THEN NULL ELSE repeat('*', length({})) END", {x, x});
}

}  // namespace zarnu::redact
