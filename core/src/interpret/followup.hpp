#pragma once

// Short requests that lean on what came before: 'what about Texas' after a question, 'make it a pie' while a
// chart is showing, and a model's plan for copying a column while replacing text in it. Each gives its rewrite
// or says it does not apply; none changes anything. Namespace nl, as the rest of the interpreter.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nl/chart_req.hpp"
#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// The previous question with the one value it asked about replaced by the value the request names.
std::optional<std::string> value_followup(std::string_view request, std::string_view previous, const Schema& schema);

// None when the request is not about the shown chart's kind; else the chart in the new kind, or the sentence
// saying what the new kind lacks.
std::optional<std::expected<Intent, std::string>> chart_followup(std::string_view request, const Schema& schema,
                                                                  const ChartReq& shown);

// An empty new column followed by a replace in another column becomes one new column computed by the replace,
// when the request copies; every other step is kept as it is.
std::vector<Intent> copy_into_new(std::vector<Intent> plan, std::string_view request);

}  // namespace zarnu::nl
