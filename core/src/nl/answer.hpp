#pragma once

// What one checked intent yields for the ask box: the sentence shown, and at most one carrier of the work (a step
// to record, a chart to draw or an action for the interface). Built from the intent alone, it never fails.

#include <optional>
#include <string>
#include <string_view>

#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "state/op.hpp"

namespace zarnu::nl {

// An action for the interface. The value's arguments are joined by tabs in a fixed order per kind, an absent one
// written empty, so each kind always has the same number of tabs.
struct UiAct {
  std::string kind;
  std::string value;
  bool operator==(const UiAct&) const = default;
};

struct Answer {
  std::string say;
  std::optional<ChartReq> chart;
  std::optional<UiAct> ui;
  std::optional<state::Op> op;
  bool ok = true;  // false for a refusal, a question back, or a kind nothing here can do
};

// The answer for one checked intent; it carries the intent's own texts, never the reply's wording.
Answer plan(const Intent& intent);

// An answer that asks the interface for something: the sentence, the action, ok true.
Answer ui_act(std::string_view kind, std::string_view value, std::string say);

// The name of an aggregate in replies, such as "Total" for "sum"; an unknown word is "Count".
std::string_view agg_word(std::string_view agg);

// The phrase a question about a missing column uses for a clean method, such as "make UPPER CASE".
std::string_view clean_ask(std::string_view how);

}  // namespace zarnu::nl
