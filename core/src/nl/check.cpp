/*
 * Visits the intent's kind and takes one of three routes. Kinds with an action key are flattened
 * into slot values and handed to build(), whose result or sentence is returned as it is. Dedupe,
 * Pivot, SmartChart and Tidy are put together here, the named columns resolved against the schema
 * first. The remaining kinds, and an Open whose panel is not listed, are refused.
 */
#include "nl/check.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "nl/build.hpp"
#include "text/propagate.hpp"

namespace zarnu::nl {

namespace {

using Built = std::expected<Intent, std::string>;
using Name = std::expected<std::string, std::string>;

// Pulls the call operators of the lambdas into one overload set, so the type of the kind picks its
// lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

Name resolved(std::string_view spoken, const Schema& schema) {
  if (auto hit = schema.resolve(spoken)) return std::move(*hit);
  return std::unexpected(no_such_column(spoken, schema));
}

// An absent field stays absent.
std::expected<std::optional<std::string>, std::string> resolved_field(const std::optional<std::string>& spoken,
                                                                      const Schema& schema) {
  // Absence counts as success here; only a spoken name can fail.
  if (!spoken) return std::nullopt;
  auto hit = resolved(*spoken, schema);
  ZARNU_PROPAGATE(hit);
  return std::optional<std::string>(std::move(*hit));
}

// A smart chart's column or measure: empty or "auto" leaves the choice to the chart.
Name chosen(std::string_view spoken, const Schema& schema) {
  // Both spellings come back as the empty text without asking the schema, so "auto" does not fail
  // as an unknown column.
  if (spoken.empty() || spoken == "auto") return std::string();
  return resolved(spoken, schema);
}

}  // namespace

std::expected<Intent, std::string> check(Intent intent, const Schema& schema) {
  // Values go in the builder's slot order, which can differ from the member order. The vector
  // lives until build() returns, so the span over it stays valid.
  const auto again = [&schema](std::string_view key, std::vector<std::string> values) {
    return build(key, values, schema);
  };
  // Quotes the whole intent as JSON, so it must run before any member is moved out.
  const auto refused = [&intent]() -> Built {
    return std::unexpected("I will not do that from a sentence: " + intent.compact());
  };
  using I = Intent;
  // There is no catch-all lambda, so a kind added to the variant does not compile until it is
  // given a route here.
  return std::visit(
      Overloaded{
          [&](I::Filter& x) {
            return again("filter", {x.col, x.op, x.value});
          },
          [&](I::Sort& x) {
            return again("sort", {x.col, x.desc ? "desc" : "asc"});
          },
          [&](I::Chart& x) {
            // The aggregation goes before the measure, and an absent text travels as a word: a bar
            // chart of City with agg count and neither measure nor split becomes City, count,
            // none, bar, none.
            return again("chart", {x.col, x.agg, x.measure.value_or("none"), x.kind, x.split.value_or("none")});
          },
          [&](I::Summarize& x) { return again("summarize", {x.col}); },
          [&](I::Mask& x) {
            return again("mask", {x.col, x.mode});
          },
          [&](I::Add& x) {
            return again("add", {x.name, x.expr});
          },
          [&](I::ClearFilters&) { return again("clear_filters", {}); },
          [&](I::Undo&) { return again("undo", {}); },
          [&](I::Redo&) { return again("redo", {}); },
          [&](I::Join&) { return again("join", {}); },
          [&](I::ClearSort&) { return again("clear_sort", {}); },
          [&](I::Find& x) { return again("find", {x.needle}); },
          [&](I::GoTo& x) { return again("goto", {x.row}); },
          [&](I::Export& x) { return again("export", {x.format}); },
          [&](I::Replace& x) {
            // The column goes last, and none is sent as an empty text.
            return again("replace", {x.find, x.with, x.col.value_or("")});
          },
          [&](I::Clean& x) {
            return again("clean", {x.col, x.how});
          },
          [&](I::Split& x) {
            return again("split", {x.col, x.sep});
          },
          [&](I::FillDown& x) {
            return again("fill_down", {x.col, x.start});
          },
          [&](I::DateFormat& x) {
            return again("date_format", {x.col, x.to});
          },
          [&](I::ToNumber& x) { return again("tonumber", {x.col}); },
          [&](I::Rename& x) {
            return again("rename", {x.col, x.to});
          },
          [&](I::Rogue& x) {
            return again("rogue", {x.col, x.keep ? "good" : "bad"});
          },
          [&](I::FixRogue& x) {
            return again("fix_rogue", {x.col, x.with});
          },
          [&](I::Total& x) {
            return again("total", {x.col, x.agg});
          },
          // The whole-row flag is the wording's to set, never a plan's.
          [&](I::Highlight& x) {
            return again("highlight", {x.col, x.op, x.value, x.tone});
          },
          [&](I::Format& x) {
            return again("format", {x.col, x.fmt});
          },
          // The builder writes the rule's sentence from its own parts.
          [&](I::Rule& x) {
            return again("rule", {x.col, x.op, x.value});
          },
          [&](I::Freeze& x) { return again("freeze", {x.col}); },
          [&](I::Open& x) -> Built {
            // The panel name itself becomes the action key, so it must be a listed panel first;
            // otherwise an Open whose what is "sort" would be built as a sort.
            if (!is_panel_key(x.what)) return refused();
            return again(x.what, {x.value});
          },
          [&](I::Dedupe& x) -> Built {
            // The first unknown name ends the check. An empty list stays empty, which still means
            // every column.
            std::vector<std::string> cols;
            cols.reserve(x.cols.size());
            for (const auto& spoken : x.cols) {
              auto col = resolved(spoken, schema);
              ZARNU_PROPAGATE(col);
              cols.push_back(std::move(*col));
            }
            return I::Dedupe{std::move(cols)};
          },
          [&](I::Pivot& x) -> Built {
            // Each of the three may be absent. The aggregation word is carried over as it came,
            // since build() is not called for this kind.
            auto row = resolved_field(x.row, schema);
            ZARNU_PROPAGATE(row);
            auto col = resolved_field(x.col, schema);
            ZARNU_PROPAGATE(col);
            auto measure = resolved_field(x.measure, schema);
            ZARNU_PROPAGATE(measure);
            return I::Pivot{std::move(*row), std::move(*col), std::move(*measure), std::move(x.agg)};
          },
          [&](I::SmartChart& x) -> Built {
            auto col = chosen(x.col, schema);
            ZARNU_PROPAGATE(col);
            auto measure = chosen(x.measure, schema);
            ZARNU_PROPAGATE(measure);
            return I::SmartChart{std::move(*col), std::move(*measure), x.split};
          },
          [&](I::Tidy&) -> Built { return I::Tidy{}; },
          [&](I::Unmask&) { return refused(); },
          [&](I::Hide&) { return refused(); },
          [&](I::Redact&) { return refused(); },
          [&](I::RedactRule&) { return refused(); },
          [&](I::RedactColumns&) { return refused(); },
          [&](I::AskOrRefuse&) { return refused(); },
          [&](I::Unsupported&) { return refused(); },
          [&](I::Refuse&) { return refused(); },
      },
      intent.v);
}

}  // namespace zarnu::nl
