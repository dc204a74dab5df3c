#pragma once

// The reply of `summarize`: one column's statistics, its histogram or groups, and the words the chart panel
// shows. Numbers that are missing, NaN or infinite are written null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replies/records.hpp"

namespace zarnu::replies {

// One histogram bin.
struct BinOut {
  double lo = 0, hi = 0;
  std::uint64_t count = 0;
  static constexpr auto fields =
      std::make_tuple(field("lo", &BinOut::lo), field("hi", &BinOut::hi), field("count", &BinOut::count));
};

// One headline fact.
struct HeadlineOut {
  std::string label, value;
  static constexpr auto fields = std::make_tuple(field("label", &HeadlineOut::label), field("value", &HeadlineOut::value));
};

struct SummaryOut {
  std::string col;  // the underlying name
  std::uint64_t total = 0, bad_numeric = 0, empty = 0, distinct = 0;
  bool numeric = false;
  std::optional<double> min, max, avg, sum;
  std::optional<std::string> min_text, max_text;
  std::vector<GroupOut> groups;  // empty when bins were made
  bool truncated = false;        // the group limit was reached
  std::vector<BinOut> bins;      // empty when groups were made
  std::optional<std::string> measure;
  std::string agg;  // the word actually used
  std::string kind, kind_label, chart;
  std::vector<std::string> options;
  std::string why;
  std::vector<HeadlineOut> headlines;
  std::optional<double> p05, p25, p50, p75, p95, stddev, len_avg;
  static constexpr auto fields = std::make_tuple(
      field("col", &SummaryOut::col), field("total", &SummaryOut::total),
      field("bad_numeric", &SummaryOut::bad_numeric), field("empty", &SummaryOut::empty),
      field("distinct", &SummaryOut::distinct), field("numeric", &SummaryOut::numeric), field("min", &SummaryOut::min),
      field("max", &SummaryOut::max), field("avg", &SummaryOut::avg), field("sum", &SummaryOut::sum),
      field("min_text", &SummaryOut::min_text), field("max_text", &SummaryOut::max_text),
      field("groups", &SummaryOut::groups), field("truncated", &SummaryOut::truncated),
      field("bins", &SummaryOut::bins), field("measure", &SummaryOut::measure), field("agg", &SummaryOut::agg),
      field("kind", &SummaryOut::kind), field("kind_label", &SummaryOut::kind_label),
      field("chart", &SummaryOut::chart), field("options", &SummaryOut::options), field("why", &SummaryOut::why),
      field("headlines", &SummaryOut::headlines), field("p05", &SummaryOut::p05), field("p25", &SummaryOut::p25),
      field("p50", &SummaryOut::p50), field("p75", &SummaryOut::p75), field("p95", &SummaryOut::p95),
      field("stddev", &SummaryOut::stddev), field("len_avg", &SummaryOut::len_avg));
};

}  // namespace zarnu::replies
