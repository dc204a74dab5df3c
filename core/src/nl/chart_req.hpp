#pragma once

// A chart request as the interface sends it back with a follow-up question (the `ask` command's "priorChart"):
// an object with named members or an array of the five values in member order. Only ever read, never written
// here; the chart object of a reply, sent back unchanged, reads as the request it came from.

#include <optional>
#include <string>

#include "json/decode.hpp"

namespace zarnu::nl {

struct ChartReq {
  std::string col;
  std::optional<std::string> measure;  // none: a count of rows
  std::string agg, kind;               // taken as they come; the words are the consumer's concern
  std::optional<std::string> split;
  bool operator==(const ChartReq&) const = default;
};

// Object form: `col`, `agg` and `kind` required, `measure` and `split` null or absent for none, other members
// ignored. Array form: exactly five elements, null standing for none.
json::Result<ChartReq> read_chart_req(const json::Node& node);
json::Status decode(const json::Node& node, ChartReq& out);

// The "priorChart" argument once present: null is no prior chart.
json::Result<std::optional<ChartReq>> read_prior_chart(const json::Node& node);

}  // namespace zarnu::nl
