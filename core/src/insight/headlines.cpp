/*
 * Builds the label and value pairs that sum up a column, picking the facts by its kind. Each value
 * is turned into display text here, through the number and percentage formatters or directly, so
 * callers receive finished strings. The row count is added before the kind is looked at, so the
 * list is never empty.
 */
#include "insight/headlines.hpp"

#include <cstdio>

#include "insight/numbers.hpp"

namespace zarnu::insight {
namespace {

std::string num_or_missing(const std::optional<double>& x, bool whole) {
  return x ? fmt_num(*x, whole) : MISSING;
}

std::string text_or_missing(const std::optional<std::string>& x) {
  return x ? *x : MISSING;
}

}  // namespace

std::vector<Headline> headlines(const engine::Profile& p, ColKind kind) {
  std::vector<Headline> out{{"rows", std::to_string(p.count)}};
  const auto add = [&](std::string label, std::string value) { out.push_back({std::move(label), std::move(value)}); };
  // Keeps the unsigned subtraction from wrapping when blanks exceed the count.
  const std::uint64_t filled = p.blanks > p.count ? 0 : p.count - p.blanks;
  const bool whole = p.all_whole;
  switch (kind) {
    case ColKind::whole:
    case ColKind::decimal:
      // The whole flag still allows a fraction: a median of 2.5 in a whole column shows as 2.50.
      add("median", num_or_missing(p.p50, whole));
      if (p.p25 && p.p75) add("middle half", fmt_num(*p.p25, whole) + RANGE + fmt_num(*p.p75, whole));
      if (p.min && p.max) add("range", fmt_num(*p.min, whole) + RANGE + fmt_num(*p.max, whole));
      // An average is formatted as a decimal even for a whole column, so 3 shows as 3.00.
      add("average", num_or_missing(p.avg, false));
      break;
    case ColKind::date:
      add("earliest", text_or_missing(p.min_text));
      add("latest", text_or_missing(p.max_text));
      add("different dates", std::to_string(p.distinct));
      break;
    case ColKind::flag:
      add("different values", std::to_string(p.distinct));
      add("filled in", pct(filled, p.count));
      break;
    case ColKind::unique:
      add("all different", "yes");
      add("blank", std::to_string(p.blanks));
      // Equal ends collapse to one number, so a column of 36-character values shows 36 and not a
      // range.
      if (p.len_min && p.len_max)
        add("length", *p.len_min == *p.len_max ? std::to_string(*p.len_min)
                                               : std::to_string(*p.len_min) + RANGE + std::to_string(*p.len_max));
      break;
    case ColKind::text: {
      add("different values", std::to_string(p.distinct));
      std::string typical = MISSING;
      if (p.len_avg) {
        char text[64];
        // Rounded to whole characters: 7.6 shows as 8.
        std::snprintf(text, sizeof text, "%.0f", *p.len_avg);
        typical = text;
      }
      add("typical length", typical);
      add("blank", std::to_string(p.blanks));
      break;
    }
    case ColKind::category:
    case ColKind::empty:
      add("different values", std::to_string(p.distinct));
      add("blank", std::to_string(p.blanks));
      add("filled in", pct(filled, p.count));
      break;
  }
  return out;
}

}  // namespace zarnu::insight
