/*
 * Turns a typed request into one Intent, or an error string, taking what it can from hints in the
 * wording and asking the Chooser for the rest. Early exits deal with an empty schema, an unknown
 * column, an unsuitable topic and requests meant for a query. Then the action key is settled, its
 * slots are filled in order and the values go to build. Later slots read earlier values by
 * position, so the slot order matters. Refusals and unsupported requests come back as ordinary
 * intents, not as errors.
 */
#include "interpret/interpret.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "hints/classify.hpp"
#include "hints/extract.hpp"
#include "hints/phrases.hpp"
#include "interpret/steps.hpp"
#include "nl/build.hpp"
#include "nl/slots.hpp"
#include "text/case.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::nl {

namespace {

// These keys skip the exits that interpret_plain takes when the chooser can plan, so they are
// handled here even then. The should_query test still applies to them.
constexpr std::array<std::string_view, 14> direct_actions = {
    "mask",   "hide",        "undo",        "redo",        "scan",         "unmask",       "redact",
    "export", "delrows",     "redact_rule", "redact_cols", "certificate",  "session_open", "session_save"};

using Result = std::expected<Intent, std::string>;
using Text = std::expected<std::string, std::string>;

std::string or_empty(const std::optional<std::string>& s) {
  return s.value_or("");
}
std::string or_empty(hints::Word w) {
  return std::string(w.value_or(""));
}

// Any other hint, and no hint at all, becomes "eq".
std::string hinted_op(hints::Word op) {
  if (op == "contains") return "has";
  if (op == "gt") return "gt";
  if (op == "lt") return "lt";
  return "eq";
}

// Runs of letters, digits and underscores, at least four bytes, lower-cased.
std::vector<std::string> long_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto word_char = [&](std::size_t at, std::size_t& size) {
      const text::Char c = text::decode(text, at);
      // The size is set even when the test fails, so the caller can step over a whole character
      // and not land inside one.
      size = c.size;
      return text::is_alphanumeric(c.code) || c.code == '_';
    };
    std::size_t size = 0;
    if (!word_char(i, size)) {
      i += size;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && word_char(i, size)) i += size;
    // The length is in bytes, so "tax" is too short while "été", three characters in five bytes,
    // is kept.
    if (i - start >= 4) out.push_back(text::lower(text.substr(start, i - start)));
  }
  return out;
}

// A highlight's column when the wording names none outright: the first column mentioned, else the one number
// column whose name holds one of the request's longer words.
std::string highlight_column(std::string_view text, const Schema& schema) {
  if (auto named = hints::mentioned(text, schema); !named.empty()) return std::move(named.front());
  const auto words = long_words(text);
  std::optional<std::string> found;
  for (const std::string& c : schema.measurable_cols()) {
    const std::string name = norm(c);
    const bool holds = std::ranges::any_of(words, [&](const std::string& w) {
      const std::string n = norm(w);
      // An empty normalised word would be found in each column name and make them all match.
      return !n.empty() && name.find(n) != std::string::npos;
    });
    if (!holds) continue;
    // A second matching column leaves no clear choice, so the result is empty instead of the first
    // match.
    if (found) return "";
    found = c;
  }
  return found.value_or("");
}

// An empty string and no value mean different things here. Empty is an answer, passed on to build
// as it is; no value makes the caller try the hinted value and then ask the chooser.
std::optional<std::string> free_value(std::string_view slot, std::string_view key, std::string_view text,
                                      const Schema& schema, const hints::Hints& h) {
  if (slot == "name") return or_empty(h.name);
  if (slot == "expr") return or_empty(h.expr);
  if (slot == "needle") return or_empty(h.needle);
  if (slot == "row") return or_empty(h.row);
  if (slot == "find") return or_empty(h.find);
  if (slot == "with") return or_empty(h.with);
  if (slot == "how") return or_empty(h.how);
  if (slot == "sep") return or_empty(h.sep);
  if (slot == "to") return or_empty(h.to);
  if (slot == "format") return h.format.value_or("csv");
  if (slot == "fmt") return or_empty(h.fmt);
  if (slot == "measure") return or_empty(h.measure);
  if (slot == "agg") return or_empty(h.agg);
  if (slot == "ccol") return or_empty(h.second);
  if (slot == "keys") return or_empty(h.col);
  if (slot == "rcols") {
    // Several columns travel as one tab-separated string, so "a" and "b" become a, tab, b. Without
    // a list, the single hinted column stands in.
    if (h.cols.empty()) return or_empty(h.col);
    std::string joined;
    for (const auto& c : h.cols) joined += (joined.empty() ? "" : "\t") + c;
    return joined;
  }
  if (slot == "rop") return or_empty(h.op);
  if (slot == "hop") return hinted_op(h.op);
  // Anything but a hinted "good", including no hint, keeps the bad ones.
  if (slot == "keep") return std::string(h.op == "good" ? "good" : "bad");
  if (slot == "tone") return std::string(h.tone.value_or("bad"));
  if (slot == "rule") return std::string(h.rule.value_or("gdpr"));
  if (slot == "pair") return std::string(h.split ? "split" : "");
  if (slot == "rcol") {
    if (h.col) return *h.col;
    // Only a highlight searches the wording for a column; other actions get an empty value.
    return key == "highlight" ? highlight_column(text, schema) : "";
  }
  return std::nullopt;  // "value": asked when the wording has none
}

Text fixed_answer(Chooser& chooser, std::string_view text, const FixedQuestion& q) {
  const Question asked = q.question();
  auto index = chooser.choose(text, asked.text, asked.options);
  if (!index) return std::unexpected(std::move(index.error()));
  // An index that maps to no value becomes an empty string, which the action question treats as
  // unsupported.
  return std::string(q.value_of(*index).value_or(""));
}

// Everything one interpretation works from once the action is known.
struct Reading {
  std::string_view text;
  const Schema& schema;
  const hints::Hints& h;
  Chooser& chooser;
  std::string_view key;
  // Set for filters before the slots are filled, because it decides which columns may be offered;
  // the "op" slot then just repeats it.
  std::optional<std::string> comparison;
  std::vector<std::string> columns;  // the column slot's list
  // True when `columns` was narrowed to the numeric ones, so a hinted column has to be numeric as
  // well.
  bool numbers_only = false;
};

// Picks the second column of a chart. It reads the column from position 0 and the kind from
// position 3, so those slots must be filled first.
Text split_value(const Reading& r, const std::vector<std::string>& values) {
  const std::string kind = values.size() >= 4 ? values[3] : "";
  const std::string column = values.empty() ? "" : values[0];
  std::vector<std::string> others;
  for (const auto& c : r.columns)
    if (c != column) others.push_back(c);
  // "none" covers both a kind that takes one column and a table with no other column to compare.
  if (std::ranges::find(two_column_kinds, kind) == two_column_kinds.end() || others.empty()) return "none";
  if (r.h.second && *r.h.second != column && std::ranges::find(others, *r.h.second) != others.end())
    return *r.h.second;
  // With columns Region and Year and Region charted, Year is the one candidate left, so nothing
  // needs asking.
  if (others.size() == 1) return others.front();
  return std::unexpected("A " + kind + " chart compares two columns. Name the second column in your request.");
}

Text choice_value(const Reading& r, std::string_view slot, const std::vector<std::string>& values) {
  const hints::Hints& h = r.h;
  if (slot == "col") {
    // For a greater or less than filter, a hinted text column is passed over and the chooser picks
    // among the numeric ones.
    if (h.col && (!r.numbers_only || r.schema.numeric.contains(*h.col))) return *h.col;
    const Question q = column_question(r.columns);
    auto index = r.chooser.choose(r.text, q.text, q.options);
    if (!index) return std::unexpected(std::move(index.error()));
    return column_answer(*index, r.columns);
  }
  if (slot == "op") return r.comparison.value_or("contains");
  if (slot == "agg") return h.agg ? Text(std::string(*h.agg)) : fixed_answer(r.chooser, r.text, agg_question);
  if (slot == "dir") return h.dir ? Text(std::string(*h.dir)) : fixed_answer(r.chooser, r.text, dir_question);
  if (slot == "kind") return h.kind ? Text(std::string(*h.kind)) : fixed_answer(r.chooser, r.text, kind_question);
  if (slot == "mode") {
    if (h.mode) return std::string(*h.mode);
    // The default depends on the column already chosen, at position 0.
    return std::string(hints::default_mask_mode(values.empty() ? std::string_view() : values[0]));
  }
  if (slot == "measure") {
    // A count needs no measure, and a table without numeric columns has none to offer, so neither
    // case asks the chooser.
    if ((values.size() >= 2 && values[1] == "count") || r.schema.numeric_cols().empty()) return "none";
    if (h.measure) return *h.measure;
    const Question q = measure_question(r.schema);
    auto index = r.chooser.choose(r.text, q.text, q.options);
    if (!index) return std::unexpected(std::move(index.error()));
    return measure_answer(*index, r.schema);
  }
  if (slot == "split") return split_value(r, values);
  return "";
}

// Matches whole runs of letters and digits, so "arrow" does not hold "row" and neither does
// "rows". An underscore ends a run here, unlike in long_words, so "row_id" does hold "row".
bool has_word(std::string_view lower, std::string_view word) {
  std::size_t i = 0;
  while (i < lower.size()) {
    const auto alnum = [&](std::size_t at, std::size_t& size) {
      const text::Char c = text::decode(lower, at);
      size = c.size;
      return text::is_alphanumeric(c.code);
    };
    std::size_t size = 0;
    if (!alnum(i, size)) {
      i += size;
      continue;
    }
    const std::size_t start = i;
    while (i < lower.size() && alnum(i, size)) i += size;
    if (lower.substr(start, i - start) == word) return true;
  }
  return false;
}

}  // namespace

bool is_direct_action(std::string_view key) {
  return std::ranges::find(direct_actions, key) != direct_actions.end();
}

Result interpret_plain(std::string_view text, const Schema& schema, Chooser& chooser) {
  if (schema.columns.empty()) return std::unexpected(std::string("Open a file first."));
  const hints::Hints h = hints::extract(text, schema);
  const bool plans = chooser.plans();
  const bool direct = h.action && is_direct_action(*h.action);

  // An unknown column is an error when the chooser cannot plan or the action is direct. Otherwise
  // a name with a space gives Unsupported, and a single word gives AskOrRefuse carrying the
  // sentence.
  if (h.missing) {
    std::string sentence = no_such_column(*h.missing, schema);
    if (!plans || direct) return std::unexpected(std::move(sentence));
    if (h.missing->find(' ') != std::string::npos) return Intent::Unsupported{};
    return Intent::AskOrRefuse{std::move(sentence)};
  }

  const bool on = hints::on_topic(text, schema, h);
  if (!plans || direct) {
    if (!on) return Intent::Refuse{"off_topic"};
  } else if (!h.action || !on || hints::kinds_of_request(text, h) > 1) {
    // With a planning chooser, going on needs a known action, a request on topic and no more than
    // one kind of request in it.
    return Intent::Unsupported{};
  }

  // Tested before the chooser is used for any question, so a request meant for a query costs none.
  if (should_query(text, schema, h)) return Intent::Unsupported{};

  chooser.set_columns(col_menu(schema));

  std::string key;
  if (h.action) {
    key = *h.action;
  } else {
    // Reached only with a chooser that does not plan, since a planning one has already returned
    // when the wording gave no action.
    auto chosen = fixed_answer(chooser, text, action_question);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    if (chosen->empty()) return Intent::Unsupported{};
    key = std::move(*chosen);
  }

  // "at least" keeps its boundary, which a strict comparison would drop: the model's query answers it instead.
  if ((key == "filter" || key == "highlight") && h.op == "gt" &&
      hints::comparison_phrase(text::lower_each(text)) == "at least")
    return Intent::Unsupported{};

  Reading r{text, schema, h, chooser, key, std::nullopt, schema.columns, false};
  if (key == "filter") {
    if (h.op) {
      r.comparison = std::string(*h.op);
    } else {
      auto chosen = fixed_answer(chooser, text, op_question);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      r.comparison = std::move(*chosen);
    }
    // Without numeric columns the full list stays, so there is still something to choose from.
    if ((r.comparison == "gt" || r.comparison == "lt") && !schema.numeric_cols().empty()) {
      r.columns = schema.numeric_cols();
      r.numbers_only = true;
    }
  }

  std::vector<std::string> values;
  // Values are appended in slot order and passed back in, which lets a later choice depend on an
  // earlier one. The first failure ends the whole interpretation.
  for (const Slot& slot : slots_for(key, schema)) {
    Text value = std::string();
    if (slot.menu) {
      value = choice_value(r, slot.name, values);
    } else if (auto v = free_value(slot.name, key, text, schema, h)) {
      value = std::move(*v);
    } else if (h.value) {
      value = *h.value;
    } else {
      // Last resort for a free slot: neither a slot hint nor a hinted value supplied it.
      value = chooser.free(text, value_question);
    }
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }

  auto built = build(key, values, schema);
  // This looks for the word "column" in build's error text, so rewording those messages changes
  // which failures become Unsupported and which reach the caller as errors.
  if (!built && plans && !is_direct_action(key) && built.error().find("column") != std::string::npos)
    return Intent::Unsupported{};
  return built;
}

Result interpret(std::string_view text, const Schema& schema, Chooser& chooser) {
  auto got = interpret_plain(text, schema, chooser);
  if (got) {
    if (auto* h = got->get_if<Intent::Highlight>()) {
      const std::string lower = text::lower_each(text);
      // Set after building, from the wording alone, and it replaces whatever build put there. Both
      // forms are tested because has_word matches whole words.
      h->row = has_word(lower, "row") || has_word(lower, "rows");
    }
  }
  return got;
}

}  // namespace zarnu::nl
