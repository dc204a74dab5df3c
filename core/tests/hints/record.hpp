/*
 * Turns a Hints record into one line of text, so a test can compare the whole of it with a string
 * literal and a failed check is readable. Both printers take the fields in a fixed order, whatever
 * order they were set in. They differ on text that is set but empty: sheet_fields flattens it
 * through the field overloads and drops it, while record looks at the optionals and keeps it.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hints/hints.hpp"

namespace zarnu::hints::test {

// A field's text; empty when unset.
inline std::string field(const std::optional<std::string>& s) {
  return s.value_or("");
}
inline std::string field(Word w) {
  return std::string(w.value_or(""));
}

// The fields a sheet action writes, "name=value" for each that is set, in the record's order, joined by " ".
inline std::string sheet_fields(const Hints& h) {
  std::string out;
  const auto add = [&](std::string_view key, const std::string& v) {
    // An unset field arrives here as "", so this one test skips both cases.
    if (!v.empty()) out += (out.empty() ? "" : " ") + std::string(key) + "=" + v;
  };
  add("action", field(h.action));
  add("op", field(h.op));
  add("value", field(h.value));
  add("agg", field(h.agg));
  add("col", field(h.col));
  add("with", field(h.with));
  add("tone", field(h.tone));
  add("fmt", field(h.fmt));
  if (h.split) add("split", "true");
  return out;
}

// Every field of the record that is set, "key=value" in the record's order, joined by "; ".
inline std::string record(const Hints& h) {
  std::vector<std::string> parts;
  const auto add = [&](std::string_view key, const std::optional<std::string>& v) {
    // A with set to "" gives "with=", while an unset one adds nothing.
    if (v) parts.push_back(std::string(key) + "=" + *v);
  };
  const auto word = [&](std::string_view key, Word w) {
    if (w) parts.push_back(std::string(key) + "=" + std::string(*w));
  };
  // A list has no unset state, so an empty one counts as unset. Columns A and B give "cols=A,B".
  if (!h.cols.empty()) {
    std::string joined;
    for (const auto& c : h.cols) joined += (joined.empty() ? "" : ",") + c;
    parts.push_back("cols=" + joined);
  }
  add("name", h.name);
  add("expr", h.expr);
  add("needle", h.needle);
  add("row", h.row);
  add("format", h.format);
  add("find", h.find);
  add("with", h.with);
  add("how", h.how);
  add("sep", h.sep);
  add("to", h.to);
  add("col", h.col);
  add("second", h.second);
  add("missing", h.missing);
  add("measure", h.measure);
  add("value", h.value);
  word("action", h.action);
  word("agg", h.agg);
  word("op", h.op);
  word("dir", h.dir);
  word("kind", h.kind);
  word("mode", h.mode);
  word("rule", h.rule);
  word("tone", h.tone);
  word("fmt", h.fmt);
  if (h.split) parts.push_back("split=true");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace zarnu::hints::test
